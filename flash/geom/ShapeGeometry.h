#pragma once

#include "flash/swf/Records.h"

#include <QPainterPath>
#include <QRectF>
#include <cstdint>
#include <vector>

namespace flash::geom {

struct FillPath {
    QPainterPath path;  // twips, closed contours
    swf::FillStyle style;
};

struct StrokePath {
    QPainterPath path;  // twips, open polylines
    swf::LineStyle style;
};

// One style set's worth of drawing: fills in style order, then strokes.
struct ShapeLayer {
    std::vector<FillPath> fills;
    std::vector<StrokePath> strokes;
};

struct ShapeGeometry {
    std::vector<ShapeLayer> layers;
    QRectF boundsTwips;
    QRectF declaredBoundsTwips;  // what the file says (defined shapes only): where cached pictures snap
    std::size_t elements = 0;  // path elements over all paths: what drawing it costs
    bool truncated = false;    // edges beyond kMaxShapeWork were left out
    // Nonzero for geometry built once and never changed afterwards (copies share it): drawn
    // pictures may be reused by it. Geometry edited in place (script drawing) keeps 0.
    std::uint64_t id = 0;
    // The movie whose bitmaps the fills' bitmap ids name (opaque to drawing; handed back to the
    // bitmap lookup). Null: the lookup's own movie.
    const void* bitmapLibrary = nullptr;
    bool empty() const { return layers.empty(); }
};

// Work allowed per shape, in edges placed into fill and line paths (each edge counts once per
// path it joins, plus one): about a million edges, far beyond what drawn movies use.
constexpr std::size_t kMaxShapeWork = std::size_t(1) << 21;

// Builds closed fill contours from the edge records: every edge goes to the paths of its
// fill0 and fill1 styles (fill0 edges reversed so both sides share one orientation), and the
// edges of one style are joined end to end on exact integer twips.
ShapeGeometry BuildShape(const swf::Shape& shape, bool nonZeroWinding);

}  // namespace flash::geom
