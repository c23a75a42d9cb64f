#include "flash/render/QPainterRenderer.h"

#include <QLinearGradient>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>

#include "flash/render/GradientRamp.h"
#include "flash/render/StrokeOutline.h"
#include "flash/render/filters/Filters.h"

namespace flash::render {

namespace {

QColor ToQColor(const swf::Rgba& c) { return QColor(c.r, c.g, c.b, c.a); }

Qt::PenCapStyle Cap(int c) { return c == 1 ? Qt::FlatCap : c == 2 ? Qt::SquareCap : Qt::RoundCap; }
// The reference player blurs with a box of a whole, odd number of pixels no wider than the
// blur less one: a 2-pixel blur leaves the picture sharp, a 4-pixel one averages 3 pixels.
double BoxWidth(double devicePixels)
{
    if (!(devicePixels > 1.0))  // also false for NaN
        return 0;
    return 2 * std::floor((std::min(devicePixels, 1e6) - 1) / 2) + 1;
}

Qt::PenJoinStyle Join(int j) { return j == 1 ? Qt::BevelJoin : j == 2 ? Qt::SvgMiterJoin : Qt::RoundJoin; }

}  // namespace

int QPainterRenderer::Supersampling(Quality q)
{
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
    const qint64 pixels = std::max<qint64>(1, qint64(target.width()) * target.height());
    while (m_factor > 1 && pixels * m_factor * m_factor > kMaxBufferPixels)
        --m_factor;
    const double w = std::max(1.0, stageTwips.width()), h = std::max(1.0, stageTwips.height());
    const double devW = double(target.width()) * m_factor, devH = double(target.height()) * m_factor;
    const double s = std::min(devW / w, devH / h);
    m_view = QTransform::fromTranslate(-stageTwips.x(), -stageTwips.y()) * QTransform::fromScale(s, s) *
             QTransform::fromTranslate((devW - w * s) / 2, (devH - h * s) / 2);
    if (quality == Quality::Low) {
        // Aliased drawing covers a pixel whose centre lies on a left or top edge and leaves it
        // on a right or bottom edge, as the reference player does; QPainter decides such ties
        // the other way, so move everything a hair up and left. A one-pixel line centred on a
        // pixel boundary then lands on the same column as there.
        m_view *= QTransform::fromTranslate(-1.0 / 64, -1.0 / 64);
    }
    m_deviceRect = QRectF(0, 0, devW, devH);
}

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
    p.setRenderHint(QPainter::Antialiasing, aa);
    p.setPen(Qt::NoPen);
}

void QPainterRenderer::begin(const QColor& background)
{
    if (m_factor > 1) {
        m_buffer = m_cache.takeLayer(m_target.size() * m_factor);
        m_buffer.fill(background);
        m_stack.push_back(Layer{Kind::Base, nullptr, std::make_unique<QPainter>(&m_buffer)});
    } else {
        if (m_target.format() != QImage::Format_ARGB32_Premultiplied)
            m_target = m_target.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        m_target.fill(background);
        m_stack.push_back(Layer{Kind::Base, nullptr, std::make_unique<QPainter>(&m_target)});
    }
    setupPainter(top());
}

void QPainterRenderer::beginOver()
{
    m_factor = 1;
    m_deviceRect = QRectF(0, 0, m_target.width(), m_target.height());
    const double w = std::max(1.0, m_stageTwips.width()), h = std::max(1.0, m_stageTwips.height());
    const double s = std::min(m_target.width() / w, m_target.height() / h);
    m_view = QTransform::fromTranslate(-m_stageTwips.x(), -m_stageTwips.y()) * QTransform::fromScale(s, s);
    if (m_quality == Quality::Low)
        m_view *= QTransform::fromTranslate(-1.0 / 64, -1.0 / 64);
    if (m_target.format() != QImage::Format_ARGB32_Premultiplied)
        m_target = m_target.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    m_stack.push_back(Layer{Kind::Base, nullptr, std::make_unique<QPainter>(&m_target)});
    setupPainter(top());
}

void QPainterRenderer::end()
{
    // Unbalanced pushes (never from the player, but be safe) fold into their parents.
    while (m_stack.size() > 1) {
        Layer l = std::move(m_stack.back());
        m_stack.pop_back();
        l.painter->end();
        m_cache.giveLayer(std::move(*l.image));
    }
    m_refused.clear();
    if (m_budget.anyCut()) {
        qWarning("Frame drawn in part: its drawing work (%llu of %llu units) ran out: %s",
            static_cast<unsigned long long>(m_budget.used()), static_cast<unsigned long long>(m_budget.limit()),
            qPrintable(m_budget.summary()));
    }
    if (m_stack.empty())
        return;
    m_stack.back().painter->end();
    m_stack.clear();
    if (m_factor > 1) {
        QImage reduced = m_buffer.scaled(m_target.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        m_target = reduced.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        m_cache.giveLayer(std::move(m_buffer));
    }
}

bool QPainterRenderer::culled(const QRectF& twips, const QTransform& device) const
{
    if (twips.isNull())
        return false;
    return !device.mapRect(twips).adjusted(-2, -2, 2, 2).intersects(m_deviceRect);
}

std::uint64_t QPainterRenderer::pixelsOnPicture(const QRectF& twips, const QTransform& device) const
{
    const QRectF r = device.mapRect(twips).adjusted(-1, -1, 1, 1) & m_deviceRect;
    if (r.isEmpty())
        return 0;
    return std::uint64_t(std::ceil(r.width())) * std::uint64_t(std::ceil(r.height()));
}

std::uint64_t QPainterRenderer::layerPixels() const
{
    const QSize s = m_factor > 1 ? m_buffer.size() : m_target.size();
    return std::uint64_t(std::max(0, s.width())) * std::uint64_t(std::max(0, s.height()));
}

bool QPainterRenderer::makeBrush(const swf::FillStyle& style, const swf::ColorTransform& cx, QBrush& brush, bool& smooth,
                                 const QRectF& area)
{
    smooth = false;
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
        if (g.stops.size() == 1 || std::abs(det) < 1e-12) {
            // A gradient with one colour, or squeezed to nothing, shows its last colour.
            const swf::Rgba c = cx.apply(g.stops.back().color);
            if (c.a == 0)
                return false;
            brush = QBrush(ToQColor(c));
            return true;
        }
        const QGradientStops stops = GradientRamp(g, cx);
        QGradient qg;
        if (style.type == swf::FillLinear) {
            qg = QLinearGradient(-16384, 0, 16384, 0);
        } else {
            qg = QRadialGradient(QPointF(0, 0), 16384, QPointF(g.focal * 16384, 0));
        }
        qg.setStops(stops);
        qg.setSpread(g.spread == 1 ? QGradient::ReflectSpread : g.spread == 2 ? QGradient::RepeatSpread : QGradient::PadSpread);
        qg.setInterpolationMode(QGradient::ComponentInterpolation);  // straight RGBA, as the reference player blends
        brush = QBrush(qg);
        brush.setTransform(m.toQt());
        return true;
    }
    if (swf::IsBitmap(style.type)) {
        const PaintCache::Bitmap bitmap =
            style.image ? PaintCache::Bitmap{*style.image, style.image->size()} : m_cache.bitmap(style.bitmapId, &m_budget);
        QImage img = bitmap.image;
        if (img.isNull() || bitmap.size.isEmpty())
            return false;
        const swf::Matrix& m = style.matrix;
        if (std::abs(m.a * m.d - m.b * m.c) < 1e-12)
            return false;
        if (!maskOnly && !cx.isIdentity()) {
            img = m_cache.recoloured(style.bitmapId, img, cx, &m_budget);
            if (img.isNull())
                return false;
        }
        QTransform t = m.toQt();
        if (img.size() != bitmap.size) {
            // A huge bitmap kept smaller: its picture still covers the bitmap's own size.
            t = QTransform::fromScale(double(bitmap.size.width()) / img.width(), double(bitmap.size.height()) / img.height()) * t;
        }
        if (!style.repeating() && area.isValid()) {
            // A clipped fill repeats its edge pixels beyond the picture; a texture brush would
            // tile it instead, so give the brush a copy whose edges reach past the area drawn.
            const QRectF inBitmap = t.inverted().mapRect(area);
            auto pad = [](double beyond) { return std::clamp(int(std::ceil(beyond)) + 1, 1, 2048); };
            const int l = pad(-inBitmap.left()), tp = pad(-inBitmap.top());
            const int r = pad(inBitmap.right() - img.width()), b = pad(inBitmap.bottom() - img.height());
            const QImage wide = m_cache.padded(img, l, tp, r, b, &m_budget);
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
    if (shape.empty() || m_stack.empty())
        return;
    const QTransform device = toStage * m_view;
    if (!device.isInvertible() || culled(shape.boundsTwips, device))
        return;
    if (m_discarding > 0)
        return;
    // Gradients and bitmaps cost more per pixel than plain colour.
    std::uint64_t perPixel = 1;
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
    if (m_elementsDrawn > kMaxElementsPerPicture || !m_budget.spend(cost)) {
        m_budget.cut(WorkBudget::Shape);
        return;
    }
    m_elementsDrawn += shape.elements;
    QPainter& p = top();
    p.setTransform(device);
    const double scale = std::sqrt(std::abs(device.determinant()));
    const double stageScale = std::sqrt(std::abs(m_view.determinant()));
    for (const geom::ShapeLayer& layer : shape.layers) {
        for (const geom::FillPath& f : layer.fills) {
            QBrush brush;
            bool smooth = false;
            if (!makeBrush(f.style, cx, brush, smooth, f.path.controlPointRect()))
                continue;
            p.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
            p.fillPath(f.path, brush);
        }
        for (const geom::StrokePath& s : layer.strokes) {
            QBrush brush;
            bool smooth = false;
            if (s.style.hasFill) {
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
            const double devWidth = s.style.width * scale;
            if (s.style.noHScale || s.style.noVScale) {
                pen.setCosmetic(true);
                pen.setWidthF(std::max(1.0, s.style.width * stageScale));
            } else if (devWidth < 1.0) {
                // Hairlines: the reference player never draws a line thinner than a pixel.
                pen.setCosmetic(true);
                pen.setWidthF(1.0);
            }
            p.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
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
    if (image.isNull() || m_stack.empty() || m_discarding > 0)
        return;
    const QTransform device = toStage * m_view;
    if (!device.isInvertible() || culled(QRectF(image.rect()), device))
        return;
    const std::uint64_t pixels = std::uint64_t(image.width()) * std::uint64_t(image.height());
    const std::uint64_t cost = WorkBudget::kPerDraw + pixelsOnPicture(QRectF(image.rect()), device)
        + (cx.isIdentity() ? 0 : pixels * WorkBudget::kPerCopiedPixel);
    if (!m_budget.spend(cost)) {
        m_budget.cut(WorkBudget::Image);
        return;
    }
    QPainter& p = top();
    p.setTransform(device);
    p.setRenderHint(QPainter::SmoothPixmapTransform, smooth && m_quality != Quality::Low);
    p.drawImage(QPointF(0, 0), cx.isIdentity() ? image : ApplyColorTransform(image, cx));
}

void QPainterRenderer::pushKind(Kind k)
{
    Layer l{k, std::make_unique<QImage>(m_cache.takeLayer(m_factor > 1 ? m_buffer.size() : m_target.size())), nullptr};
    l.painter = std::make_unique<QPainter>(l.image.get());
    setupPainter(*l.painter);
    m_stack.push_back(std::move(l));
}

void QPainterRenderer::pushMask()
{
    // Too deep, or beyond the frame's work: the mask is not drawn and what it masks shows whole.
    bool refuse = m_stack.size() + 2 > kMaxLayerDepth;
    if (!refuse && !m_budget.spend(3 * WorkBudget::kPerLayerPixel * layerPixels(), WorkBudget::Layers)) {
        m_budget.cut(WorkBudget::Mask);
        refuse = true;
    }
    m_refused.push_back(refuse);
    if (refuse) {
        ++m_discarding;
        return;
    }
    pushKind(Kind::Mask);
    ++m_maskDefinitions;
}

void QPainterRenderer::activateMask()
{
    if (m_refused.empty())
        return;
    if (m_refused.back()) {
        if (m_discarding > 0)
            --m_discarding;
        return;
    }
    if (m_stack.empty() || m_stack.back().kind != Kind::Mask)
        return;
    --m_maskDefinitions;
    m_stack.back().painter->end();
    pushKind(Kind::Masked);
}

void QPainterRenderer::popMask()
{
    if (m_refused.empty())
        return;
    const bool refused = m_refused.back();
    m_refused.pop_back();
    if (refused || m_stack.size() < 3 || m_stack.back().kind != Kind::Masked)
        return;
    Layer content = std::move(m_stack.back());
    m_stack.pop_back();
    Layer mask = std::move(m_stack.back());
    m_stack.pop_back();
    QPainter& p = *content.painter;
    p.resetTransform();
    p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    p.drawImage(0, 0, *mask.image);
    p.end();
    QPainter& parent = top();
    parent.save();
    parent.resetTransform();
    parent.setCompositionMode(QPainter::CompositionMode_SourceOver);
    parent.drawImage(0, 0, *content.image);
    parent.restore();
    m_cache.giveLayer(std::move(*content.image));
    m_cache.giveLayer(std::move(*mask.image));
}

void QPainterRenderer::pushLayer()
{
    // Refused layers draw their content straight into the parent, without filters or blend.
    bool refuse = m_stack.size() + 1 > kMaxLayerDepth;
    if (!refuse && !m_budget.spend(WorkBudget::kPerLayerPixel * layerPixels(), WorkBudget::Layers)) {
        m_budget.cut(WorkBudget::Layer);
        refuse = true;
    }
    m_refused.push_back(refuse);
    if (!refuse)
        pushKind(Kind::Group);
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
        perPass = pixels * WorkBudget::kPerBlurPixelPass + h * reach(boxX) * 4 + w * reach(boxY) * 4;
        break;
    case swf::Filter::DropShadow:
    case swf::Filter::Glow:
    case swf::Filter::GradientGlow:
    case swf::Filter::Bevel:
        fixed = pixels * WorkBudget::kPerComposedPixel;
        perPass = pixels * WorkBudget::kPerAlphaPixelPass + h * reach(boxX) + w * reach(boxY);
        break;
    case swf::Filter::ColorMatrix:
        fixed = pixels * WorkBudget::kPerMatrixPixel;
        break;
    default:
        return false;  // not drawn: costs nothing
    }
    passes = std::clamp(passes, 0, 15);
    if (perPass == 0 || passes == 0) {
        if (m_budget.spend(fixed, WorkBudget::Filters))
            return true;
        m_budget.cut(WorkBudget::FilterDropped);
        return false;
    }
    if (m_budget.spend(fixed + perPass * std::uint64_t(passes), WorkBudget::Filters))
        return true;
    const std::uint64_t left = m_budget.left(WorkBudget::Filters);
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
    // Filter sizes are in stage pixels; the picture is in device pixels.
    const double s = 20.0 * std::sqrt(std::abs(m_view.determinant()));
    auto color = [](const swf::Rgba& c) { return QColor(c.r, c.g, c.b, c.a); };
    for (const swf::Filter& f : list) {
        int passes = f.passes;
        if (!affordFilter(f, picture, BoxWidth(f.blurX * s), BoxWidth(f.blurY * s), passes))
            continue;
        switch (f.type) {
        case swf::Filter::Blur:
            filters::BoxBlur(picture, BoxWidth(f.blurX * s), BoxWidth(f.blurY * s), passes);
            break;
        case swf::Filter::DropShadow: {
            filters::DropShadowParams p;
            p.color = color(f.color);
            p.blurX = BoxWidth(f.blurX * s);
            p.blurY = BoxWidth(f.blurY * s);
            p.angleRadians = f.angle;
            p.distance = f.distance * s;
            p.strength = f.strength;
            p.passes = passes;
            p.inner = f.inner;
            p.knockout = f.knockout;
            p.hideObject = !f.compositeSource;
            picture = filters::DropShadow(picture, p);
            break;
        }
        case swf::Filter::Glow:
        case swf::Filter::GradientGlow: {
            filters::GlowParams p;
            p.color = f.type == swf::Filter::Glow ? color(f.color) : (f.colors.empty() ? QColor(Qt::transparent) : color(f.colors.back()));
            p.blurX = BoxWidth(f.blurX * s);
            p.blurY = BoxWidth(f.blurY * s);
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
            p.blurX = BoxWidth(f.blurX * s);
            p.blurY = BoxWidth(f.blurY * s);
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
            break;  // convolution and gradient bevel: not drawn yet
        }
        if (picture.format() != QImage::Format_ARGB32_Premultiplied)
            picture = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
}

void QPainterRenderer::popLayer(int blendMode, const std::vector<swf::Filter>& filters)
{
    if (m_refused.empty())
        return;
    const bool refused = m_refused.back();
    m_refused.pop_back();
    if (refused || m_stack.size() < 2 || m_stack.back().kind != Kind::Group)
        return;
    Layer layer = std::move(m_stack.back());
    m_stack.pop_back();
    layer.painter->end();
    QImage picture = std::move(*layer.image);
    applyFilters(picture, filters);
    if (blendMode == 9 || blendMode == 10) {
        // Per-pixel blends straight into the parent's pixels; flush its painter first.
        QPainter& parent = top();
        QPaintDevice* device = parent.device();
        parent.end();
        QImage& dst = *static_cast<QImage*>(device);
        if (blendMode == 9)
            filters::BlendSubtract(dst, picture, QPoint(0, 0));
        else
            filters::BlendInvert(dst, picture, QPoint(0, 0));
        parent.begin(device);
        setupPainter(parent);
        m_cache.giveLayer(std::move(picture));
        return;
    }
    QPainter& parent = top();
    parent.save();
    parent.resetTransform();
    QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver;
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
    parent.drawImage(0, 0, picture);
    parent.restore();
    m_cache.giveLayer(std::move(picture));
}

void QPainterRenderer::pushClip(const QRectF& twips, const QTransform& toStage)
{
    if (m_stack.empty()) {
        m_clips.push_back(nullptr);
        return;
    }
    QPainter& p = top();
    p.save();
    p.setTransform(toStage * m_view);
    p.setClipRect(twips, Qt::IntersectClip);
    m_clips.push_back(&p);
}

void QPainterRenderer::popClip()
{
    if (m_clips.empty())
        return;
    QPainter* p = m_clips.back();
    m_clips.pop_back();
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
    if (m_stack.empty() || m_discarding > 0)
        return;
    const QTransform device = toStage * m_view;
    // Turned or skewed boxes are shapes like any other.
    if (device.type() > QTransform::TxScale || !device.isInvertible()) {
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
            const int w = std::clamp(int(std::lround(borderStagePixels * stageScale)), 1, 1000);
            const QRect r(L, T, R - L, B - T);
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
            p.fillRect(QRect(L, T, R - L + 1, 1), c);
            p.fillRect(QRect(L, B, R - L + 1, 1), c);
            p.fillRect(QRect(L, T, 1, B - T + 1), c);
            p.fillRect(QRect(R, T, 1, B - T + 1), c);
        }
    }
    p.restore();
}

}  // namespace flash::render
