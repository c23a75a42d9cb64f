#pragma once

#include "flash/avm1/Machine.h"

namespace flash::avm1::Builtins {

// One installer per built-in class, each in its own file.
void InstallObject(Machine& m);
void InstallFunction(Machine& m);
void InstallArray(Machine& m);
void InstallString(Machine& m);
void InstallNumberBoolean(Machine& m);
void InstallMath(Machine& m);
void InstallDate(Machine& m);
void InstallError(Machine& m);
void InstallAsBroadcaster(Machine& m);
void InstallGlobalFunctions(Machine& m);
void InstallMovieClip(Machine& m);
void InstallKeyMouseStage(Machine& m);
void InstallSystem(Machine& m);
void InstallColor(Machine& m);
void InstallGeom(Machine& m);
void InstallSound(Machine& m);    // SoundClass.cpp
void InstallLoading(Machine& m);  // Loading.cpp
// A clip's _url: the file loaded into it or into a parent, else the movie's.
QString ClipUrl(Machine& m, const player::DisplayObject& d);
void InstallTextField(Machine& m);  // TextField, TextFormat, Selection, createTextField

// The movie's random numbers: seeded the same for every run, so recordings repeat.
std::uint32_t random();
double randomUnit();

void broadcastMessage(Machine& m, const ObjectPtr& source, const QString& message, std::vector<Value> args);
void startDrag(Machine& m, player::DisplayObject& d, bool lockCenter, bool constrain, const QRectF& boundsPixels);
void updateDrag(Machine& m);

// Helpers shared by the installers.
inline Value Arg(const std::vector<Value>& args, std::size_t i) { return i < args.size() ? args[i] : Value(); }
ObjectPtr Proto(Machine& m, const QString& className);

}  // namespace flash::avm1::Builtins
