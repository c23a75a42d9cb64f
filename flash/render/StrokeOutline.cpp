#include "flash/render/StrokeOutline.h"

#include <QPainterPathStroker>
#include <QPolygonF>
#include <QTransform>
#include <cmath>
#include <vector>

namespace flash::render {

namespace {

// Outlining with boolean operations grows fast with the path; beyond this a pen draws it.
constexpr int kMaxElements = 2000;

QPointF Unit(QPointF v)
{
    const double len = std::hypot(v.x(), v.y());
    return len > 0 ? v / len : QPointF();
}

// One cap of the given style at `at`, facing `out` (a unit vector pointing away from the line).
void AddCap(QPainterPath& caps, int style, QPointF at, QPointF out, double half)
{
    if (style == 1)
        return;  // none
    if (style == 0 || out.isNull()) {
        if (style == 0)
            caps.addEllipse(at, half, half);
        else
            caps.addRect(QRectF(at.x() - half, at.y() - half, 2 * half, 2 * half));
        return;
    }
    const QPointF side(-out.y() * half, out.x() * half);
    const QPointF ahead = out * half;
    caps.addPolygon(QPolygonF({at + side, at + side + ahead, at - side + ahead, at - side, at + side}));
    caps.closeSubpath();
}

}  // namespace

bool NeedsOwnEnds(const swf::LineStyle& style) { return style.startCap != style.endCap || style.noClose; }

QPainterPath StrokeOutline(const QPainterPath& path, const swf::LineStyle& style, Qt::PenJoinStyle join, double miterLimit)
{
    if (path.elementCount() > kMaxElements)
        return {};
    // Split into outlines; each is a run of elements starting at a moveTo.
    std::vector<std::pair<int, int>> runs;
    for (int i = 0; i < path.elementCount(); ++i) {
        if (path.elementAt(i).isMoveTo() || runs.empty())
            runs.push_back({i, i});
        runs.back().second = i;
    }
    QPainterPath body = path;
    QPainterPath caps;
    caps.setFillRule(Qt::WindingFill);
    const double half = style.width / 2.0;
    for (const auto& [first, last] : runs) {
        const QPointF start = path.elementAt(first), end = path.elementAt(last);
        if (last > first && start == end) {
            if (!style.noClose)
                continue;  // joined where it began: no caps
            // Move the end a hair back along the outline so the stroker leaves it open.
            const QPointF back = Unit(QPointF(path.elementAt(last - 1)) - end);
            body.setElementPositionAt(last, end.x() + back.x() * 1e-3, end.y() + back.y() * 1e-3);
        }
        // Directions at the ends: towards the first point that differs.
        QPointF startOut, endOut;
        for (int i = first + 1; i <= last && startOut.isNull(); ++i)
            startOut = Unit(start - QPointF(path.elementAt(i)));
        for (int i = last - 1; i >= first && endOut.isNull(); --i)
            endOut = Unit(end - QPointF(path.elementAt(i)));
        AddCap(caps, style.startCap, start, startOut, half);
        if (last > first)
            AddCap(caps, style.endCap, end, endOut, half);
    }
    QPainterPathStroker stroker;
    stroker.setWidth(style.width);
    stroker.setCapStyle(Qt::FlatCap);
    stroker.setJoinStyle(join);
    stroker.setMiterLimit(miterLimit);
    QPainterPath outline = stroker.createStroke(body);
    outline.setFillRule(Qt::WindingFill);
    if (caps.isEmpty())
        return outline;
    return outline.united(caps);
}

}  // namespace flash::render
