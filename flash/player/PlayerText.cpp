// Drawing text fields: box, glyphs of embedded or device fonts, underlines, focus.
#include "flash/player/EditText.h"
#include "flash/player/Player.h"

#include <algorithm>

namespace flash::player {

namespace {

swf::Rgba Rgb(std::uint32_t c, std::uint8_t alpha = 255)
{
    return swf::Rgba{std::uint8_t(c >> 16), std::uint8_t(c >> 8), std::uint8_t(c), alpha};
}

// Glyph shapes are white: this turns them into the text's colour before the display list's
// colour transform applies.
swf::ColorTransform Paint(std::uint32_t color)
{
    swf::ColorTransform paint;
    paint.mr = paint.mg = paint.mb = 0;
    paint.ar = (color >> 16) & 0xFF;
    paint.ag = (color >> 8) & 0xFF;
    paint.ab = color & 0xFF;
    return paint;
}

geom::ShapeGeometry Box(const QRectF& r, bool fill, std::uint32_t fillColor, bool line, std::uint32_t lineColor)
{
    geom::ShapeGeometry g;
    geom::ShapeLayer layer;
    QPainterPath path;
    path.addRect(r);
    if (fill) {
        geom::FillPath f;
        f.style.type = swf::FillSolid;
        f.style.color = Rgb(fillColor);
        f.path = path;
        layer.fills.push_back(std::move(f));
    }
    if (line) {
        geom::StrokePath s;
        s.style.width = 20;  // one pixel: thinner on screen draws as a hairline
        s.style.color = Rgb(lineColor);
        s.path = path;
        layer.strokes.push_back(std::move(s));
    }
    g.layers.push_back(std::move(layer));
    g.boundsTwips = r.adjusted(-20, -20, 20, 20);
    g.elements = 5;
    return g;
}

}  // namespace

std::vector<std::shared_ptr<DisplayObject>> Player::textFields()
{
    std::vector<std::shared_ptr<DisplayObject>> out;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < m_textFields.size(); ++i) {
        std::shared_ptr<DisplayObject> o = m_textFields[i].lock();
        if (!o)
            continue;
        m_textFields[kept++] = m_textFields[i];
        if (!o->removed)
            out.push_back(std::move(o));
    }
    m_textFields.resize(kept);
    return out;
}

void Player::renderEditText(const DisplayObject& o, const QTransform& m, const swf::ColorTransform& cx, render::RenderSink& sink,
                            bool asMask) const
{
    const EditText& t = *o.editText;
    const QRectF box = t.shownBounds();
    if ((t.background || t.border) && box.isValid()) {
        const swf::Rgba fill = Rgb(t.backgroundColor), line = Rgb(t.borderColor);
        sink.drawTextBox(box, m, cx, t.background ? &fill : nullptr, t.border && !asMask ? &line : nullptr);
    }
    const std::vector<TextLine>& lines = t.lines();
    if (lines.empty())
        return;
    sink.pushClip(box, m);
    const int first = std::clamp(t.scroll - 1, 0, int(lines.size()) - 1);
    const double top0 = lines[std::size_t(first)].top;
    const double visible = box.height();
    const double shiftX = box.left() - t.hscroll * 20.0;
    for (int i = first; i < int(lines.size()); ++i) {
        const TextLine& line = lines[std::size_t(i)];
        const double y = box.top() + 40 + line.top - top0;
        if (y - box.top() > visible)
            break;
        const double baseline = y + line.ascent;
        for (const PlacedGlyph& g : line.glyphs) {
            if (!g.shape)
                continue;
            const QTransform gt = QTransform(g.scale, 0, 0, g.scale, shiftX + line.x + g.x, baseline) * m;
            sink.drawShape(*g.shape, gt, cx.after(Paint(g.color)));
        }
        for (const auto& [r, color] : line.underlines) {
            const double thickness = std::max(20.0, (line.ascent + line.descent) / 16);
            const QRectF u(shiftX + line.x + r.left(), baseline + std::max(20.0, line.descent / 3), r.width(), thickness);
            sink.drawShape(Box(u, true, color, false, 0), m, cx);
        }
    }
    sink.popClip();
}

void Player::renderFocus(render::RenderSink& sink) const
{
    std::shared_ptr<DisplayObject> f = focus.lock();
    if (!f || f->removed || f->editText || !focusRect || !f->visible)
        return;
    const QRectF local = localBounds(*f);
    if (local.isNull())
        return;
    // Yellow, three pixels wide, on the inside of the object's bounds on the stage.
    const swf::Rgba yellow{255, 255, 0, 255};
    sink.drawTextBox(globalTransform(*f).mapRect(local), m_root->matrix.toQt(), swf::ColorTransform{}, nullptr, &yellow, 3);
}

}  // namespace flash::player
