// Glyphs with advanced anti-aliasing: origins and alignment zones fitted to the pixel grid,
// edges drawn thicker or thinner, sharper or softer.
#include "flash/render/QPainterRenderer.h"

#include <cmath>

namespace flash::render {

namespace {

// Edge shaping works on a picture of the glyph; glyphs larger than this on screen keep the
// plain outline (the reference player, too, draws big text as outlines).
constexpr int kMaxShapedGlyphPixels = 256;

double Snap(double v, double step)
{
    return std::round(v / step) * step;
}

}  // namespace

void QPainterRenderer::drawGlyph(const geom::ShapeGeometry& glyph, const geom::GlyphInfo& info, const QTransform& toStage,
                                 const swf::ColorTransform& cx)
{
    const geom::TextRendering& how = info.rendering;
    // Advanced anti-aliasing is a way of anti-aliasing: at low quality nothing is, and text is
    // aliased like every other shape.
    if (!how.advanced || m_quality == Quality::Low || m_stack.empty() || glyph.empty() ||
        glyph.layers.front().fills.empty()) {
        drawShape(glyph, toStage, cx);
        return;
    }
    const QTransform device = toStage * m_view;
    // The grid only means something for upright, unmirrored text; anything else is an outline.
    const bool finite = std::isfinite(device.m11()) && std::isfinite(device.m22()) && std::isfinite(device.dx()) && std::isfinite(device.dy());
    if (!finite || device.type() > QTransform::TxScale || device.m11() <= 0 || device.m22() <= 0 || !m_view.isInvertible()) {
        drawShape(glyph, toStage, cx);
        return;
    }
    const bool shaped = how.thickness != 0 || how.sharpness != 0;
    if (how.gridFit == geom::GridFit::None && !shaped) {
        drawShape(glyph, toStage, cx);
        return;
    }
    const double f = m_factor;  // device pixels per picture pixel
    const double em = info.emSquare > 0 ? info.emSquare : 1024;
    const double ppemX = device.m11() * em / f, ppemY = device.m22() * em / f;
    double ox = device.dx(), oy = device.dy();
    if (how.gridFit == geom::GridFit::Pixel) {
        ox = Snap(ox, f);
        oy = Snap(oy, f);
    } else if (how.gridFit == geom::GridFit::Subpixel) {
        ox = Snap(ox, f / 3);
        oy = Snap(oy, f);
    }

    // The outline to draw and where its units go on the device.
    std::shared_ptr<const geom::ShapeGeometry> hinted;
    QTransform toDevice(device.m11(), 0, 0, device.m22(), ox, oy);
    const bool zoned = info.zones && (info.zones->hasX || info.zones->hasY);
    const auto hintedSize = [](double ppem) { return ppem >= geom::kMinHintedPixelsPerEm && ppem <= geom::kMaxHintedPixelsPerEm; };
    if (how.gridFit != geom::GridFit::None && zoned && hintedSize(ppemX) && hintedSize(ppemY)) {
        // Hinted at the nearest whole-pixel size, as font hinting does.
        hinted = m_cache.glyphs().hinted(glyph, info, int(std::lround(ppemX)), int(std::lround(ppemY)));
        toDevice = QTransform(f, 0, 0, f, ox, oy);
    }
    const geom::ShapeGeometry& shape = hinted ? *hinted : glyph;
    const QTransform deviceToStage = m_view.inverted();

    const QRectF onPicture = QTransform(toDevice.m11() / f, 0, 0, toDevice.m22() / f, toDevice.dx() / f, toDevice.dy() / f)
                                 .mapRect(shape.boundsTwips);
    // Far outside the picture (where a layer's filters cannot reach either) the outline is culled as any shape.
    const double reach = kMaxFilterSpread / f;
    const QRectF near = QRectF(m_deviceRect.topLeft() / f, m_deviceRect.size() / f).adjusted(-reach, -reach, reach, reach);
    if (!shaped || onPicture.width() > kMaxShapedGlyphPixels || onPicture.height() > kMaxShapedGlyphPixels || onPicture.isEmpty() ||
        !near.intersects(onPicture)) {
        drawShape(shape, toDevice * deviceToStage, cx);
        return;
    }

    // Coverage first, on the picture's own pixels, then the edge curve, then the colour.
    const QRect r = onPicture.toAlignedRect().adjusted(-1, -1, 1, 1);
    // The coverage picture and its curve, paid like the shape they stand for.
    const std::uint64_t pixels = std::uint64_t(r.width()) * std::uint64_t(r.height());
    if (!m_budget.spend(WorkBudget::kPerDraw + shape.elements * WorkBudget::kPerSegment + pixels * WorkBudget::kPerCopiedPixel)) {
        m_budget.cut(WorkBudget::Shape);
        return;
    }
    QImage coverage(r.size(), QImage::Format_Alpha8);
    coverage.fill(0);
    {
        QPainter p(&coverage);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(Qt::NoPen);
        p.setTransform(toDevice * QTransform::fromScale(1 / f, 1 / f) * QTransform::fromTranslate(-r.x(), -r.y()));
        for (const geom::ShapeLayer& layer : shape.layers)
            for (const geom::FillPath& fill : layer.fills)
                p.fillPath(fill.path, QColor(0, 0, 0, 255));
    }
    const std::array<std::uint8_t, 256> curve = geom::CoverageCurve(how.thickness, how.sharpness);
    const swf::Rgba ink = cx.apply(glyph.layers.front().fills.front().style.color);
    QImage picture(r.size(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < r.height(); ++y) {
        const uchar* in = coverage.constScanLine(y);
        auto* out = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < r.width(); ++x) {
            const int a = curve[in[x]] * ink.a / 255;
            out[x] = qRgba(ink.r * a / 255, ink.g * a / 255, ink.b * a / 255, a);
        }
    }
    drawImage(picture, QTransform(f, 0, 0, f, r.x() * f, r.y() * f) * deviceToStage, swf::ColorTransform{}, false);
}

}  // namespace flash::render
