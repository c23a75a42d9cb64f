#pragma once

#include "flash/swf/Reader.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QTransform>
#include <cstdint>
#include <memory>
#include <vector>

namespace flash::swf {

struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    bool operator==(const Rgba&) const = default;
};

Rgba ReadRgb(Reader& r);
Rgba ReadRgba(Reader& r);
Rgba ReadArgb(Reader& r);

// a b c d as the format names them: x' = a x + c y + tx, y' = b x + d y + ty (twips).
struct Matrix {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    QTransform toQt() const { return QTransform(a, b, c, d, tx, ty); }
};
Matrix ReadMatrix(Reader& r);

// Multiply, then add, per channel; multipliers in units of 1.0, additions in 0..255 units.
struct ColorTransform {
    double mr = 1, mg = 1, mb = 1, ma = 1;
    double ar = 0, ag = 0, ab = 0, aa = 0;
    bool isIdentity() const { return mr == 1 && mg == 1 && mb == 1 && ma == 1 && ar == 0 && ag == 0 && ab == 0 && aa == 0; }
    Rgba apply(Rgba c) const;
    // This transform applied after `inner`.
    ColorTransform after(const ColorTransform& inner) const;
    bool operator==(const ColorTransform&) const = default;
};
ColorTransform ReadColorTransform(Reader& r, bool withAlpha);

struct GradientStop {
    std::uint8_t ratio = 0;
    Rgba color;
};
struct Gradient {
    int spread = 0;         // 0 pad, 1 reflect, 2 repeat
    int interpolation = 0;  // 0 RGB, 1 linear RGB
    double focal = 0;       // focal gradients only, -1..1
    std::vector<GradientStop> stops;
};

enum FillType : std::uint8_t {
    FillSolid = 0x00, FillLinear = 0x10, FillRadial = 0x12, FillFocal = 0x13,
    FillRepeatingBitmap = 0x40, FillClippedBitmap = 0x41, FillRepeatingBitmapHard = 0x42,
    FillClippedBitmapHard = 0x43,
};
inline bool IsGradient(int t) { return t == FillLinear || t == FillRadial || t == FillFocal; }
inline bool IsBitmap(int t) { return t >= 0x40 && t <= 0x43; }

struct FillStyle {
    std::uint8_t type = FillSolid;
    Rgba color;
    Matrix matrix;
    Gradient gradient;
    std::uint16_t bitmapId = 0;
    std::shared_ptr<const QImage> image;  // a picture made by script, drawn instead of bitmapId
    bool smoothed() const { return type == FillRepeatingBitmap || type == FillClippedBitmap; }
    bool repeating() const { return type == FillRepeatingBitmap || type == FillRepeatingBitmapHard; }
};

struct LineStyle {
    std::uint16_t width = 0;  // twips
    Rgba color;
    int startCap = 0, endCap = 0;  // 0 round, 1 none, 2 square
    int join = 0;                  // 0 round, 1 bevel, 2 miter
    double miterLimit = 3;
    bool hasFill = false;
    bool noHScale = false, noVScale = false, noClose = false;
    FillStyle fill;
};

// Shape version decides colour formats and array sizes: 1..4 for DefineShape..DefineShape4.
FillStyle ReadFillStyle(Reader& r, int shapeVersion);
std::vector<FillStyle> ReadFillStyles(Reader& r, int shapeVersion);
std::vector<LineStyle> ReadLineStyles(Reader& r, int shapeVersion);

struct ShapeRecord {
    enum Kind : std::uint8_t { StyleChange, Straight, Curve } kind = StyleChange;
    bool hasMove = false, hasFill0 = false, hasFill1 = false, hasLine = false;
    std::int32_t newStyles = -1;  // index into Shape::styleSets, or -1
    std::uint32_t fill0 = 0, fill1 = 0, line = 0;
    // moveTo for style changes (absolute); anchor delta for edges; control delta for curves
    std::int32_t x = 0, y = 0, cx = 0, cy = 0;
};

struct StyleSet {
    std::vector<FillStyle> fills;
    std::vector<LineStyle> lines;
};

struct Shape {
    std::vector<StyleSet> styleSets;  // [0] is the initial set
    std::vector<ShapeRecord> records;
};

// Caps the number of records any single shape keeps, against files with millions of them.
constexpr std::size_t kMaxShapeRecords = 1u << 20;
// ... and of fill and line styles over all its style sets.
constexpr std::size_t kMaxShapeStyles = 1u << 16;
// Filters kept per object; the format allows 255, real movies use a handful.
constexpr std::size_t kMaxFilters = 32;

// SHAPEWITHSTYLE (styles first) or SHAPE (no styles: glyphs and morph end shapes).
void ReadShapeRecords(Reader& r, int shapeVersion, Shape& shape);
Shape ReadShapeWithStyle(Reader& r, int shapeVersion);

struct Filter {
    enum Type : std::uint8_t { DropShadow = 0, Blur = 1, Glow = 2, Bevel = 3, GradientGlow = 4, Convolution = 5, ColorMatrix = 6, GradientBevel = 7 };
    std::uint8_t type = Blur;
    Rgba color, highlight;
    double blurX = 0, blurY = 0, angle = 0, distance = 0, strength = 1;
    bool inner = false, knockout = false, compositeSource = true, onTop = false;
    int passes = 1;
    std::vector<Rgba> colors;
    std::vector<std::uint8_t> ratios;
    float matrix[20] = {};
    int matrixX = 0, matrixY = 0;
    float divisor = 1, bias = 0;
    std::vector<float> kernel;
    bool clamp = true, preserveAlpha = false;
};
std::vector<Filter> ReadFilterList(Reader& r);

struct PlaceObject {
    int version = 1;
    std::uint16_t depth = 0;
    bool move = false;
    bool hasCharacter = false, hasMatrix = false, hasColorTransform = false, hasRatio = false;
    bool hasName = false, hasClipDepth = false, hasFilters = false, hasBlendMode = false;
    bool hasCacheAsBitmap = false, hasVisible = false, hasClipActions = false;
    std::uint16_t characterId = 0;
    Matrix matrix;
    ColorTransform colorTransform;
    std::uint16_t ratio = 0;
    QByteArray name, className;
    std::uint16_t clipDepth = 0;
    std::vector<Filter> filters;
    std::uint8_t blendMode = 0;
    bool cacheAsBitmap = false;
    bool visible = true;
    bool hasOpaqueBackground = false;
    Rgba opaqueBackground;
    QByteArray clipActions;  // kept raw for the script engine
};
PlaceObject ReadPlaceObject(Reader& r, int tagCode, int swfVersion);

}  // namespace flash::swf
