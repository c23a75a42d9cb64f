#pragma once

#include "flash/geom/ShapeGeometry.h"
#include "flash/render/RenderSink.h"

#include <QImage>
#include <QRectF>
#include <QTransform>
#include <memory>
#include <optional>
#include <vector>

namespace flash::render {

struct DrawGroup;

// One drawing recorded for a group, in the sink's terms. Shapes are copied (their paths are
// shared, not duplicated): what the sink was given may be gone before the group closes.
struct DrawItem {
    enum Kind : std::uint8_t { Shape, Image, Group };
    Kind kind = Shape;
    geom::ShapeGeometry shape;
    QImage image;
    bool smooth = false;
    QTransform toStage;
    swf::ColorTransform cx;
    std::unique_ptr<DrawGroup> group;
};

// A layer or a mask with what it holds, recorded until it closes, so that its picture can be
// sized to what it covers (and found in the cache) before anything is drawn.
struct DrawGroup {
    enum Kind : std::uint8_t { Layer, Mask };
    Kind kind = Layer;
    LayerInfo info;  // layers
    int blendMode = 0;
    std::vector<swf::Filter> filters;
    bool maskActive = false;     // masks: what comes now is the masked content
    std::vector<DrawItem> mask;  // masks: the mask's own drawings
    std::vector<DrawItem> content;
    std::optional<QRectF> bounds;  // device pixels, worked out once

    std::vector<DrawItem>& current() { return kind == Mask && !maskActive ? mask : content; }
};

}  // namespace flash::render
