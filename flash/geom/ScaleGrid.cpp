#include "flash/geom/ScaleGrid.h"

#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace flash::geom {

namespace {

// One axis: [lo, g0] and [g1, hi] keep their size on screen (shrunk together when the clip is
// smaller than both), [g0, g1] takes what is left.
double MapAxis(double v, double lo, double hi, double g0, double g1, double scale)
{
    const double before = std::max(0.0, g0 - lo), after = std::max(0.0, hi - g1);
    const double shown = (hi - lo) * scale;  // the clip's size on its parent
    const double k = before + after > shown && before + after > 0 ? shown / (before + after) : 1.0;
    const double corner = k / scale;  // clip units per twip of a corner
    if (v <= g0)
        return lo + (v - lo) * corner;
    if (v >= g1)
        return hi - (hi - v) * corner;
    const double middle = (hi - lo) - (before + after) * corner;
    return lo + before * corner + (g1 > g0 ? (v - g0) / (g1 - g0) * middle : 0.0);
}

}  // namespace

bool ScaleGrid::Make(const QRectF& grid, const QRectF& bounds, const QTransform& m, ScaleGrid& out)
{
    if (grid.isEmpty() || bounds.isEmpty() || m.m12() != 0 || m.m21() != 0)
        return false;
    const double sx = std::abs(m.m11()), sy = std::abs(m.m22());
    if (!(sx > 1e-9) || !(sy > 1e-9) || !std::isfinite(sx) || !std::isfinite(sy))
        return false;
    out.grid = grid;
    out.bounds = bounds;
    out.sx = sx;
    out.sy = sy;
    return true;
}

QPointF ScaleGrid::map(QPointF p) const
{
    return {MapAxis(p.x(), bounds.left(), bounds.right(), grid.left(), grid.right(), sx),
            MapAxis(p.y(), bounds.top(), bounds.bottom(), grid.top(), grid.bottom(), sy)};
}

ShapeGeometry ScaleGrid::apply(const ShapeGeometry& shape, const QTransform& placement) const
{
    ShapeGeometry out = shape;
    out.id = 0;  // no longer the defined shape: pictures of it are not shared
    QRectF reach;
    double halfLine = 0;
    auto slice = [&](QPainterPath& path) {
        path = placement.map(path);
        for (int i = 0; i < path.elementCount(); ++i) {
            const QPainterPath::Element e = path.elementAt(i);
            const QPointF q = map(QPointF(e.x, e.y));
            path.setElementPositionAt(i, q.x(), q.y());
        }
        reach = reach.united(path.controlPointRect());
    };
    for (ShapeLayer& layer : out.layers) {
        for (FillPath& f : layer.fills) {
            slice(f.path);
            // Gradients and bitmaps are placed with the shape but not sliced.
            const QTransform fm = f.style.matrix.toQt() * placement;
            f.style.matrix = swf::Matrix{fm.m11(), fm.m12(), fm.m21(), fm.m22(), fm.dx(), fm.dy()};
        }
        for (StrokePath& s : layer.strokes) {
            slice(s.path);
            halfLine = std::max(halfLine, s.style.width / 2.0);
        }
    }
    out.boundsTwips = reach.adjusted(-halfLine - 20, -halfLine - 20, halfLine + 20, halfLine + 20);
    out.declaredBoundsTwips = out.boundsTwips;
    return out;
}

}  // namespace flash::geom
