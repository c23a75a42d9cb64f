#include "flash/geom/GlyphHints.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace flash::geom {

namespace {

// Zone edges beyond this many ems from the origin belong to no real glyph.
constexpr double kMaxZoneEms = 4;

// A piecewise-linear map of one axis: anchors (from, to) sorted by `from`, constant shift
// beyond the outermost ones.
struct Warp {
    std::array<std::pair<double, double>, 3> anchors{};
    int n = 0;

    void add(double from, double to)
    {
        for (int i = 0; i < n; ++i)
            if (std::abs(anchors[std::size_t(i)].first - from) < 1e-9)
                return;
        if (n < int(anchors.size()))
            anchors[std::size_t(n++)] = {from, to};
    }
    void finish()
    {
        std::sort(anchors.begin(), anchors.begin() + n);
        // Targets must not cross: an outline squeezed past an edge would turn inside out.
        for (int i = 1; i < n; ++i)
            anchors[std::size_t(i)].second = std::max(anchors[std::size_t(i)].second, anchors[std::size_t(i - 1)].second);
    }
    double map(double v) const
    {
        if (n == 0)
            return v;
        if (v <= anchors[0].first)
            return v + anchors[0].second - anchors[0].first;
        for (int i = 1; i < n; ++i) {
            const auto& [a0, b0] = anchors[std::size_t(i - 1)];
            const auto& [a1, b1] = anchors[std::size_t(i)];
            if (v <= a1)
                return b0 + (v - a0) * (b1 - b0) / (a1 - a0);
        }
        return v + anchors[std::size_t(n - 1)].second - anchors[std::size_t(n - 1)].first;
    }
};

bool Usable(float from, float to)
{
    return std::isfinite(from) && std::isfinite(to) && std::abs(from) <= kMaxZoneEms && std::abs(to) <= kMaxZoneEms;
}

// Anchors of one axis in pixels along it: the origin stays, the zone's edges go to whole pixels.
// A zone with a real extent keeps at least one pixel of it.
Warp Axis(bool has, float e0, float e1, int ppem)
{
    Warp w;
    w.add(0, 0);
    if (!has || !Usable(e0, e1))
        return w;
    const double lo = std::min(e0, e1) * double(ppem), hi = std::max(e0, e1) * double(ppem);
    const double loTo = std::round(lo);
    double hiTo = std::round(hi);
    if (hi - lo > 1e-6)
        hiTo = std::max(hiTo, loTo + 1);
    w.add(lo, loTo);
    w.add(hi, hiTo);
    w.finish();
    return w;
}

}  // namespace

float TextRendering::ClampThickness(double v)
{
    return std::isnan(v) ? 0.0f : float(std::clamp(v, double(-kMaxThickness), double(kMaxThickness)));
}

float TextRendering::ClampSharpness(double v)
{
    return std::isnan(v) ? 0.0f : float(std::clamp(v, double(-kMaxSharpness), double(kMaxSharpness)));
}

QPainterPath HintedOutline(const QPainterPath& glyphUnits, const GlyphZones* zones, double emSquare, int pixelsPerEmX,
                           int pixelsPerEmY)
{
    const double em = emSquare > 0 ? emSquare : 1024;
    const double sx = pixelsPerEmX / em, sy = pixelsPerEmY / em;
    const GlyphZones z = zones ? *zones : GlyphZones{};
    // Edges are in ems with y up; the outline's y runs down, so warp the upward pixel distance.
    const Warp wx = Axis(z.hasX, z.x0, z.x1, pixelsPerEmX);
    const Warp wy = Axis(z.hasY, z.y0, z.y1, pixelsPerEmY);
    QPainterPath out = glyphUnits;
    for (int i = 0; i < out.elementCount(); ++i) {
        const QPainterPath::Element e = out.elementAt(i);
        out.setElementPositionAt(i, wx.map(e.x * sx), -wy.map(-e.y * sy));
    }
    return out;
}

std::array<std::uint8_t, 256> CoverageCurve(float thickness, float sharpness)
{
    const double t = TextRendering::ClampThickness(thickness) / TextRendering::kMaxThickness;
    const double s = TextRendering::ClampSharpness(sharpness) / TextRendering::kMaxSharpness;
    // A power curve gains or loses ink on the edge; a symmetric S curve around half coverage
    // steepens or flattens it. At the extremes an edge pixel half covered shows about 71% or
    // 25% ink, and the edge's slope changes about threefold.
    const double gamma = std::exp2(-t);
    const double slope = std::exp2(1.5 * s);
    std::array<std::uint8_t, 256> lut{};
    for (int i = 0; i < 256; ++i) {
        const double c = std::pow(i / 255.0, gamma);
        const double a = std::pow(c, slope), b = std::pow(1 - c, slope);
        const double v = a + b > 0 ? a / (a + b) : c;
        lut[std::size_t(i)] = std::uint8_t(std::clamp(std::lround(v * 255), 0L, 255L));
    }
    lut[0] = 0;
    lut[255] = 255;
    return lut;
}

}  // namespace flash::geom
