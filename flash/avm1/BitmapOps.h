#pragma once
// The pixel work behind BitmapData, on premultiplied pictures, with the reference player's
// rounding and clipping. Every operation clips its rectangles to the pictures, so any
// argument a script passes (negative, huge, reversed) is safe.
#include "flash/player/ScriptBitmap.h"
#include "flash/swf/Records.h"

#include <QPointF>
#include <QRect>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace flash::avm1::pixels {

using player::ScriptBitmap;

// Straight 0xAARRGGBB to the stored form and back, rounding to the nearest step. Opaque
// pictures store alpha 255 whatever the colour says.
QRgb Premultiply(std::uint32_t argb, bool transparent = true);
std::uint32_t Unmultiply(QRgb stored);
// `source` over `dest`, both stored premultiplied, in the player's integer steps.
QRgb BlendOver(QRgb dest, QRgb source);

// The part of `sourceRect` (source coordinates) that lands inside both pictures when its
// top-left corner goes to `dest`; empty when nothing does. `dest` gets the matching corner.
QRect ClipCopy(QSize source, QSize target, QRect sourceRect, QPoint& dest);

std::uint32_t GetPixel32(const ScriptBitmap& b, int x, int y);  // straight ARGB; 0 outside
void SetPixel32(ScriptBitmap& b, int x, int y, std::uint32_t argb);
// Changes the colour and keeps the pixel's alpha.
void SetPixel(ScriptBitmap& b, int x, int y, std::uint32_t rgb);
void FillRect(ScriptBitmap& b, QRect r, std::uint32_t argb);

// `alpha`, when given, supplies the alpha of every copied pixel from the same offset at
// `alphaPoint`. `source` may be `target` itself.
void CopyPixels(ScriptBitmap& target, const ScriptBitmap& source, QRect sourceRect, QPoint dest, bool mergeAlpha);
void CopyPixelsWithAlpha(ScriptBitmap& target, const ScriptBitmap& source, QRect sourceRect, QPoint dest,
                         const ScriptBitmap& alpha, QPoint alphaPoint, bool mergeAlpha);
// Channels by the player's numbers: 1 red, 2 green, 4 blue, 8 alpha.
void CopyChannel(ScriptBitmap& target, const ScriptBitmap& source, QRect sourceRect, QPoint dest, int sourceChannel,
                 int destChannel);

// Multipliers in 8.8 fixed point, offsets whole, as the player applies them to straight colour.
struct FixedTransform {
    int mult[4] = {256, 256, 256, 256};  // r, g, b, a
    int add[4] = {0, 0, 0, 0};
    static FixedTransform From(const swf::ColorTransform& cx);
    std::uint32_t apply(std::uint32_t argb) const;
    bool identity() const;
};
void ColorTransform(ScriptBitmap& b, QRect r, const FixedTransform& cx);

// Channel masks as in noise() and perlinNoise(): 1 red, 2 green, 4 blue, 8 alpha.
void Noise(ScriptBitmap& b, int seed, int low, int high, int channels, bool grayScale);
void PerlinNoise(ScriptBitmap& b, double baseX, double baseY, int octaves, int seed, bool stitch, bool fractal, int channels,
                 bool grayScale, const std::vector<QPointF>& offsets);

enum class Compare { Less, LessEqual, Greater, GreaterEqual, Equal, NotEqual };
bool ParseCompare(const QString& op, Compare& out);
// Returns how many pixels passed the test.
int Threshold(ScriptBitmap& target, const ScriptBitmap& source, QRect sourceRect, QPoint dest, Compare op,
              std::uint32_t threshold, std::uint32_t color, std::uint32_t mask, bool copySource);
// Returns the seed to pass next time to go on dissolving.
int PixelDissolve(ScriptBitmap& target, const ScriptBitmap& source, QRect sourceRect, QPoint dest, int seed, int numPixels,
                  std::uint32_t fillArgb);
bool FloodFill(ScriptBitmap& b, int x, int y, std::uint32_t argb);
void Scroll(ScriptBitmap& b, int dx, int dy);
// Multipliers 0..256 per channel.
void Merge(ScriptBitmap& target, const ScriptBitmap& source, QRect sourceRect, QPoint dest, const int mult[4]);
// Four tables of 256 entries: red, green, blue, alpha; a pixel becomes the sum of its entries.
void PaletteMap(ScriptBitmap& target, const ScriptBitmap& source, QRect sourceRect, QPoint dest,
                const std::array<std::array<std::uint32_t, 256>, 4>& tables);
// Null when the pictures are equal (same size required); else the difference picture.
std::shared_ptr<ScriptBitmap> Difference(const std::shared_ptr<player::BitmapMemory>& memory, const ScriptBitmap& a,
                                         const ScriptBitmap& b);
QRect ColorBoundsRect(const ScriptBitmap& b, std::uint32_t mask, std::uint32_t color, bool findColor);

bool HitPoint(const ScriptBitmap& b, int alphaThreshold, QPoint p);
bool HitRect(const ScriptBitmap& b, int alphaThreshold, QRect r);
bool HitBitmap(const ScriptBitmap& a, QPoint aAt, int aThreshold, const ScriptBitmap& b, QPoint bAt, int bThreshold);

}  // namespace flash::avm1::pixels
