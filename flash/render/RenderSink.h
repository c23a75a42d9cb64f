#pragma once

#include "flash/geom/GlyphHints.h"
#include "flash/geom/ShapeGeometry.h"
#include "flash/swf/Records.h"

#include <QImage>
#include <QTransform>
#include <algorithm>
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
    swf::ColorTransform cx;          // applied to the finished picture (all of it when bitmap-cached, else its alpha)
    std::optional<swf::Rgba> background;  // opaque background filling the clip's bounds
};

// What the display tree asks a back end to draw, in drawing order. Transforms map the
// object's own space (twips; pixels for bitmaps) to stage twips.
class RenderSink {
public:
    virtual ~RenderSink() = default;
    virtual void drawShape(const geom::ShapeGeometry& shape, const QTransform& toStage, const swf::ColorTransform& cx) = 0;
    virtual void drawImage(const QImage& image, const QTransform& toStage, const swf::ColorTransform& cx, bool smooth) = 0;
    // A glyph of an embedded font. Back ends that know the pixel grid honour advanced
    // anti-aliasing; the rest draw the outline as a shape.
    virtual void drawGlyph(const geom::ShapeGeometry& glyph, const geom::GlyphInfo& info, const QTransform& toStage,
                           const swf::ColorTransform& cx)
    {
        (void)info;
        drawShape(glyph, toStage, cx);
    }
    // Mask: what is drawn between pushMask and activateMask is the mask; what follows until
    // popMask shows only where the mask is.
    virtual void pushMask() = 0;
    virtual void activateMask() = 0;
    virtual void popMask() = 0;
    // A group composited as one picture with a blend mode and filters.
    virtual void pushLayer(const LayerInfo& info = {}) = 0;
    virtual void popLayer(int blendMode, const std::vector<swf::Filter>& filters) = 0;
    // What is drawn until popClip shows only inside the rectangle (a text field's box).
    virtual void pushClip(const QRectF& twips, const QTransform& toStage)
    {
        (void)twips;
        (void)toStage;
    }
    virtual void popClip() {}
    // A text field's box: background and a one-pixel border on the box's inner edge. Back ends
    // that cannot place it on whole pixels draw it as a shape.
    virtual void drawTextBox(const QRectF& twips, const QTransform& toStage, const swf::ColorTransform& cx, const swf::Rgba* fill,
                             const swf::Rgba* border, double borderStagePixels = 0);
};

inline void RenderSink::drawTextBox(const QRectF& twips, const QTransform& toStage, const swf::ColorTransform& cx,
                                    const swf::Rgba* fill, const swf::Rgba* border, double borderStagePixels)
{
    geom::ShapeGeometry g;
    geom::ShapeLayer layer;
    QPainterPath path;
    path.addRect(twips);
    if (fill) {
        geom::FillPath f;
        f.style.type = swf::FillSolid;
        f.style.color = *fill;
        f.path = path;
        layer.fills.push_back(std::move(f));
    }
    if (border) {
        geom::StrokePath s;
        s.style.width = std::uint16_t(std::clamp(borderStagePixels, 1.0, 100.0) * 20);
        s.style.color = *border;
        s.path = path;
        layer.strokes.push_back(std::move(s));
    }
    g.layers.push_back(std::move(layer));
    g.boundsTwips = twips.adjusted(-20, -20, 20, 20);
    g.elements = 5;
    drawShape(g, toStage, cx);
}

}  // namespace flash::render
