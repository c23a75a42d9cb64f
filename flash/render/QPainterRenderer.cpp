/*
 * Draws shapes, images and text boxes onto a target QImage with QPainter, either directly or into
 * a supersampled buffer that end() reduces onto the target. Calls go begin() or beginOver(), then
 * the drawing calls, then end(). While no mask or layer is open, draws are painted at once. Once
 * one is open, draws are recorded into a tree of DrawGroups, and the tree is played back when the
 * outermost group closes, because bounds, filters and blending need the whole content. Playback
 * pushes offscreen Layers onto m_stack, each with its own image, painter, device rectangle and
 * sub-pixel shift, and composites them into the layer below. Every step is charged to m_budget and
 * cut when the budget runs out; finished pictures of bitmap-cached clips go into the clip picture
 * cache under a signature of their content, so a clip that only moved is composited again without
 * being redrawn.
 */
#include "flash/render/QPainterRenderer.h"

#include <QLinearGradient>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "flash/render/FilterGeometry.h"
#include "flash/render/GradientRamp.h"
#include "flash/render/StrokeOutline.h"
#include "flash/render/filters/Filters.h"

namespace flash::render {

namespace {

QColor ToQColor(const swf::Rgba& c) { return QColor(c.r, c.g, c.b, c.a); }

// Cap code 1 is flat, 2 is square, and any other value is round.
Qt::PenCapStyle Cap(int c) { return c == 1 ? Qt::FlatCap : c == 2 ? Qt::SquareCap : Qt::RoundCap; }

// What a line that keeps its thickness one way is scaled by: the other way's scale of its clip
// (stage twips per twip), or nothing when both ways are kept.
double KeptLineScale(const swf::LineStyle& style, const QTransform& toStage)
{
    // A line that keeps both directions scales by nothing beyond the stage view.
    if (style.noHScale && style.noVScale)
        return 1.0;
    // Each axis scale is the length of that axis's basis vector. With noHScale and a clip scaled
    // by 2 horizontally and 3 vertically, k is sy = 3; a non-finite k falls back to 1, and k is
    // capped at 1e6.
    const double sx = std::hypot(toStage.m11(), toStage.m12()), sy = std::hypot(toStage.m21(), toStage.m22());
    const double k = style.noHScale ? sy : sx;
    return std::isfinite(k) ? std::min(k, 1e6) : 1.0;
}

QImage ApplyGradientFilter(const QImage& picture, const swf::Filter& f, double boxX, double boxY, double distance, int passes)
{
    // Copies the record's fields into the filter module's parameters; any type other than
    // GradientGlow is drawn as a gradient bevel.
    filters::GradientFilterParams p;
    for (const swf::Rgba& c : f.colors)
        p.colors.push_back(QColor(c.r, c.g, c.b, c.a));
    for (std::uint8_t r : f.ratios)
        p.ratios.push_back(r);
    p.blurX = boxX;
    p.blurY = boxY;
    p.angleRadians = f.angle;
    p.distance = distance;
    p.strength = f.strength;
    p.passes = passes;
    p.inner = f.inner;
    p.knockout = f.knockout;
    p.onTop = f.onTop;
    return f.type == swf::Filter::GradientGlow ? filters::GradientGlow(picture, p) : filters::GradientBevel(picture, p);
}

void ApplyConvolution(QImage& picture, const swf::Filter& f)
{
    // Hands the kernel, its size and its options to filters::Convolve, which changes the picture
    // in place.
    filters::ConvolutionParams p;
    p.columns = f.matrixX;
    p.rows = f.matrixY;
    p.kernel = f.kernel;
    p.divisor = f.divisor;
    p.bias = f.bias;
    p.clamp = f.clamp;
    p.preserveAlpha = f.preserveAlpha;
    p.defaultColor = QColor(f.color.r, f.color.g, f.color.b, f.color.a);
    filters::Convolve(picture, p);
}

// Join code 1 is bevel, 2 is miter, and any other value is round.
Qt::PenJoinStyle Join(int j) { return j == 1 ? Qt::BevelJoin : j == 2 ? Qt::SvgMiterJoin : Qt::RoundJoin; }

}  // namespace

int QPainterRenderer::Supersampling(Quality q)
{
    // Only Best supersamples: a factor of 4 per axis gives 4x4 = 16 samples for each target pixel.
    switch (q) {
    case Quality::Low:
        return 1;
    case Quality::Medium:
        return 1;
    case Quality::High:
        return 1;
    case Quality::Best:
        return 4;  // 16 aliased samples a pixel: fills that share an edge leave no seam
    }
    return 1;
}

QPainterRenderer::QPainterRenderer(QImage& target, const QRectF& stageTwips, Quality quality, PaintCache& cache)
    : m_target(target), m_stageTwips(stageTwips), m_quality(quality), m_cache(cache), m_factor(Supersampling(quality))
{
    // The factor drops one step at a time until target pixels times factor squared fit
    // kMaxBufferPixels. The product is at least 1, so an empty target keeps the loop defined.
    const qint64 pixels = std::max<qint64>(1, qint64(target.width()) * target.height());
    while (m_factor > 1 && pixels * m_factor * m_factor > kMaxBufferPixels)
        --m_factor;
    // Must run after m_factor is final, because the view depends on it.
    setStageLayout(StageLayout{});
    const double devW = double(target.width()) * m_factor, devH = double(target.height()) * m_factor;
    m_deviceRect = QRectF(0, 0, devW, devH);
}

void QPainterRenderer::setStageLayout(const StageLayout& layout)
{
    // With Low quality the view is nudged by 1/64 pixel up and left, as explained below.
    m_view = StageToDevice(m_stageTwips, m_target.size(), m_factor, layout);
    if (m_quality == Quality::Low) {
        // Aliased drawing covers a pixel whose centre lies on a left or top edge and leaves it
        // on a right or bottom edge, as the reference player does; QPainter decides such ties
        // the other way, so move everything a hair up and left. A one-pixel line centred on a
        // pixel boundary then lands on the same column as there.
        m_view *= QTransform::fromTranslate(-1.0 / 64, -1.0 / 64);
    }
}

// A frame started and never ended is finished here, so its open groups are played and its picture
// is reduced onto the target.
QPainterRenderer::~QPainterRenderer()
{
    if (!m_stack.empty())
        end();
}

void QPainterRenderer::setupPainter(QPainter& p) const
{
    // Supersampled pictures get their smoothing from the reduction, and aliased samples keep
    // shared edges seamless.
    const bool aa = m_quality != Quality::Low && m_factor == 1;
    // Antialiasing is on only for Medium, High, and for Best when its factor was reduced to 1.
    p.setRenderHint(QPainter::Antialiasing, aa);
    p.setPen(Qt::NoPen);
}

void QPainterRenderer::begin(const QColor& background)
{
    // The clip picture cache is told a frame begins before anything is drawn. The base Layer
    // covers the whole picture with no shift.
    m_cache.clipPictures().beginFrame();
    if (m_factor > 1) {
        // The supersampled buffer comes from the layer pool at target size times factor; the
        // target itself is only written in end().
        m_buffer = m_cache.takeLayer(m_target.size() * m_factor);
        m_buffer.fill(background);
        m_stack.push_back(Layer{Kind::Base, nullptr, std::make_unique<QPainter>(&m_buffer), m_buffer.rect(), {}});
    } else {
        if (m_target.format() != QImage::Format_ARGB32_Premultiplied)
            m_target = m_target.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        m_target.fill(background);
        m_stack.push_back(Layer{Kind::Base, nullptr, std::make_unique<QPainter>(&m_target), m_target.rect(), {}});
    }
    setupPainter(top());
}

// Draws over what the target already holds: no clearing and no supersampling. The stage is fitted
// into the target with one uniform scale, for example 11000x8000 twips into 550x400 gives s =
// 0.05, anchored at the top-left.
void QPainterRenderer::beginOver()
{
    m_factor = 1;
    m_deviceRect = QRectF(0, 0, m_target.width(), m_target.height());
    // max(1.0) keeps an empty stage from dividing by zero.
    const double w = std::max(1.0, m_stageTwips.width()), h = std::max(1.0, m_stageTwips.height());
    const double s = std::min(m_target.width() / w, m_target.height() / h);
    m_view = QTransform::fromTranslate(-m_stageTwips.x(), -m_stageTwips.y()) * QTransform::fromScale(s, s);
    if (m_quality == Quality::Low)
        m_view *= QTransform::fromTranslate(-1.0 / 64, -1.0 / 64);
    if (m_target.format() != QImage::Format_ARGB32_Premultiplied)
        m_target = m_target.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    m_stack.push_back(Layer{Kind::Base, nullptr, std::make_unique<QPainter>(&m_target), m_target.rect(), {}});
    setupPainter(top());
}

void QPainterRenderer::end()
{
    // Unbalanced pushes (never from the player, but be safe) close here and are drawn.
    while (!m_open.empty()) {
        if (m_open.back().kind == DrawGroup::Layer)
            popLayer(0, {});
        else
            popMask();
    }
    // Layers above the base are ended and discarded without being composited.
    while (m_stack.size() > 1) {
        Layer l = std::move(m_stack.back());
        m_stack.pop_back();
        l.painter->end();
    }
    if (m_budget.anyCut()) {
        qWarning("Frame drawn in part: its drawing work (%llu of %llu units) ran out: %s",
            static_cast<unsigned long long>(m_budget.used()), static_cast<unsigned long long>(m_budget.limit()),
            qPrintable(m_budget.summary()));
    }
    // end() without begin() has nothing to finish.
    if (m_stack.empty())
        return;
    m_stack.back().painter->end();
    m_stack.clear();
    // The smooth scale averages each factor-by-factor block of samples into one target pixel, and
    // the buffer goes back to the pool for the next frame.
    if (m_factor > 1) {
        QImage reduced = m_buffer.scaled(m_target.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        m_target = reduced.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        m_cache.giveLayer(std::move(m_buffer));
    }
}

bool QPainterRenderer::culled(const QRectF& twips, const QTransform& device) const
{
    // A null rectangle means bounds are unknown, so nothing is culled.
    if (twips.isNull())
        return false;
    // The 2-pixel margin keeps antialiased fringes and small offsets from culling a shape that
    // just touches the picture.
    return !device.mapRect(twips).adjusted(-2, -2, 2, 2).intersects(QRectF(m_stack.back().rect));
}

std::uint64_t QPainterRenderer::pixelsOnPicture(const QRectF& twips, const QTransform& device) const
{
    const QRectF r = device.mapRect(twips).adjusted(-1, -1, 1, 1) & QRectF(m_stack.back().rect);
    if (r.isEmpty())
        return 0;
    // Sides are rounded up after clipping to the current picture: a 10.2 x 3.5 area costs 11 * 4 =
    // 44 pixels.
    return std::uint64_t(std::ceil(r.width())) * std::uint64_t(std::ceil(r.height()));
}

bool QPainterRenderer::makeBrush(const swf::FillStyle& style, const swf::ColorTransform& cx, QBrush& brush, bool& smooth,
                                 const QRectF& area)
{
    smooth = false;
    // While a mask definition is drawn only coverage matters, so every fill that draws becomes
    // opaque black.
    const bool maskOnly = m_maskDefinitions > 0;
    if (style.type == swf::FillSolid) {
        const swf::Rgba c = maskOnly ? swf::Rgba{0, 0, 0, 255} : cx.apply(style.color);
        if (c.a == 0)
            return false;
        brush = QBrush(ToQColor(c));
        return true;
    }
    if (swf::IsGradient(style.type)) {
        const auto& g = style.gradient;
        if (g.stops.empty())
            return false;
        if (maskOnly) {
            brush = QBrush(Qt::black);
            return true;
        }
        const swf::Matrix& m = style.matrix;
        const double det = m.a * m.d - m.b * m.c;
        // A determinant near zero would make the gradient matrix impossible to invert.
        if (g.stops.size() == 1 || std::abs(det) < 1e-12) {
            // A gradient with one colour, or squeezed to nothing, shows its last colour.
            const swf::Rgba c = cx.apply(g.stops.back().color);
            if (c.a == 0)
                return false;
            brush = QBrush(ToQColor(c));
            return true;
        }
        // Interpolation mode 1 builds a linear-light ramp; other modes build the plain ramp.
        const QGradientStops stops = g.interpolation == 1 ? LinearRgbRamp(g, cx, style.type == swf::FillLinear) : GradientRamp(g, cx);
        QGradient qg;
        if (style.type == swf::FillLinear) {
            // Gradients are laid out over -16384..16384 in gradient space, and the style matrix on
            // the brush maps that square into shape space; a radial focal point sits at focal *
            // 16384 on the x axis.
            qg = QLinearGradient(-16384, 0, 16384, 0);
        } else {
            qg = QRadialGradient(QPointF(0, 0), 16384, QPointF(g.focal * 16384, 0));
        }
        qg.setStops(stops);
        // Spread code 1 reflects, 2 repeats, and any other value pads.
        qg.setSpread(g.spread == 1 ? QGradient::ReflectSpread : g.spread == 2 ? QGradient::RepeatSpread : QGradient::PadSpread);
        qg.setInterpolationMode(QGradient::ComponentInterpolation);  // straight RGBA, as the reference player blends
        brush = QBrush(qg);
        brush.setTransform(m.toQt());
        return true;
    }
    if (swf::IsBitmap(style.type)) {
        // An image held on the style takes precedence; otherwise the bitmap is looked up in the
        // shape's library, paying any decode from this frame's budget.
        const PaintCache::Bitmap bitmap =
            style.image ? PaintCache::Bitmap{*style.image, style.image->size()} : m_cache.bitmap(style.bitmapId, &m_budget, m_bitmapLibrary);
        QImage img = bitmap.image;
        if (img.isNull() || bitmap.size.isEmpty())
            return false;
        const swf::Matrix& m = style.matrix;
        // A degenerate bitmap matrix cannot be inverted, so the fill is skipped.
        if (std::abs(m.a * m.d - m.b * m.c) < 1e-12)
            return false;
        // Mask definitions skip recolouring, because only coverage counts. A recolour that does
        // not fit the budget drops this fill.
        if (!maskOnly && !cx.isIdentity()) {
            img = m_cache.recoloured(style.bitmapId, img, cx, &m_budget);
            if (img.isNull())
                return false;
        }
        QTransform t = m.toQt();
        // If an 8000x8000 bitmap is kept at 2000x2000, its picture is scaled by 4 on each axis
        // before the fill matrix.
        if (img.size() != bitmap.size) {
            // A huge bitmap kept smaller: its picture still covers the bitmap's own size.
            t = QTransform::fromScale(double(bitmap.size.width()) / img.width(), double(bitmap.size.height()) / img.height()) * t;
        }
        if (!style.repeating() && area.isValid()) {
            // A clipped fill repeats its edge pixels beyond the picture; a texture brush would
            // tile it instead, so give the brush a copy whose edges reach past the area drawn.
            const QRectF inBitmap = t.inverted().mapRect(area);
            // Padding is how far the drawn area reaches past each bitmap edge in bitmap pixels,
            // rounded up, plus one, clamped to 1..2048. Reaching 3.2 pixels past the left edge
            // gives 5; an area inside the edge gives 1.
            auto pad = [](double beyond) { return std::clamp(int(std::ceil(beyond)) + 1, 1, 2048); };
            const int l = pad(-inBitmap.left()), tp = pad(-inBitmap.top());
            const int r = pad(inBitmap.right() - img.width()), b = pad(inBitmap.bottom() - img.height());
            const QImage wide = m_cache.padded(img, l, tp, r, b, &m_budget);
            // An unchanged size means padded() refused. Otherwise the brush is moved back by the
            // left and top margins so the original pixels stay where they were.
            if (wide.size() != img.size()) {
                img = wide;
                t = QTransform::fromTranslate(-l, -tp) * t;
            }
        }
        brush = QBrush(img);
        brush.setTransform(t);
        smooth = style.smoothed() && m_quality != Quality::Low;
        return true;
    }
    return false;
}

void QPainterRenderer::drawShape(const geom::ShapeGeometry& shape, const QTransform& toStage, const swf::ColorTransform& cx)
{
    // Empty shapes and draws outside a frame are ignored.
    if (shape.empty() || m_stack.empty())
        return;
    // While groups are open, the shape is recorded instead of painted. recordTarget folds in the
    // tint of unrecorded cached clips around it, or returns null inside a dropped mask, and then
    // the shape is simply lost.
    if (!m_open.empty()) {
        swf::ColorTransform outer;
        if (std::vector<DrawItem>* list = recordTarget(&outer)) {
            DrawItem item;
            item.kind = DrawItem::Shape;
            item.shape = shape;
            item.toStage = toStage;
            item.cx = outer.after(cx);
            list->push_back(std::move(item));
        }
        return;
    }
    paintShape(shape, toStage, cx);
}

void QPainterRenderer::paintShape(const geom::ShapeGeometry& shape, const QTransform& toStage, const swf::ColorTransform& cx)
{
    const QTransform device = toStage * m_view;
    // A non-invertible transform collapses the shape, so it is skipped like one outside the
    // picture.
    if (!device.isInvertible() || culled(shape.boundsTwips, device))
        return;
    // Gradients and bitmaps cost more per pixel than plain colour.
    std::uint64_t perPixel = 1;
    // A shape is charged per pixel at the rate of its most expensive fill, including fills used by
    // strokes.
    const auto weigh = [&](const swf::FillStyle& f) {
        if (swf::IsBitmap(f.type))
            perPixel = std::max(perPixel, WorkBudget::kPerBitmapPixel);
        else if (swf::IsGradient(f.type))
            perPixel = std::max(perPixel, WorkBudget::kPerGradientPixel);
    };
    for (const geom::ShapeLayer& layer : shape.layers) {
        for (const geom::FillPath& f : layer.fills)
            weigh(f.style);
        for (const geom::StrokePath& s : layer.strokes)
            if (s.style.hasFill)
                weigh(s.style.fill);
    }
    const std::uint64_t cost = WorkBudget::kPerDraw + std::uint64_t(shape.elements) * WorkBudget::kPerSegment
        + pixelsOnPicture(shape.boundsTwips, device) * perPixel;
    // The element count is checked before this shape is added, so the shape that crosses
    // kMaxElementsPerPicture is still drawn, and every one after it is cut.
    if (m_elementsDrawn > kMaxElementsPerPicture || !m_budget.spend(cost)) {
        m_budget.cut(WorkBudget::Shape);
        return;
    }
    m_elementsDrawn += shape.elements;
    QPainter& p = top();
    // Maps device coordinates into the current layer's image: a layer at (100,50) with shift
    // (0.3,0) puts device point (120,60) at (20.3,10).
    const QPointF origin = m_stack.back().shift - QPointF(m_stack.back().rect.topLeft());
    p.setTransform(device * QTransform::fromTranslate(origin.x(), origin.y()));
    // Both scales are the square root of a determinant, the geometric mean of the two axis scales.
    // They convert line widths into device pixels, with and without the clip's own transform.
    const double scale = std::sqrt(std::abs(device.determinant()));
    const double stageScale = std::sqrt(std::abs(m_view.determinant()));
    // makeBrush looks up bitmaps by id in this shape's library.
    m_bitmapLibrary = shape.bitmapLibrary;
    for (const geom::ShapeLayer& layer : shape.layers) {
        for (const geom::FillPath& f : layer.fills) {
            QBrush brush;
            bool smooth = false;
            if (!makeBrush(f.style, cx, brush, smooth, f.path.controlPointRect()))
                continue;
            // Moves the linear-light gradient's sampling by half a device pixel, while leaving the
            // brush expressed in shape space.
            if (swf::IsGradient(f.style.type) && f.style.gradient.interpolation == 1)
                // The player looks its linear-light table up at the pixel's top-left corner.
                brush.setTransform(brush.transform() * device * QTransform::fromTranslate(0.5, 0.5) * device.inverted());
            p.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
            p.fillPath(f.path, brush);
        }
        for (const geom::StrokePath& s : layer.strokes) {
            QBrush brush;
            bool smooth = false;
            if (s.style.hasFill) {
                // A stroke's fill area is grown by a whole line width on each side, so bitmap
                // padding covers the line's outer half.
                if (!makeBrush(s.style.fill, cx, brush, smooth, s.path.controlPointRect().adjusted(-s.style.width, -s.style.width, s.style.width, s.style.width)))
                    continue;
            } else {
                const swf::Rgba c = m_maskDefinitions > 0 ? swf::Rgba{0, 0, 0, 255} : cx.apply(s.style.color);
                if (c.a == 0)
                    continue;
                brush = QBrush(ToQColor(c));
            }
            QPen pen(brush, s.style.width);
            pen.setCapStyle(Cap(s.style.startCap));
            pen.setJoinStyle(Join(s.style.join));
            pen.setMiterLimit(std::max(1.0, s.style.miterLimit));
            // For example, a 20-twip line at 0.05 device pixels per twip is 1 device pixel wide
            // and is drawn normally.
            const double devWidth = s.style.width * scale;
            if (s.style.noHScale || s.style.noVScale) {
                // A line that keeps its thickness when its clip is scaled one way still
                // follows the other way's scale.
                pen.setCosmetic(true);
                // Cosmetic pens measure width in device pixels, so the width is scaled by the
                // stage view and the kept direction's clip scale, never below 1.
                pen.setWidthF(std::max(1.0, s.style.width * stageScale * KeptLineScale(s.style, toStage)));
            } else if (devWidth < 1.0) {
                // Hairlines: the reference player never draws a line thinner than a pixel.
                pen.setCosmetic(true);
                pen.setWidthF(1.0);
            }
            p.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
            // Where NeedsOwnEnds asks for it, a scaled line is filled as its outline from
            // StrokeOutline; an empty outline falls back to the painter's own stroke.
            if (!pen.isCosmetic() && NeedsOwnEnds(s.style)) {
                const QPainterPath area = StrokeOutline(s.path, s.style, pen.joinStyle(), pen.miterLimit());
                if (!area.isEmpty()) {
                    p.fillPath(area, brush);
                    continue;
                }
            }
            p.strokePath(s.path, pen);
        }
    }
}

void QPainterRenderer::drawImage(const QImage& image, const QTransform& toStage, const swf::ColorTransform& cx, bool smooth)
{
    if (image.isNull() || m_stack.empty())
        return;
    // Recorded like drawShape; the item keeps its own reference to the image.
    if (!m_open.empty()) {
        swf::ColorTransform outer;
        if (std::vector<DrawItem>* list = recordTarget(&outer)) {
            DrawItem item;
            item.kind = DrawItem::Image;
            item.image = image;
            item.smooth = smooth;
            item.toStage = toStage;
            item.cx = outer.after(cx);
            list->push_back(std::move(item));
        }
        return;
    }
    paintImage(image, toStage, cx, smooth);
}

void QPainterRenderer::paintImage(const QImage& image, const QTransform& toStage, const swf::ColorTransform& cx, bool smooth)
{
    const QTransform device = toStage * m_view;
    // The image is placed at its transform's origin with one stage unit per image pixel, so its
    // bounds are its own pixel rectangle.
    if (!device.isInvertible() || culled(QRectF(image.rect()), device))
        return;
    const std::uint64_t pixels = std::uint64_t(image.width()) * std::uint64_t(image.height());
    // A colour transform is charged for every source pixel, because ApplyColorTransform makes a
    // fresh copy on each draw here.
    const std::uint64_t cost = WorkBudget::kPerDraw + pixelsOnPicture(QRectF(image.rect()), device)
        + (cx.isIdentity() ? 0 : pixels * WorkBudget::kPerCopiedPixel);
    if (!m_budget.spend(cost)) {
        m_budget.cut(WorkBudget::Image);
        return;
    }
    QPainter& p = top();
    const QPointF origin = m_stack.back().shift - QPointF(m_stack.back().rect.topLeft());
    p.setTransform(device * QTransform::fromTranslate(origin.x(), origin.y()));
    p.setRenderHint(QPainter::SmoothPixmapTransform, smooth && m_quality != Quality::Low);
    p.drawImage(QPointF(0, 0), cx.isIdentity() ? image : ApplyColorTransform(image, cx));
}

void QPainterRenderer::pushKind(Kind k, const QRect& rect, QPointF shift)
{
    // The image lives behind a unique_ptr, so moving the Layer into m_stack leaves the address the
    // painter draws on unchanged. takeLayer hands it out transparent.
    Layer l{k, std::make_unique<QImage>(m_cache.takeLayer(rect.size())), nullptr, rect, shift};
    l.painter = std::make_unique<QPainter>(l.image.get());
    setupPainter(*l.painter);
    m_stack.push_back(std::move(l));
}

// Recording ------------------------------------------------------------------------------

std::vector<DrawItem>* QPainterRenderer::recordTarget(swf::ColorTransform* outer)
{
    // Inside the own drawings of a mask that is not recorded, nothing is kept. The colour of
    // bitmap-cached clips that are not recorded goes to their content.
    swf::ColorTransform cx;
    // Walks open groups from innermost outwards, and the first recorded group receives the item.
    // Unrecorded cached clips passed on the way compose their colour transforms outward, each
    // applied after those inside it, and that result is returned through outer.
    for (auto it = m_open.rbegin(); it != m_open.rend(); ++it) {
        if (it->group) {
            if (outer)
                *outer = cx;
            return &it->group->current();
        }
        if (it->kind == DrawGroup::Mask && !it->maskActive)
            return nullptr;
        if (it->kind == DrawGroup::Layer && it->info.bitmapCached)
            cx = it->info.cx.after(cx);
    }
    return nullptr;
}

int QPainterRenderer::openDepth() const
{
    // What the open groups will stack when drawn: a mask holds two pictures, a layer one.
    int depth = 1;
    // Two recorded layers and one recorded mask open give 1 + 1 + 1 + 2 = 5.
    for (const Open& o : m_open)
        if (o.group)
            depth += o.kind == DrawGroup::Mask ? 2 : 1;
    return depth;
}

void QPainterRenderer::openGroup(DrawGroup::Kind kind, const LayerInfo* info)
{
    if (m_stack.empty())
        return;
    const int needs = kind == DrawGroup::Mask ? 2 : 1;
    swf::ColorTransform outer;
    // The parent list is null inside an unrecorded mask's definition; then nothing of this group
    // can be kept.
    std::vector<DrawItem>* parent = m_open.empty() ? nullptr : recordTarget(&outer);
    if (!m_open.empty() && (!parent || std::size_t(openDepth() + needs) > kMaxLayerDepth)) {
        // Too deep (or inside a dropped mask): the group's content joins its parent's.
        if (parent)
            m_budget.cut(kind == DrawGroup::Mask ? WorkBudget::Mask : WorkBudget::Layer);
        // A placeholder with no group still keeps its LayerInfo, so recordTarget can pass a cached
        // clip's tint to its content, and popMask or popLayer still find a matching entry.
        m_open.push_back(Open{nullptr, kind, false, info ? *info : LayerInfo{}});
        return;
    }
    auto group = std::make_unique<DrawGroup>();
    group->kind = kind;
    if (info) {
        group->info = *info;
        // Colour from unrecorded cached clips between this group and its parent is folded into its
        // own tint.
        if (group->info.bitmapCached && !outer.isIdentity())
            group->info.cx = outer.after(group->info.cx);
    }
    DrawGroup* raw = group.get();
    if (m_open.empty()) {
        // The first group opened becomes the root of the recording; nested ones are appended to
        // their parent's current list.
        m_recording = std::move(group);
    } else {
        DrawItem item;
        item.kind = DrawItem::Group;
        item.group = std::move(group);
        parent->push_back(std::move(item));
    }
    m_open.push_back(Open{raw, kind, false, {}});
}

void QPainterRenderer::closeGroup()
{
    m_open.pop_back();
    if (!m_open.empty() || !m_recording)
        return;
    // Moving the root out empties m_recording before playback, so the next outermost group starts
    // a fresh recording. Playback starts with an identity outer transform.
    std::unique_ptr<DrawGroup> root = std::move(m_recording);
    playGroup(*root, swf::ColorTransform{});
}

void QPainterRenderer::pushMask()
{
    openGroup(DrawGroup::Mask, nullptr);
}

void QPainterRenderer::activateMask()
{
    if (m_open.empty() || m_open.back().kind != DrawGroup::Mask)
        return;
    // Placeholders are marked too, so recordTarget stops dropping items and passes the mask's
    // content on to the parent.
    m_open.back().maskActive = true;
    if (m_open.back().group)
        m_open.back().group->maskActive = true;
}

void QPainterRenderer::popMask()
{
    // Ignored unless the innermost open group is a mask, so unbalanced calls leave layers open.
    if (m_open.empty() || m_open.back().kind != DrawGroup::Mask)
        return;
    closeGroup();
}

bool QPainterRenderer::insideGroup() const
{
    // Alpha and erase blends in composite need an enclosing Group layer whose pixels they can cut.
    return std::any_of(m_stack.begin(), m_stack.end(), [](const Layer& l) { return l.kind == Kind::Group; });
}

void QPainterRenderer::pushLayer(const LayerInfo& info)
{
    openGroup(DrawGroup::Layer, &info);
}

void QPainterRenderer::popLayer(int blendMode, const std::vector<swf::Filter>& filters)
{
    if (m_open.empty() || m_open.back().kind != DrawGroup::Layer)
        return;
    // Blend mode and filters are known only when the layer closes, and they are stored before the
    // group may be played; placeholders drop them.
    if (DrawGroup* g = m_open.back().group) {
        g->blendMode = blendMode;
        g->filters = filters;
    }
    closeGroup();
}

bool QPainterRenderer::affordFilter(const swf::Filter& f, const QImage& picture, double boxX, double boxY, int& passes)
{
    const std::uint64_t w = std::uint64_t(std::max(0, picture.width())), h = std::uint64_t(std::max(0, picture.height()));
    const std::uint64_t pixels = w * h;
    // A box blur costs the same at any width once running, plus its first window on each row.
    const auto reach = [&](double box) { return std::uint64_t(std::clamp(box, 0.0, 4096.0)); };
    std::uint64_t fixed = 0, perPass = 0;
    switch (f.type) {
    case swf::Filter::Blur:
        // A 100x100 blur with 5-pixel boxes adds 100*5*4 + 100*5*4 = 4000 units to each pass,
        // besides the per-pixel cost.
        perPass = pixels * WorkBudget::kPerBlurPixelPass + h * reach(boxX) * 4 + w * reach(boxY) * 4;
        break;
    case swf::Filter::DropShadow:
    case swf::Filter::Glow:
    case swf::Filter::GradientGlow:
    case swf::Filter::Bevel:
    case swf::Filter::GradientBevel:
        fixed = pixels * WorkBudget::kPerComposedPixel;
        perPass = pixels * WorkBudget::kPerAlphaPixelPass + h * reach(boxX) + w * reach(boxY);
        break;
    case swf::Filter::ColorMatrix:
        fixed = pixels * WorkBudget::kPerMatrixPixel;
        break;
    case swf::Filter::Convolution:
        fixed = pixels * WorkBudget::kPerMatrixPixel * std::uint64_t(std::max<std::size_t>(1, std::min<std::size_t>(f.kernel.size(), 1024)));
        break;
    default:
        // Unknown filter types are skipped without charge.
        return false;  // not drawn: costs nothing
    }
    passes = std::clamp(passes, 0, 15);
    // A filter with no pass cost, or run with zero passes, is drawn whole or dropped.
    if (perPass == 0 || passes == 0) {
        if (m_budget.spend(fixed, WorkBudget::Filters))
            return true;
        m_budget.cut(WorkBudget::FilterDropped);
        return false;
    }
    if (m_budget.spend(fixed + perPass * std::uint64_t(passes), WorkBudget::Filters))
        return true;
    const std::uint64_t left = m_budget.left(WorkBudget::Filters);
    // When the whole filter does not fit, it runs with as many passes as remain: 1000 left, fixed
    // 200 and 300 per pass give 2 passes, and the filter is recorded as reduced.
    const std::uint64_t fits = left > fixed ? (left - fixed) / perPass : 0;
    if (fits == 0) {
        m_budget.cut(WorkBudget::FilterDropped);
        return false;
    }
    passes = int(fits);
    m_budget.spend(fixed + perPass * fits, WorkBudget::Filters);
    m_budget.cut(WorkBudget::FilterReduced);
    return true;
}

void QPainterRenderer::applyFilters(QImage& picture, const std::vector<swf::Filter>& list)
{
    const double s = filterScale();
    auto color = [](const swf::Rgba& c) { return QColor(c.r, c.g, c.b, c.a); };
    for (const swf::Filter& f : list) {
        // Passes may come back lowered by affordFilter, and every filter below uses that count.
        int passes = f.passes;
        if (!affordFilter(f, picture, BoxWidth(f.blurX, s), BoxWidth(f.blurY, s), passes))
            continue;
        switch (f.type) {
        case swf::Filter::Blur:
            filters::BoxBlur(picture, BoxWidth(f.blurX, s), BoxWidth(f.blurY, s), passes);
            break;
        case swf::Filter::DropShadow: {
            filters::DropShadowParams p;
            p.color = color(f.color);
            p.blurX = BoxWidth(f.blurX, s);
            p.blurY = BoxWidth(f.blurY, s);
            p.angleRadians = f.angle;
            p.distance = f.distance * s;
            p.strength = f.strength;
            p.passes = passes;
            p.inner = f.inner;
            p.knockout = f.knockout;
            // With compositeSource off, the shadow is drawn without the object.
            p.hideObject = !f.compositeSource;
            picture = filters::DropShadow(picture, p);
            break;
        }
        case swf::Filter::GradientGlow:
        case swf::Filter::GradientBevel:
            picture = ApplyGradientFilter(picture, f, BoxWidth(f.blurX, s), BoxWidth(f.blurY, s), f.distance * s, passes);
            break;
        case swf::Filter::Convolution:
            ApplyConvolution(picture, f);
            break;
        case swf::Filter::Glow: {
            filters::GlowParams p;
            p.color = color(f.color);
            p.blurX = BoxWidth(f.blurX, s);
            p.blurY = BoxWidth(f.blurY, s);
            p.strength = f.strength;
            p.passes = passes;
            p.inner = f.inner;
            p.knockout = f.knockout;
            picture = filters::Glow(picture, p);
            break;
        }
        case swf::Filter::Bevel: {
            filters::BevelParams p;
            p.shadowColor = color(f.color);
            p.highlightColor = color(f.highlight);
            p.blurX = BoxWidth(f.blurX, s);
            p.blurY = BoxWidth(f.blurY, s);
            p.angleRadians = f.angle;
            p.distance = f.distance * s;
            p.strength = f.strength;
            p.passes = passes;
            p.inner = f.inner;
            p.knockout = f.knockout;
            p.onTop = f.onTop;
            picture = filters::Bevel(picture, p);
            break;
        }
        case swf::Filter::ColorMatrix:
            filters::ApplyColorMatrix(picture, f.matrix);
            break;
        default:
            break;
        }
        // Every filter hands the next one, and composite, a premultiplied picture.
        if (picture.format() != QImage::Format_ARGB32_Premultiplied)
            picture = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
}

// Drawing what was recorded -------------------------------------------------------------

namespace {

// Whole device pixels that cover `r`, kept far inside the range of int.
QRect AlignedOut(const QRectF& r)
{
    // Written as !(x > 0) so NaN sizes also give an empty rectangle.
    if (!(r.width() > 0) || !(r.height() > 0))
        return {};
    const auto clamp = [](double v) { return std::clamp(v, -1e8, 1e8); };
    const int l = int(std::floor(clamp(r.left()))), t = int(std::floor(clamp(r.top())));
    const int rr = int(std::ceil(clamp(r.right()))), b = int(std::ceil(clamp(r.bottom())));
    if (rr <= l || b <= t)
        return {};
    // (1.2,3.7)-(4.5,5.0) gives left 1, top 3, right 5, bottom 5: a 4x2 QRect whose inclusive
    // corner is (4,4).
    return QRect(QPoint(l, t), QPoint(rr - 1, b - 1));
}

std::uint64_t Pixels(const QRect& r)
{
    return r.isEmpty() ? 0 : std::uint64_t(r.width()) * std::uint64_t(r.height());
}

QRectF Union(const QRectF& a, const QRectF& b)
{
    // Empty rectangles are skipped, so an empty item cannot widen the union.
    if (b.isEmpty())
        return a;
    if (a.isEmpty())
        return b;
    return a.united(b);
}

// Blend mode "alpha" takes its parent's pixels away wherever the layer is transparent: its
// picture covers the whole parent.
constexpr int kBlendAlpha = 11;

std::uint64_t Mix(std::uint64_t h, std::uint64_t v)
{
    // Folds one word into a running 64-bit hash through xor, multiplies and shifts; signatures and
    // shape contents are reduced to keys with it.
    std::uint64_t z = h ^ (v + 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

// A number rounded to 1/perUnit, as a signature word; close values give the same word.
std::uint64_t Quantised(double v, double perUnit)
{
    // Every non-finite value maps to the same word; the clamp keeps llround in range. At 256 per
    // unit, 10.001 and 10.0015 both give 2560.
    if (!std::isfinite(v))
        return 0x7ff8000000000000ull;
    return std::uint64_t(std::int64_t(std::llround(std::clamp(v * perUnit, -9e18, 9e18))));
}

std::uint64_t Exact(double v)
{
    std::uint64_t bits = 0;
    // Bit-for-bit, so 0.0 and -0.0 give different words.
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

std::uint64_t Pack(const swf::Rgba& c)
{
    // One byte per channel in the low 32 bits: red lowest, alpha highest.
    return std::uint64_t(c.r) | std::uint64_t(c.g) << 8 | std::uint64_t(c.b) << 16 | std::uint64_t(c.a) << 24;
}

void AddColorTransform(FilterCache::Signature& out, const swf::ColorTransform& cx)
{
    // Multipliers and offsets rounded to 1/4096, so tiny numeric drift keeps the same signature.
    for (double v : {cx.mr, cx.mg, cx.mb, cx.ma, cx.ar, cx.ag, cx.ab, cx.aa})
        out.push_back(Quantised(v, 4096));
}

void AddFilter(FilterCache::Signature& out, const swf::Filter& f)
{
    // Type, passes and flags share one word; the exact blur, angle, distance and strength follow.
    out.push_back(f.type | std::uint64_t(f.passes) << 8 | std::uint64_t(f.inner) << 40 | std::uint64_t(f.knockout) << 41
                  | std::uint64_t(f.compositeSource) << 42 | std::uint64_t(f.onTop) << 43);
    out.push_back(Pack(f.color) | Pack(f.highlight) << 32);
    for (double v : {f.blurX, f.blurY, f.angle, f.distance, f.strength})
        out.push_back(Exact(v));
    // The colour count comes first, so lists of different lengths cannot run into the words that
    // follow.
    out.push_back(f.colors.size());
    for (const swf::Rgba& c : f.colors)
        out.push_back(Pack(c));
    for (std::uint8_t r : f.ratios)
        out.push_back(r);
    for (float m : f.matrix)
        out.push_back(Exact(double(m)));
}

void AddPath(std::uint64_t& h, const QPainterPath& path)
{
    // The element count and fill rule are hashed first, then every point exactly, with its element
    // type in the top two bits of x.
    h = Mix(h, std::uint64_t(path.elementCount()) << 1 | std::uint64_t(path.fillRule() == Qt::WindingFill));
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        h = Mix(h, Exact(e.x) ^ (std::uint64_t(e.type) << 62));
        h = Mix(h, Exact(e.y));
    }
}

}  // namespace

QRectF QPainterRenderer::snapBounds(const std::vector<DrawItem>& items)
{
    // Unlike itemBounds, declared bounds are preferred when valid and no stroke or antialias
    // margin is added. The result is not memoised and only places a cached clip's corner.
    QRectF out;
    for (const DrawItem& item : items) {
        const QTransform device = item.toStage * m_view;
        switch (item.kind) {
        case DrawItem::Shape: {
            const geom::ShapeGeometry& g = item.shape;
            const QRectF& own = g.declaredBoundsTwips.isValid() ? g.declaredBoundsTwips : g.boundsTwips;
            if (!g.empty() && device.isInvertible())
                out = Union(out, device.mapRect(own));
            break;
        }
        case DrawItem::Image:
            if (!item.image.isNull() && device.isInvertible())
                out = Union(out, device.mapRect(QRectF(item.image.rect())));
            break;
        case DrawItem::Group: {
            const DrawGroup& g = *item.group;
            // Filters grow a layer's bounds in order, each from the previous result; filters that
            // draw nothing are passed over.
            QRectF b = snapBounds(g.content);
            // A masked group (a scroll rectangle, say) reaches only as far as its mask.
            if (g.kind == DrawGroup::Mask)
                b = b.intersected(snapBounds(g.mask));
            if (g.kind == DrawGroup::Layer) {
                const double s = filterScale();
                for (const swf::Filter& f : g.filters)
                    if (!b.isEmpty() && FilterDrawsAnything(f, s))
                        b = FilterOutputRect(b, f, s);
            }
            out = Union(out, b);
            break;
        }
        }
    }
    return out;
}

double QPainterRenderer::filterScale() const
{
    // Filter sizes are in stage pixels; pictures are in device pixels.
    return 20.0 * std::sqrt(std::abs(m_view.determinant()));
}

QRectF QPainterRenderer::itemBounds(DrawItem& item)
{
    switch (item.kind) {
    case DrawItem::Shape: {
        const geom::ShapeGeometry& g = item.shape;
        const QTransform device = item.toStage * m_view;
        // A shape with zero width and zero height has no area, but a zero-height horizontal line
        // still counts.
        if (g.empty() || !(g.boundsTwips.width() > 0 || g.boundsTwips.height() > 0) || !device.isInvertible())
            return {};
        // The bounds hold half a stroke; joins and caps may reach further, and strokes that
        // do not scale have their own width.
        double twips = 0, pixels = 2;
        const double stageScale = std::sqrt(std::abs(m_view.determinant()));
        for (const geom::ShapeLayer& l : g.layers) {
            for (const geom::StrokePath& s : l.strokes) {
                // A 40-twip line with round joins reaches 40 * 1.5 / 2 = 30 twips; miter joins
                // reach by the miter limit clamped to 1.5..1000.
                const double reach = s.style.width * (s.style.join == 2 ? std::clamp(s.style.miterLimit, 1.5, 1000.0) : 1.5) / 2;
                // Lines with a kept thickness are measured in device pixels, as they are drawn,
                // plus 2; the others in twips before mapping.
                if (s.style.noHScale || s.style.noVScale)
                    pixels = std::max(pixels, reach * stageScale + 2);
                else
                    twips = std::max(twips, reach);
            }
        }
        return device.mapRect(g.boundsTwips.adjusted(-twips, -twips, twips, twips)).adjusted(-pixels, -pixels, pixels, pixels);
    }
    case DrawItem::Image: {
        const QTransform device = item.toStage * m_view;
        if (item.image.isNull() || !device.isInvertible())
            return {};
        return device.mapRect(QRectF(item.image.rect())).adjusted(-1, -1, 1, 1);
    }
    case DrawItem::Group:
        return groupBounds(*item.group);
    }
    return {};
}

QRectF QPainterRenderer::listBounds(std::vector<DrawItem>& items)
{
    QRectF out;
    for (DrawItem& item : items)
        out = Union(out, itemBounds(item));
    return out;
}

QRectF QPainterRenderer::groupBounds(DrawGroup& g)
{
    // Memoised in the group, since playback asks for a group's bounds from several places.
    if (g.bounds)
        return *g.bounds;
    QRectF b;
    if (g.kind == DrawGroup::Mask) {
        b = listBounds(g.mask).intersected(listBounds(g.content));
    } else if (g.blendMode == kBlendAlpha) {
        // Alpha blend changes the parent everywhere the layer is transparent, so its bounds reach
        // well past the device rectangle.
        b = m_deviceRect.adjusted(-1e6, -1e6, 1e6, 1e6);
    } else {
        b = listBounds(g.content);
        const double s = filterScale();
        for (const swf::Filter& f : g.filters)
            if (!b.isEmpty() && FilterDrawsAnything(f, s))
                b = FilterOutputRect(b, f, s);
    }
    g.bounds = b;
    return b;
}

void QPainterRenderer::playItems(const std::vector<DrawItem>& items, const swf::ColorTransform& outer)
{
    // An identity outer transform is not composed with each item's own.
    const bool plain = outer.isIdentity();
    for (const DrawItem& item : items) {
        switch (item.kind) {
        case DrawItem::Shape:
            paintShape(item.shape, item.toStage, plain ? item.cx : outer.after(item.cx));
            break;
        case DrawItem::Image:
            paintImage(item.image, item.toStage, plain ? item.cx : outer.after(item.cx), item.smooth);
            break;
        case DrawItem::Group:
            playGroup(*item.group, outer);
            break;
        }
    }
}

void QPainterRenderer::playGroup(DrawGroup& group, const swf::ColorTransform& outer)
{
    if (group.kind == DrawGroup::Mask)
        playMask(group, outer);
    else
        playLayer(group, outer);
}

void QPainterRenderer::playMask(DrawGroup& g, const swf::ColorTransform& outer)
{
    // Only where both the mask and its content are can anything show.
    const QRect parentRect = m_stack.back().rect;
    // The mask group's bounds are already the intersection of mask and content, snapped out to
    // whole pixels and clipped to the parent.
    const QRect rect = AlignedOut(groupBounds(g)) & parentRect;
    if (rect.isEmpty())
        return;
    // Too deep, or beyond the frame's work: the mask is not drawn and what it masks shows whole.
    bool refuse = m_stack.size() + 2 > kMaxLayerDepth;
    // Mask picture, content picture and compositing are charged three times the area.
    if (!refuse && !m_budget.spend(3 * WorkBudget::kPerLayerPixel * Pixels(rect), WorkBudget::Layers)) {
        m_budget.cut(WorkBudget::Mask);
        refuse = true;
    }
    if (refuse) {
        // A refused mask draws its content unmasked, with no mask definition drawn.
        playItems(g.content, outer);
        return;
    }
    const QPointF shift = m_stack.back().shift;
    // Both pictures share the parent's shift, so mask and content line up pixel for pixel.
    pushKind(Kind::Mask, rect, shift);
    // The counter makes every fill and line in the definition opaque black.
    ++m_maskDefinitions;
    playItems(g.mask, outer);
    --m_maskDefinitions;
    // The mask painter is ended before the content layer is pushed, so its pixels are complete
    // when used as the mask.
    m_stack.back().painter->end();
    pushKind(Kind::Masked, rect, shift);
    playItems(g.content, outer);

    // Content sits above the mask on the stack, so it is popped first.
    Layer content = std::move(m_stack.back());
    m_stack.pop_back();
    Layer mask = std::move(m_stack.back());
    m_stack.pop_back();
    QPainter& p = *content.painter;
    p.resetTransform();
    // DestinationIn keeps content only where the mask has alpha, and scales it by that alpha.
    p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    p.drawImage(0, 0, *mask.image);
    p.end();
    QPainter& parent = top();
    parent.save();
    parent.resetTransform();
    parent.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // The masked picture lands at its offset inside the parent's image; both pictures then return
    // to the pool.
    parent.drawImage(rect.topLeft() - parentRect.topLeft(), *content.image);
    parent.restore();
    m_cache.giveLayer(std::move(*content.image));
    m_cache.giveLayer(std::move(*mask.image));
}

void QPainterRenderer::playLayer(DrawGroup& g, const swf::ColorTransform& outer)
{
    const QRect parentRect = m_stack.back().rect;
    const double s = filterScale();
    std::vector<swf::Filter> active;
    double spread = 0;
    // Filters that draw nothing are dropped; the others' spreads are summed to bound how far
    // content outside the view can reach into it.
    for (const swf::Filter& f : g.filters) {
        if (FilterDrawsAnything(f, s)) {
            active.push_back(f);
            spread += FilterSpread(f, s);
        }
    }
    // A bitmap-cached clip's colour transform tints its finished picture; other layers fade
    // their picture by their own alpha and pass the rest on to what they hold.
    const bool cached = g.info.bitmapCached;
    // For a cached clip, outer colour and its own tint go onto the finished picture and its
    // content is drawn untinted. For other layers the own tint goes onto the picture and outer
    // passes on to the content.
    const swf::ColorTransform tint = cached ? outer.after(g.info.cx) : g.info.cx;
    const swf::ColorTransform inner = cached ? swf::ColorTransform{} : outer;

    // A cached clip drawn afresh lands on whole pixels: its bounds' corner is rounded, as the
    // reference player places cached pictures.
    QPointF snapAt, snap;
    if (cached) {
        const QRectF own = snapBounds(g.content);
        if (!own.isEmpty() && std::abs(own.left()) < 1e7 && std::abs(own.top()) < 1e7) {
            // Rounded where the picture would be without the aliased drawing's tie-break.
            const double tieBreak = m_quality == Quality::Low ? 1.0 / 64 : 0.0;
            snapAt = own.topLeft() + QPointF(tieBreak, tieBreak);
            // A corner at (10.3, 4.7) gives snap (-0.3, +0.3), moving the corner to (10, 5).
            snap = QPointF(std::round(snapAt.x()), std::round(snapAt.y())) - snapAt;
        }
    }
    // The picture covers what the content and its filters reach, but only as far beyond the
    // visible part as the filters can carry anything into it.
    const QRect full = AlignedOut(groupBounds(g).translated(snap));
    const QRect visible = full & parentRect;
    if (visible.isEmpty())
        return;
    // A small cached picture is drawn whole even where it is out of view, so that it can be
    // reused as it moves in.
    int margin = int(std::ceil(std::min(spread, kMaxFilterSpread)));
    // A cached picture no larger than a quarter of the parent is drawn whole, out-of-view parts
    // included.
    const bool whole = cached && Pixels(full) <= Pixels(parentRect) / 4;
    const auto around = [&] { return full & parentRect.adjusted(-margin, -margin, margin, margin); };
    // The margin halves, for example 64, then 32, then 16, until the picture around the view fits
    // kMaxBufferPixels.
    while (!whole && margin > 0 && Pixels(around()) > std::uint64_t(kMaxBufferPixels))
        margin /= 2;  // a huge blur over a huge picture reaches less far beyond the view
    // Alpha blending needs a picture over the whole parent.
    const QRect rect = g.blendMode == kBlendAlpha ? parentRect : whole ? full : around();
    // The part of the picture that is correct: all of it when it covers its full bounds, otherwise
    // only the visible part.
    const QRect valid = rect == full ? full : visible;

    FilterCache& pictures = m_cache.clipPictures();
    FilterCache::Signature signature;
    std::uint64_t hash = 0;
    QPointF anchor;
    if (cached) {
        // The anchor is where the clip's origin lands in device pixels. Item offsets are signed
        // relative to it, so a clip that only moves keeps its signature.
        anchor = (g.info.toStage * m_view).map(QPointF(0, 0));
        // The supersampling factor, quality and the view's exact scale and rotation are part of
        // the signature, so a picture is reused only at the same scale and quality.
        signature.push_back(std::uint64_t(m_factor) << 8 | std::uint64_t(m_quality));
        for (double v : {m_view.m11(), m_view.m12(), m_view.m21(), m_view.m22()})
            signature.push_back(Exact(v));
        signGroup(g, anchor, signature, true);
        hash = 0x6a09e667f3bcc908ull;
        for (std::uint64_t w : signature)
            hash = Mix(hash, w);
        if (const FilterCache::Entry* e = pictures.find(hash, signature)) {
            // Moved only: the same picture at whole pixels, as the reference player places
            // cached clips.
            const QPointF d = anchor - e->anchor;
            if (std::abs(d.x()) < 1e7 && std::abs(d.y()) < 1e7) {
                const QPointF was = e->snapAt, now = e->snapAt + d;
                // The shift is the difference between the rounded corner positions, matching a
                // fresh draw's snapping: was 10.3 moved by 0.4 is 10.7, which rounds to 11, so the
                // shift is 1.
                const QPoint shift(int(std::round(now.x()) - std::round(was.x())), int(std::round(now.y()) - std::round(was.y())));
                // Reuse needs the stored valid area, after the shift, to cover everything visible
                // now, and the budget to pay for compositing it; otherwise the clip is drawn
                // afresh.
                if (e->valid.translated(shift).contains(visible)
                    && m_budget.spend(WorkBudget::kPerLayerPixel * Pixels(visible), WorkBudget::Layers)) {
                    composite(e->picture, e->rect.topLeft() + shift, g.blendMode, tint);
                    return;
                }
            }
        }
    }

    // Too deep, or beyond the frame's work: the content is drawn straight into the parent,
    // without filters or blend.
    bool refuse = m_stack.size() + 1 > kMaxLayerDepth || Pixels(rect) > std::uint64_t(kMaxBufferPixels);
    if (!refuse && !m_budget.spend(WorkBudget::kPerLayerPixel * Pixels(rect), WorkBudget::Layers))
        refuse = true;
    if (refuse) {
        m_budget.cut(WorkBudget::Layer);
        // Refused layers draw their content straight into the parent with the combined tint;
        // filters, blend and background are skipped.
        playItems(g.content, cached ? tint : outer.after(g.info.cx));
        return;
    }
    // A cut count that changes while the content is drawn marks the picture as drawn in part.
    const int cutsBefore = m_budget.allCuts();
    // The snap is added to the shift, so the content is drawn moved by it and its corner lands on
    // whole pixels.
    pushKind(Kind::Group, rect, m_stack.back().shift + snap);
    if (g.info.background) {
        // The clip's bounds, filled under its content.
        const QRectF area = listBounds(g.content).adjusted(2, 2, -2, -2);
        if (!area.isEmpty()) {
            QPainter& p = top();
            p.resetTransform();
            const swf::Rgba c = *g.info.background;
            p.fillRect(area.translated(snap - QPointF(rect.topLeft())), QColor(c.r, c.g, c.b));
        }
    }
    playItems(g.content, inner);
    Layer layer = std::move(m_stack.back());
    m_stack.pop_back();
    layer.painter->end();
    QImage picture = std::move(*layer.image);
    applyFilters(picture, active);
    composite(picture, rect.topLeft(), g.blendMode, tint);
    // A picture drawn in part (the frame's work ran out) is not kept for later frames.
    if (cached && m_budget.allCuts() == cutsBefore) {
        FilterCache::Entry e;
        e.hash = hash;
        e.signature = std::move(signature);
        e.picture = std::move(picture);
        e.rect = rect;
        e.anchor = anchor;
        e.snapAt = snapAt;
        e.valid = valid;
        pictures.store(std::move(e));
    } else {
        m_cache.giveLayer(std::move(picture));
    }
}

void QPainterRenderer::composite(const QImage& picture, QPoint at, int blendMode, const swf::ColorTransform& cx)
{
    if (picture.isNull())
        return;
    QImage pic = picture;
    double opacity = 1;
    const bool perPixel = blendMode == 9 || blendMode == 10;
    if (!cx.isIdentity()) {
        // A transform that only multiplies alpha by a value in 0..1 is drawn with painter opacity
        // instead of a recoloured copy. Per-pixel, alpha and erase blends always use the copy.
        const bool alphaOnly = cx.mr == 1 && cx.mg == 1 && cx.mb == 1 && cx.ar == 0 && cx.ag == 0 && cx.ab == 0 && cx.aa == 0
                               && cx.ma >= 0 && cx.ma <= 1;
        if (alphaOnly && !perPixel && blendMode != kBlendAlpha && blendMode != 12)
            opacity = cx.ma;
        else
            pic = ApplyColorTransform(picture, cx);
    }
    // Where the picture lands inside the parent's image.
    const QPoint local = at - m_stack.back().rect.topLeft();
    if (perPixel) {
        // Per-pixel blends straight into the parent's pixels; flush its painter first.
        QPainter& parent = top();
        QPaintDevice* device = parent.device();
        // Ending the painter flushes its drawing into the image before the blend functions write
        // the pixels directly. Every layer painter draws on a QImage, so the cast holds.
        parent.end();
        QImage& dst = *static_cast<QImage*>(device);
        if (blendMode == 9)
            filters::BlendSubtract(dst, pic, local);
        else
            filters::BlendInvert(dst, pic, local);
        // begin() restarts the painter with default state, so its hints and pen are set up again.
        parent.begin(device);
        setupPainter(parent);
        return;
    }
    if ((blendMode == 11 || blendMode == 12) && !insideGroup()) {
        // Alpha and erase work on the nearest enclosing layer; with none they draw as normal.
        blendMode = 1;
    }
    // Opacity 0 draws nothing.
    if (opacity <= 0)
        return;
    QPainter& parent = top();
    parent.save();
    parent.resetTransform();
    QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver;
    // Codes not listed here, 0 to 2 among them, draw with SourceOver.
    switch (blendMode) {
    case 3: mode = QPainter::CompositionMode_Multiply; break;
    case 4: mode = QPainter::CompositionMode_Screen; break;
    case 5: mode = QPainter::CompositionMode_Lighten; break;
    case 6: mode = QPainter::CompositionMode_Darken; break;
    case 7: mode = QPainter::CompositionMode_Difference; break;
    case 8: mode = QPainter::CompositionMode_Plus; break;
    case 11: mode = QPainter::CompositionMode_DestinationIn; break;
    case 12: mode = QPainter::CompositionMode_DestinationOut; break;
    case 13: mode = QPainter::CompositionMode_Overlay; break;
    case 14: mode = QPainter::CompositionMode_HardLight; break;
    default: break;
    }
    parent.setCompositionMode(mode);
    parent.setOpacity(opacity);
    parent.drawImage(local, pic);
    parent.restore();
}

// Signatures ----------------------------------------------------------------------------

void QPainterRenderer::signGroup(const DrawGroup& g, QPointF anchor, FilterCache::Signature& out, bool root)
{
    if (g.kind == DrawGroup::Mask) {
        // Fixed marker words bracket the mask list, the content list and the group's end, so items
        // cannot move from one list to the other without changing the signature.
        out.push_back(0x4d41534b);
        sign(g.mask, anchor, out);
        out.push_back(0x4d41534c);
        sign(g.content, anchor, out);
        out.push_back(0x4d41534d);
        return;
    }
    out.push_back(0x4c415952);
    // Blend mode, the cached flag and the background colour, when present, share one word.
    out.push_back(std::uint64_t(g.blendMode) | std::uint64_t(g.info.bitmapCached) << 8
                  | std::uint64_t(g.info.background.has_value()) << 9
                  | (g.info.background ? Pack(*g.info.background) << 16 : 0));
    // The clip's own tint is applied to its finished picture: moving its alpha keeps the picture.
    if (!root)
        AddColorTransform(out, g.info.cx);
    // The filter count comes first, so filter lists of different lengths cannot run into the
    // content words.
    out.push_back(g.filters.size());
    for (const swf::Filter& f : g.filters)
        AddFilter(out, f);
    sign(g.content, anchor, out);
    out.push_back(0x4c415953);
}

void QPainterRenderer::sign(const std::vector<DrawItem>& items, QPointF anchor, FilterCache::Signature& out)
{
    const auto addTransform = [&](const QTransform& toStage) {
        const QTransform d = toStage * m_view;
        // Scale and rotation are rounded to 2^-24, and the offset from the anchor to 1/256 pixel.
        for (double v : {d.m11(), d.m12(), d.m21(), d.m22()})
            out.push_back(Quantised(v, 16777216.0));
        out.push_back(Quantised(d.dx() - anchor.x(), 256.0));
        out.push_back(Quantised(d.dy() - anchor.y(), 256.0));
    };
    for (const DrawItem& item : items) {
        switch (item.kind) {
        case DrawItem::Shape:
            out.push_back(1);
            out.push_back(shapeKey(item.shape));
            addTransform(item.toStage);
            AddColorTransform(out, item.cx);
            break;
        case DrawItem::Image:
            out.push_back(2 | std::uint64_t(item.smooth) << 8);
            out.push_back(std::uint64_t(item.image.cacheKey()));
            addTransform(item.toStage);
            AddColorTransform(out, item.cx);
            break;
        case DrawItem::Group: {
            const DrawGroup& g = *item.group;
            out.push_back(3);
            QPointF at = anchor;
            if (g.kind == DrawGroup::Layer) {
                // A nested layer records its own anchor's offset from the enclosing one, then
                // signs its content relative to its own anchor.
                at = (g.info.toStage * m_view).map(QPointF(0, 0));
                out.push_back(Quantised(at.x() - anchor.x(), 256.0));
                out.push_back(Quantised(at.y() - anchor.y(), 256.0));
            }
            signGroup(g, at, out, false);
            break;
        }
        }
    }
}

std::uint64_t QPainterRenderer::shapeKey(const geom::ShapeGeometry& shape)
{
    // Built once: its id. Edited by script: what it holds, every time.
    std::uint64_t h = shape.id ? Mix(0x736861706531ull, shape.id) : 0x736861706530ull;
    const auto style = [&](const swf::FillStyle& f) {
        if (shape.id == 0) {
            h = Mix(h, f.type | Pack(f.color) << 8 | std::uint64_t(f.bitmapId) << 40);
            for (double v : {f.matrix.a, f.matrix.b, f.matrix.c, f.matrix.d, f.matrix.tx, f.matrix.ty, f.gradient.focal})
                h = Mix(h, Exact(v));
            h = Mix(h, std::uint64_t(f.gradient.spread) | std::uint64_t(f.gradient.interpolation) << 8);
            for (const swf::GradientStop& s : f.gradient.stops)
                h = Mix(h, s.ratio | Pack(s.color) << 8);
        }
        // Bitmaps may be decoded later, or changed by script: their pictures count.
        if (swf::IsBitmap(f.type))
            h = Mix(h, std::uint64_t(f.image ? f.image->cacheKey()
                                             : m_cache.bitmap(f.bitmapId, &m_budget, shape.bitmapLibrary).image.cacheKey()));
    };
    for (const geom::ShapeLayer& l : shape.layers) {
        for (const geom::FillPath& f : l.fills) {
            style(f.style);
            if (shape.id == 0)
                AddPath(h, f.path);
        }
        for (const geom::StrokePath& s : l.strokes) {
            if (s.style.hasFill)
                style(s.style.fill);
            if (shape.id == 0) {
                const swf::LineStyle& ls = s.style;
                h = Mix(h, ls.width | Pack(ls.color) << 16);
                h = Mix(h, std::uint64_t(ls.startCap) | std::uint64_t(ls.endCap) << 4 | std::uint64_t(ls.join) << 8
                               | std::uint64_t(ls.hasFill) << 12 | std::uint64_t(ls.noHScale) << 13
                               | std::uint64_t(ls.noVScale) << 14 | std::uint64_t(ls.noClose) << 15);
                h = Mix(h, Exact(ls.miterLimit));
                AddPath(h, s.path);
            }
        }
    }
    return h;
}

namespace {
// Opaque black ink for clip boxes recorded as masks, where only coverage counts.
const swf::Rgba kClipInk{0, 0, 0, 255};
}  // namespace

void QPainterRenderer::pushClip(const QRectF& twips, const QTransform& toStage)
{
    // Every push adds exactly one entry to m_clips, so popClip stays balanced: null outside a
    // frame, the m_recordedClip marker for a recorded mask, or the painter whose state was saved.
    if (m_stack.empty()) {
        m_clips.push_back(nullptr);
        return;
    }
    if (!m_open.empty()) {
        // Inside a recorded group nothing is drawn yet: the box becomes a mask like any other.
        pushMask();
        // The box is drawn as the mask's definition, and activateMask sends later draws to its
        // content.
        RenderSink::drawTextBox(twips, toStage, {}, &kClipInk, nullptr);
        activateMask();
        m_clips.push_back(&m_recordedClip);
        return;
    }
    QPainter& p = top();
    p.save();
    p.setTransform(toStage * m_view);
    // The clip rectangle is in twips under the clip's transform, intersected with any clip already
    // set.
    p.setClipRect(twips, Qt::IntersectClip);
    m_clips.push_back(&p);
}

void QPainterRenderer::popClip()
{
    if (m_clips.empty())
        return;
    QPainter* p = m_clips.back();
    m_clips.pop_back();
    // A recorded clip closes its mask, which plays the recording once it is the outermost group.
    if (p == &m_recordedClip) {
        popMask();
        return;
    }
    // The painter may have ended with its layer; only a live one restores.
    for (const Layer& l : m_stack)
        if (l.painter.get() == p && p->isActive()) {
            p->restore();
            break;
        }
}

void QPainterRenderer::drawTextBox(const QRectF& twips, const QTransform& toStage, const swf::ColorTransform& cx,
                                   const swf::Rgba* fill, const swf::Rgba* border, double borderStagePixels)
{
    if (m_stack.empty())
        return;
    const QTransform device = toStage * m_view;
    // Turned or skewed boxes, and boxes inside a group still being recorded, are shapes like any other.
    if (device.type() > QTransform::TxScale || !device.isInvertible() || !m_open.empty()) {
        RenderSink::drawTextBox(twips, toStage, cx, fill, border, borderStagePixels);
        return;
    }
    if (culled(twips, device))
        return;
    if (!m_budget.spend(WorkBudget::kPerDraw + pixelsOnPicture(twips, device))) {
        m_budget.cut(WorkBudget::Shape);
        return;
    }
    // The box snaps to whole pixels; its border is one pixel wide at any scale.
    const QRectF d = device.mapRect(twips);
    // The background covers the box's pixels; the border is a hairline on its edges, which
    // takes the pixel after each edge: one more than the box on the right and at the bottom.
    const int L = int(std::lround(d.left())), T = int(std::lround(d.top()));
    const int R = int(std::lround(d.right())), B = int(std::lround(d.bottom()));
    QPainter& p = top();
    p.save();
    p.resetTransform();
    p.setRenderHint(QPainter::Antialiasing, false);
    auto color = [&](const swf::Rgba& c) {
        const swf::Rgba t = m_maskDefinitions > 0 ? swf::Rgba{0, 0, 0, 255} : cx.apply(c);
        return QColor(t.r, t.g, t.b, t.a);
    };
    if (fill && R > L && B > T)
        p.fillRect(QRect(L, T, R - L, B - T), color(*fill));
    if (border) {
        const QColor c = color(*border);
        if (borderStagePixels > 0) {
            // A wide border lies inside the box.
            const double stageScale = std::sqrt(std::abs(m_view.determinant())) * 20;
            // Border width is stage pixels times device pixels per stage pixel, clamped to
            // 1..1000; 2 stage pixels at 1 device pixel each give 2.
            const int w = std::clamp(int(std::lround(borderStagePixels * stageScale)), 1, 1000);
            const QRect r(L, T, R - L, B - T);
            // A box no wider or taller than two borders is filled solid with the border colour.
            if (r.width() <= 2 * w || r.height() <= 2 * w) {
                if (r.isValid())
                    p.fillRect(r, c);
            } else {
                p.fillRect(QRect(r.left(), r.top(), r.width(), w), c);
                p.fillRect(QRect(r.left(), r.bottom() - w + 1, r.width(), w), c);
                p.fillRect(QRect(r.left(), r.top() + w, w, r.height() - 2 * w), c);
                p.fillRect(QRect(r.right() - w + 1, r.top() + w, w, r.height() - 2 * w), c);
            }
        } else if (R >= L && B >= T) {
            // Hairline edges include R and B, so with L = 10 and R = 20 the top edge covers 11
            // pixels.
            p.fillRect(QRect(L, T, R - L + 1, 1), c);
            p.fillRect(QRect(L, B, R - L + 1, 1), c);
            p.fillRect(QRect(L, T, 1, B - T + 1), c);
            p.fillRect(QRect(R, T, 1, B - T + 1), c);
        }
    }
    p.restore();
}

}  // namespace flash::render
