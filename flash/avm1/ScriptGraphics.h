#pragma once
// What the BitmapData, filter and clip graphics classes share.
#include "flash/avm1/Builtins.h"
#include "flash/player/ScriptBitmap.h"

#include <QString>

namespace flash::avm1 {

struct BitmapNative : NativeData {
    std::shared_ptr<player::ScriptBitmap> bitmap;
};

// A filter object's settings as scripts see them (angles in degrees, alphas 0..1).
struct FilterNative : NativeData {
    enum Kind { DropShadow, Blur, Glow, Bevel, GradientGlow, Convolution, ColorMatrix, GradientBevel, DisplacementMap };
    Kind kind = Blur;
    double blurX = 4, blurY = 4, strength = 1, distance = 4, angle = 45;
    int quality = 1;
    std::uint32_t color = 0, highlightColor = 0xFFFFFF, shadowColor = 0;
    double alpha = 1, highlightAlpha = 1, shadowAlpha = 1;
    bool inner = false, knockout = false, hideObject = false;
    QString type = QStringLiteral("inner");  // bevels and gradient filters: inner, outer, full
    std::vector<std::uint32_t> colors;
    std::vector<double> alphas;
    std::vector<int> ratios;
    std::vector<double> matrix;  // colour matrix (20) or convolution kernel
    int matrixX = 0, matrixY = 0;
    double divisor = 1, bias = 0;
    bool preserveAlpha = true, clamp = true;
    // DisplacementMapFilter
    std::shared_ptr<player::ScriptBitmap> mapBitmap;
    double mapX = 0, mapY = 0, scaleX = 0, scaleY = 0;
    int componentX = 0, componentY = 0;
    QString mode = QStringLiteral("wrap");
};

namespace Builtins {

void InstallBitmapData(Machine& m);
void InstallFilters(Machine& m);
void InstallClipGraphics(Machine& m);

// The picture behind a BitmapData object (null for anything else, or once disposed); `kind`
// gets 1 for a live BitmapData, 0 for a disposed one, -1 for anything else.
std::shared_ptr<player::ScriptBitmap> BitmapOf(const Value& v, int* kind = nullptr);
const FilterNative* FilterOf(const Value& v);
// The engine's record of a filter; false for filters it cannot draw.
bool FilterRecord(const FilterNative& f, swf::Filter& out);
FilterNative FilterFromRecord(const swf::Filter& f);
// A new script object of the filter's class.
Value NewFilter(Machine& m, const FilterNative& f);
// The extra pixels a filter needs around what it filters: left, top, right, bottom.
QMargins FilterMargins(const FilterNative& f);
std::shared_ptr<player::BitmapMemory> BitmapMemoryOf(Machine& m);
// Runs a filter over a premultiplied picture in pixels (BitmapData.applyFilter).
void FilterPicture(const FilterNative& f, QImage& picture);

// Blend mode names and numbers as PlaceObject3 stores them (0 and 1 both normal).
QString BlendModeName(int mode);
int BlendModeFrom(Machine& m, const Value& v);  // -1 when not a blend mode

}  // namespace Builtins

}  // namespace flash::avm1
