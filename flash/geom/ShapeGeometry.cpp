/*
 * Turns SWF shape records into fill and stroke paths in twips. Builder walks the records, tracking
 * the pen and the current fill0, fill1 and line indices. Each edge goes into per-style edge lists
 * for fills and straight into a path for strokes. Each new style set flushes the edges gathered so
 * far into one ShapeLayer, where JoinContours links each fill's edges into contours. A work budget
 * stops the walk on very large shapes. BuildShape gives every result a fresh id.
 */
#include "flash/geom/ShapeGeometry.h"

#include <atomic>
#include <unordered_map>

namespace flash::geom {

namespace {

// Coordinates are absolute twips; cx and cy matter only when curve is set.
struct Edge {
    std::int32_t x0, y0, cx, cy, x1, y1;
    bool curve;
    Edge reversed() const { return Edge{x1, y1, cx, cy, x0, y0, curve}; }
};

std::uint64_t Key(std::int32_t x, std::int32_t y)
{
    // Packs x and y into the two 32-bit halves, so distinct integer points, negative ones
    // included, never share a key.
    return (std::uint64_t(std::uint32_t(x)) << 32) | std::uint32_t(y);
}

// Joins the edges of one fill style into closed contours. Edges are found by their start
// point in per-point buckets that are used up as edges are taken, so every edge is looked at a
// bounded number of times however many edges meet at one point. At a point where several
// edges start, the one added last is taken first.
QPainterPath JoinContours(const std::vector<Edge>& edges, Qt::FillRule rule)
{
    QPainterPath path;
    path.setFillRule(rule);
    std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> byStart;
    byStart.reserve(edges.size());
    for (std::size_t i = 0; i < edges.size(); ++i)
        byStart[Key(edges[i].x0, edges[i].y0)].push_back(std::uint32_t(i));
    std::vector<bool> used(edges.size(), false);
    auto take = [&](std::int32_t x, std::int32_t y) -> long {
        auto found = byStart.find(Key(x, y));
        if (found == byStart.end())
            return -1;
        std::vector<std::uint32_t>& bucket = found->second;
        // Entries of edges already used are thrown away as they are popped, so each entry is
        // looked at once at most.
        while (!bucket.empty()) {
            const std::uint32_t idx = bucket.back();
            bucket.pop_back();
            if (!used[idx])
                return long(idx);
        }
        return -1;
    };
    // Every edge not yet taken starts a new contour at its own start point.
    for (std::size_t i = 0; i < edges.size(); ++i) {
        if (used[i])
            continue;
        // The bucket entry of i is skipped once it is marked used.
        const std::int32_t sx = edges[i].x0, sy = edges[i].y0;
        path.moveTo(sx, sy);
        long cur = long(i);
        while (cur >= 0) {
            const Edge& e = edges[std::size_t(cur)];
            used[std::size_t(cur)] = true;
            if (e.curve)
                path.quadTo(e.cx, e.cy, e.x1, e.y1);
            else
                path.lineTo(e.x1, e.y1);
            // The contour has come back to its start point.
            if (e.x1 == sx && e.y1 == sy)
                break;
            // With no edge continuing from here, the contour ends. closeSubpath then joins it back
            // to its start with a straight line.
            cur = take(e.x1, e.y1);
        }
        path.closeSubpath();
    }
    return path;
}

class Builder {
public:
    Builder(const swf::Shape& shape, bool nonZero) : m_shape(shape), m_rule(nonZero ? Qt::WindingFill : Qt::OddEvenFill) {}

    ShapeGeometry build()
    {
        // Records before any new style list draw with style set 0.
        startSet(0);
        std::int32_t x = 0, y = 0;
        for (const swf::ShapeRecord& rec : m_shape.records) {
            if (rec.kind == swf::ShapeRecord::StyleChange) {
                // A new style list turns the edges so far into a layer and resets all three style
                // indices to 0, meaning none.
                if (rec.newStyles >= 0) {
                    flush();
                    startSet(std::size_t(rec.newStyles));
                }
                if (rec.hasMove) {
                    x = rec.x;
                    y = rec.y;
                }
                if (rec.hasFill0)
                    m_fill0 = rec.fill0;
                if (rec.hasFill1)
                    m_fill1 = rec.fill1;
                if (rec.hasLine)
                    m_line = rec.line;
                continue;
            }
            // Every edge costs its joining and its path elements: beyond the budget the rest
            // of the shape is left out.
            if (m_work >= kMaxShapeWork) {
                m_out.truncated = true;
                break;
            }
            // An edge with fill0, fill1 and a line costs 4; an edge with no style costs 1.
            m_work += (m_fill0 ? 1 : 0) + (m_fill1 ? 1 : 0) + (m_line ? 1 : 0) + 1;
            // Edges are kept absolute, and the anchor of a curve is taken relative to its control
            // point.
            Edge e{x, y, 0, 0, 0, 0, rec.kind == swf::ShapeRecord::Curve};
            if (e.curve) {
                e.cx = x + rec.cx;
                e.cy = y + rec.cy;
                e.x1 = e.cx + rec.x;
                e.y1 = e.cy + rec.y;
            } else {
                e.x1 = x + rec.x;
                e.y1 = y + rec.y;
            }
            x = e.x1;
            y = e.y1;
            // Style indices are 1-based, with 0 meaning none. Indices past the set's lists are
            // ignored.
            if (m_fill0 >= 1 && m_fill0 <= m_fillEdges.size())
                m_fillEdges[m_fill0 - 1].push_back(e.reversed());
            if (m_fill1 >= 1 && m_fill1 <= m_fillEdges.size())
                m_fillEdges[m_fill1 - 1].push_back(e);
            if (m_line >= 1 && m_line <= m_lines.size()) {
                QPainterPath& p = m_lines[m_line - 1];
                // A new subpath starts only when the edge does not continue from the stroke's
                // current point, so connected edges stay one polyline.
                if (p.elementCount() == 0 || p.currentPosition() != QPointF(e.x0, e.y0))
                    p.moveTo(e.x0, e.y0);
                if (e.curve)
                    p.quadTo(e.cx, e.cy, e.x1, e.y1);
                else
                    p.lineTo(e.x1, e.y1);
            }
        }
        // Flushes the last style set.
        flush();
        QRectF bounds;
        for (const ShapeLayer& l : m_out.layers) {
            for (const FillPath& f : l.fills) {
                bounds |= f.path.controlPointRect();
                m_out.elements += std::size_t(f.path.elementCount());
            }
            for (const StrokePath& s : l.strokes) {
                m_out.elements += std::size_t(s.path.elementCount());
                // Strokes reach half their width beyond the path, plus 20 twips of margin.
                const double w = s.style.width / 2.0 + 20;
                bounds |= s.path.controlPointRect().adjusted(-w, -w, w, w);
            }
        }
        m_out.boundsTwips = bounds;
        return std::move(m_out);
    }

private:
    void startSet(std::size_t index)
    {
        // An index with no style set leaves both lists empty, so the edges drawn under it are
        // dropped, and flush adds nothing.
        m_set = index < m_shape.styleSets.size() ? &m_shape.styleSets[index] : nullptr;
        m_fill0 = m_fill1 = m_line = 0;
        m_fillEdges.assign(m_set ? m_set->fills.size() : 0, {});
        m_lines.assign(m_set ? m_set->lines.size() : 0, {});
    }

    void flush()
    {
        if (!m_set)
            return;
        ShapeLayer layer;
        for (std::size_t i = 0; i < m_fillEdges.size(); ++i) {
            // Styles with no edges get no FillPath, so the remaining fills keep their style order.
            if (m_fillEdges[i].empty())
                continue;
            layer.fills.push_back(FillPath{JoinContours(m_fillEdges[i], m_rule), m_set->fills[i]});
        }
        for (std::size_t i = 0; i < m_lines.size(); ++i) {
            if (m_lines[i].elementCount() == 0)
                continue;
            layer.strokes.push_back(StrokePath{m_lines[i], m_set->lines[i]});
        }
        if (!layer.fills.empty() || !layer.strokes.empty())
            m_out.layers.push_back(std::move(layer));
        m_fillEdges.clear();
        m_lines.clear();
    }

    const swf::Shape& m_shape;
    Qt::FillRule m_rule;
    const swf::StyleSet* m_set = nullptr;
    std::uint32_t m_fill0 = 0, m_fill1 = 0, m_line = 0;
    std::vector<std::vector<Edge>> m_fillEdges;
    std::vector<QPainterPath> m_lines;
    ShapeGeometry m_out;
    std::size_t m_work = 0;
};

}  // namespace

ShapeGeometry BuildShape(const swf::Shape& shape, bool nonZeroWinding)
{
    // The atomic counter gives distinct ids even when shapes are built on several threads. It
    // starts at 1 because 0 marks geometry that is edited in place.
    static std::atomic<std::uint64_t> next{1};
    ShapeGeometry g = Builder(shape, nonZeroWinding).build();
    g.id = next.fetch_add(1, std::memory_order_relaxed);
    return g;
}

}  // namespace flash::geom
