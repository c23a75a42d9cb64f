#pragma once

#include "flash/geom/ShapeGeometry.h"

#include <QRectF>
#include <QTransform>

namespace flash::geom {

// Nine-slice scaling of a clip's own shapes: the corners keep their size as the clip is scaled,
// the edges stretch one way, the centre both. Works in the clip's coordinates (twips), so the
// clip's matrix is applied afterwards as usual.
struct ScaleGrid {
    QRectF grid;    // the centre slice
    QRectF bounds;  // the clip's content
    double sx = 1, sy = 1;  // the clip's own scale

    // False when the grid does not apply: no grid, no content, or a turned or skewed clip,
    // which the player scales normally.
    static bool Make(const QRectF& grid, const QRectF& bounds, const QTransform& clipMatrix, ScaleGrid& out);
    QPointF map(QPointF p) const;
    // The shape as placed by `placement` (its matrix within the clip) and then sliced.
    ShapeGeometry apply(const ShapeGeometry& shape, const QTransform& placement) const;
};

}  // namespace flash::geom
