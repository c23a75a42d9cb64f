#pragma once

#include "flash/geom/ShapeGeometry.h"
#include "flash/swf/Records.h"

#include <QImage>
#include <QTransform>
#include <vector>

namespace flash::render {

enum class Quality { Low, Medium, High, Best };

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
    virtual void pushLayer() = 0;
    virtual void popLayer(int blendMode, const std::vector<swf::Filter>& filters) = 0;
    // What is drawn until popClip shows only inside the rectangle (a text field's box).
    virtual void pushClip(const QRectF& twips, const QTransform& toStage)
    {
        (void)twips;
        (void)toStage;
    }
    virtual void popClip() {}
};

}  // namespace flash::render
