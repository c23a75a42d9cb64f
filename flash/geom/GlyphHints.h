#pragma once

#include <QPainterPath>
#include <array>
#include <cstdint>

namespace flash::geom {

// A glyph's alignment zones (DefineFontAlignZones), in ems with y up from the baseline: the
// strong stem and the strong horizontals that advanced anti-aliasing puts on whole pixels.
struct GlyphZones {
    float x0 = 0, x1 = 0;  // left edge and left edge + thickness
    float y0 = 0, y1 = 0;  // bottom edge and bottom edge + height
    bool hasX = false, hasY = false;
};

enum class GridFit : std::uint8_t { None, Pixel, Subpixel };

// How a text's glyphs are drawn: normal anti-aliasing (the outline as a shape) or advanced,
// with grid fitting and the stroke's thickness and sharpness.
struct TextRendering {
    bool advanced = false;
    GridFit gridFit = GridFit::Pixel;
    float thickness = 0;  // -200..200: bolder when positive
    float sharpness = 0;  // -400..400: steeper edge when positive

    static constexpr float kMaxThickness = 200, kMaxSharpness = 400;
    // Out-of-range and non-numeric values come to the nearest value allowed (NaN to 0).
    static float ClampThickness(double v);
    static float ClampSharpness(double v);
};

// What a glyph needs beyond its outline to be drawn with advanced anti-aliasing.
struct GlyphInfo {
    TextRendering rendering;
    const GlyphZones* zones = nullptr;  // null: the font gave none for this glyph
    double emSquare = 1024;             // glyph units per em
};

// Outside these sizes (pixels per em) outlines are drawn as designed: hinting only helps where
// a stem is a few pixels wide, and below the smallest size moving an edge by half a pixel would
// change the glyph more than it helps.
constexpr int kMinHintedPixelsPerEm = 6;
constexpr int kMaxHintedPixelsPerEm = 48;

// The outline in device pixels from the glyph's origin, its zone edges moved onto whole pixels
// at `pixelsPerEmX` by `pixelsPerEmY` (whole numbers); the rest of the outline follows the nearest
// edges piecewise linearly, so nothing folds over. Zones that are missing, empty or absurd leave
// that direction merely scaled.
QPainterPath HintedOutline(const QPainterPath& glyphUnits, const GlyphZones* zones, double emSquare, int pixelsPerEmX,
                           int pixelsPerEmY);

// Coverage of an edge pixel (0..255) to the ink drawn there: thickness moves the edge outwards
// (positive) or inwards, sharpness steepens (positive) or softens it. Empty pixels stay empty,
// full ones full, and the curve never falls, so a glyph keeps its shape at every setting.
std::array<std::uint8_t, 256> CoverageCurve(float thickness, float sharpness);

}  // namespace flash::geom
