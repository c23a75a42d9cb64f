#pragma once

#include "flash/geom/ShapeGeometry.h"
#include "flash/swf/Records.h"

#include <QImage>
#include <QTransform>
#include <optional>
#include <vector>

namespace flash::render {

enum class Quality { Low, Medium, High, Best };

// The clip a layer groups. A bitmap-cached clip (filters, cacheAsBitmap or an opaque background)
// is drawn once into a picture that later frames reuse while its content, scale and rotation
// stay the same; its colour transform applies to the finished picture, so its content comes
// without it.
struct LayerInfo {
    QTransform toStage;              // the clip's own space to stage twips
    bool bitmapCached = false;
    swf::ColorTransform cx;          // applied to the finished picture (bitmap-cached clips)
    std::optional<swf::Rgba> background;  // opaque background filling the clip's bounds
};

// What the display tree asks a back end to draw, in drawing order. Transforms map the
// object's own space (twips; pixels for bitmaps) to stage twips.
class RenderSink {
public:
    virtual ~RenderSink() = default;
    virtual void drawShape(const geom::ShapeGeometry& shape, const QTransform& toStage, const swf::ColorTransform& cx) = 0;
    virtual void drawImage(const QImage& image, const QTransform& toStage, const swf::ColorTransform& cx, bool smooth) = 0;
    // Mask: what is drawn between pushMask and activateMask is the mask; what follows until
    // popMask shows only where the mask is.
    virtual void pushMask() = 0;
    virtual void activateMask() = 0;
    virtual void popMask() = 0;
    // A group composited as one picture with a blend mode and filters.
    virtual void pushLayer(const LayerInfo& info = {}) = 0;
    virtual void popLayer(int blendMode, const std::vector<swf::Filter>& filters) = 0;
};

}  // namespace flash::render
