/*
 * Builds the plain shape a morph shows at ratio t. Fill and line styles are interpolated pair by
 * pair, up to the shorter of the start and end lists, into a single style set. The edges are then
 * walked along the start records, and each start edge is paired with the next edge of the end
 * records. Three pens are kept: one for the start shape, one for the end shape and one for the
 * output. Absolute points are interpolated and then written back as deltas from the output pen.
 * Style changes come from the start records, and matching end style changes are used up alongside
 * them for their moves.
 */
#include "flash/geom/Morph.h"

#include <algorithm>
#include <cmath>

namespace flash::geom {

namespace {

// Rounds to the nearest whole value, so twip coordinates, widths and ratios stay integers.
std::int32_t Lerp(std::int32_t a, std::int32_t b, double t) { return std::int32_t(std::lround(a + (double(b) - a) * t)); }
double LerpD(double a, double b, double t) { return a + (b - a) * t; }

swf::Rgba LerpColor(swf::Rgba a, swf::Rgba b, double t)
{
    auto c = [t](std::uint8_t x, std::uint8_t y) { return std::uint8_t(std::clamp(std::lround(x + (double(y) - x) * t), 0L, 255L)); };
    return swf::Rgba{c(a.r, b.r), c(a.g, b.g), c(a.b, b.b), c(a.a, b.a)};
}

swf::Matrix LerpMatrix(const swf::Matrix& a, const swf::Matrix& b, double t)
{
    return swf::Matrix{LerpD(a.a, b.a, t), LerpD(a.b, b.b, t), LerpD(a.c, b.c, t), LerpD(a.d, b.d, t), LerpD(a.tx, b.tx, t), LerpD(a.ty, b.ty, t)};
}

swf::FillStyle LerpFill(const swf::FillStyle& a, const swf::FillStyle& b, double t)
{
    // Copies the start style, so fields other than colour, matrix, focal point and stops keep
    // their start values. Stops beyond the shorter stop list stay as they are in the start style.
    swf::FillStyle f = a;
    f.color = LerpColor(a.color, b.color, t);
    f.matrix = LerpMatrix(a.matrix, b.matrix, t);
    f.gradient.focal = LerpD(a.gradient.focal, b.gradient.focal, t);
    for (std::size_t i = 0; i < f.gradient.stops.size() && i < b.gradient.stops.size(); ++i) {
        f.gradient.stops[i].ratio = std::uint8_t(Lerp(a.gradient.stops[i].ratio, b.gradient.stops[i].ratio, t));
        f.gradient.stops[i].color = LerpColor(a.gradient.stops[i].color, b.gradient.stops[i].color, t);
    }
    return f;
}

struct Seg {
    bool curve;
    std::int32_t cx, cy, x, y;  // control and anchor deltas; straight edges as curves with a mid control
};

Seg AsCurve(const swf::ShapeRecord& r)
{
    if (r.kind == swf::ShapeRecord::Curve)
        return Seg{true, r.cx, r.cy, r.x, r.y};
    // A straight edge gets its control point halfway along, so a line paired with a curve morphs
    // without bending early. For x = 5 this gives a control delta of 2 and an anchor delta of 3;
    // for x = -5, -2 and -3.
    const std::int32_t hx = r.x / 2, hy = r.y / 2;
    return Seg{false, hx, hy, r.x - hx, r.y - hy};
}

}  // namespace

swf::Shape InterpolateMorph(const swf::MorphShape& m, double t)
{
    // Ratios outside 0..1 show the start or end shape.
    t = std::clamp(t, 0.0, 1.0);
    swf::Shape out;
    swf::StyleSet set;
    for (std::size_t i = 0; i < m.startFills.size() && i < m.endFills.size(); ++i)
        set.fills.push_back(LerpFill(m.startFills[i], m.endFills[i], t));
    for (std::size_t i = 0; i < m.startLines.size() && i < m.endLines.size(); ++i) {
        swf::LineStyle l = m.startLines[i];
        l.width = std::uint16_t(Lerp(m.startLines[i].width, m.endLines[i].width, t));
        l.color = LerpColor(m.startLines[i].color, m.endLines[i].color, t);
        if (l.hasFill)
            l.fill = LerpFill(m.startLines[i].fill, m.endLines[i].fill, t);
        set.lines.push_back(l);
    }
    // The output has exactly one style set, index 0, holding the interpolated styles.
    out.styleSets.push_back(std::move(set));

    const auto& S = m.start.records;
    const auto& E = m.end.records;
    std::size_t ei = 0;
    std::int32_t sx = 0, sy = 0, ex = 0, ey = 0;  // pens of both shapes, to interpolate moves
    std::int32_t ox = 0, oy = 0;                  // pen of the interpolated shape
    out.records.reserve(S.size());
    for (const swf::ShapeRecord& s : S) {
        if (s.kind == swf::ShapeRecord::StyleChange) {
            swf::ShapeRecord o = s;
            // Keeps the builder from switching style sets, since the output only has set 0.
            o.newStyles = -1;
            bool moved = s.hasMove;
            if (s.hasMove) {
                sx = s.x;
                sy = s.y;
            }
            // Only an end record that is itself a style change is paired here. A move in either
            // shape moves the output pen.
            if (ei < E.size() && E[ei].kind == swf::ShapeRecord::StyleChange) {
                if (E[ei].hasMove) {
                    ex = E[ei].x;
                    ey = E[ei].y;
                    moved = true;
                }
                ++ei;
            }
            // When only one shape moved, the other pen stays where its last edge ended, and the
            // output pen lands between the two.
            if (moved) {
                o.hasMove = true;
                o.x = ox = Lerp(sx, ex, t);
                o.y = oy = Lerp(sy, ey, t);
            }
            out.records.push_back(o);
            continue;
        }
        // End style changes with no start counterpart are skipped, but their moves still update
        // the end pen.
        while (ei < E.size() && E[ei].kind == swf::ShapeRecord::StyleChange) {
            if (E[ei].hasMove) {
                ex = E[ei].x;
                ey = E[ei].y;
            }
            ++ei;
        }
        // Once the end shape runs out of edges, the remaining start records are dropped.
        if (ei >= E.size())
            break;
        const swf::ShapeRecord& e = E[ei++];
        // Interpolate absolute points so that contours closed at both ends stay closed.
        const Seg a = AsCurve(s), b = AsCurve(e);
        const std::int32_t sCx = sx + a.cx, sCy = sy + a.cy, sAx = sCx + a.x, sAy = sCy + a.y;
        const std::int32_t eCx = ex + b.cx, eCy = ey + b.cy, eAx = eCx + b.x, eAy = eCy + b.y;
        const std::int32_t ax = Lerp(sAx, eAx, t), ay = Lerp(sAy, eAy, t);
        swf::ShapeRecord o;
        // The result stays straight only when both edges are straight. Otherwise it is a curve,
        // using the midpoint control of any straight side.
        if (s.kind == swf::ShapeRecord::Straight && e.kind == swf::ShapeRecord::Straight) {
            o.kind = swf::ShapeRecord::Straight;
            // Deltas are measured from the rounded output pen, so rounding never builds up along a
            // contour.
            o.x = ax - ox;
            o.y = ay - oy;
        } else {
            const std::int32_t cx = Lerp(sCx, eCx, t), cy = Lerp(sCy, eCy, t);
            o.kind = swf::ShapeRecord::Curve;
            o.cx = cx - ox;
            o.cy = cy - oy;
            o.x = ax - cx;
            o.y = ay - cy;
        }
        sx = sAx;
        sy = sAy;
        ex = eAx;
        ey = eAy;
        ox = ax;
        oy = ay;
        out.records.push_back(o);
    }
    return out;
}

}  // namespace flash::geom
