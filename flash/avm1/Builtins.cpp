/*
 * Builds the machine's built-in library and holds the movie's random numbers. installBuiltins
 * makes Object.prototype and Function.prototype, then the global object, then runs each class
 * installer in a fixed order. random steps one xorshift state, shared by all callers and started
 * from a constant seed. Proto finds a class's prototype through the global object.
 */
#include "flash/avm1/Builtins.h"
#include "flash/avm1/ScriptGraphics.h"

namespace flash::avm1 {

namespace Builtins {

namespace {
std::uint64_t g_seed = 0x2545F4914F6CDD1DULL;
}

std::uint32_t random()
{
    // xorshift: the same sequence for every run, so that recordings repeat.
    g_seed ^= g_seed << 13;
    g_seed ^= g_seed >> 7;
    g_seed ^= g_seed << 17;
    // Keeps bits 16 to 47 of the 64-bit state as the result.
    return std::uint32_t(g_seed >> 16);
}

// Dividing by 2^32 keeps the result in [0, 1): the largest value, 4294967295, gives just under 1.
double randomUnit() { return random() / 4294967296.0; }

ObjectPtr Proto(Machine& m, const QString& className)
{
    const Value cls = m.get(Value(m.global), className);
    const Value proto = m.get(cls, QStringLiteral("prototype"));
    // A missing class or a non-object prototype falls back to Object.prototype.
    return proto.isObject() ? proto.o : m.objectProto;
}

}  // namespace Builtins

void Machine::installBuiltins()
{
    using namespace Builtins;
    // Object.prototype and Function.prototype come first: every other object hangs off them.
    objectProto = std::make_shared<Object>();
    track(objectProto);
    functionProto = std::make_shared<Object>();
    functionProto->proto = objectProto;
    track(functionProto);
    global = newObject();
    InstallObject(*this);
    InstallFunction(*this);
    InstallArray(*this);
    InstallString(*this);
    InstallNumberBoolean(*this);
    InstallMath(*this);
    InstallDate(*this);
    InstallError(*this);
    InstallAsBroadcaster(*this);
    InstallGlobalFunctions(*this);
    InstallMovieClip(*this);
    InstallKeyMouseStage(*this);
    InstallSystem(*this);
    InstallColor(*this);
    InstallGeom(*this);
    InstallBitmapData(*this);
    InstallFilters(*this);
    InstallClipGraphics(*this);
    InstallSound(*this);
    InstallLoading(*this);
    InstallTextField(*this);
}

}  // namespace flash::avm1
