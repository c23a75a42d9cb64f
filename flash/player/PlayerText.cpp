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

// Visible itself and through every clip above it.
bool ShownInTree(const DisplayObject& o)
{
    for (const DisplayObject* p = &o; p; p = p->parentObject())
        if (!p->visible)
            return false;
    return true;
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

void Player::renderEditText(const DisplayObject& o, const QTransform& m, const swf::ColorTransform& cxIn, render::RenderSink& sink,
                            bool asMask) const
{
    const EditText& t = *o.editText;
    const QRectF box = t.shownBounds();
    // The reference player draws device text only upright and unmasked: a mirrored field shows
    // nothing at all, and a turned, skewed or masked one shows its box without its text.
    bool deviceTextShown = true;
    if (!t.embedFonts) {
        if (m.m11() < 0 || m.m22() < 0)
            return;
        deviceTextShown = m.m12() == 0 && m.m21() == 0 && (asMask || m_masksInForce == 0);
    }
    // Nor does it fade device text: alpha is left out of the colour transform.
    swf::ColorTransform cx = cxIn;
    if (!t.embedFonts) {
        cx.ma = 1;
        cx.aa = 0;
    }
    if ((t.background || t.border) && box.isValid()) {
        const swf::Rgba fill = Rgb(t.backgroundColor), line = Rgb(t.borderColor);
        sink.drawTextBox(box, m, cx, t.background ? &fill : nullptr, t.border && !asMask ? &line : nullptr);
    }
    const std::vector<TextLine>& lines = t.lines();
    if (lines.empty() || !deviceTextShown)
        return;
    sink.pushClip(box, m);
    const int first = std::clamp(t.scroll - 1, 0, int(lines.size()) - 1);
    const double visible = box.height();
    for (int i = first; i < int(lines.size()); ++i) {
        const TextLine& line = lines[std::size_t(i)];
        const QPointF origin = t.lineOrigin(i);
        const double y = origin.y();
        if (y - box.top() > visible)
            break;
        // Device text sits on a whole-pixel baseline, as the system's rasteriser draws it.
        const double baseline = t.embedFonts ? y + line.ascent : std::ceil((y + line.ascent) / 20.0) * 20.0;
        // A selection in a focused field shows as white text on black.
        const int selFrom = std::min(t.selBegin, t.selEnd) - line.firstChar, selTo = std::max(t.selBegin, t.selEnd) - line.firstChar;
        const bool selecting = t.focused && !asMask && selFrom < selTo && selTo > 0 && selFrom < int(line.glyphs.size());
        if (selecting) {
            const auto xAt = [&](int k) {
                return k <= 0 ? 0.0 : k < int(line.glyphs.size()) ? line.glyphs[std::size_t(k)].x : line.width;
            };
            const double x0 = xAt(selFrom), x1 = xAt(selTo);
            const swf::Rgba black{0, 0, 0, 255};
            if (x1 > x0)
                sink.drawTextBox(QRectF(origin.x() + x0, baseline - line.ascent, x1 - x0, line.ascent + line.descent), m, cx, &black,
                                 nullptr);
        }
        // Whole-pixel fitting holds for left-aligned text; right-aligned and centred lines
        // are fitted to thirds of a pixel.
        geom::TextRendering rendering = t.rendering;
        if (rendering.gridFit == geom::GridFit::Pixel && (line.align == 1 || line.align == 2))
            rendering.gridFit = geom::GridFit::Subpixel;
        for (std::size_t j = 0; j < line.glyphs.size(); ++j) {
            const PlacedGlyph& g = line.glyphs[j];
            if (line.x + g.x > box.width() + t.hscroll * 20.0)
                break;  // the rest of the line is beyond the box's right edge
            if (!g.shape)
                continue;
            const bool selected = selecting && int(j) >= selFrom && int(j) < selTo;
            const QTransform gt = QTransform(g.scale, 0, 0, g.scale, origin.x() + g.x, baseline) * m;
            const swf::ColorTransform paint = cx.after(Paint(selected ? (g.color & 0xFF000000u) | 0xFFFFFFu : g.color));
            if (t.rendering.advanced && t.embedFonts && g.emSquare > 0)
                sink.drawGlyph(*g.shape, geom::GlyphInfo{rendering, g.zones, g.emSquare}, gt, paint);
            else
                sink.drawShape(*g.shape, gt, paint);
        }
        // The caret of a focused input field (drawn steadily: recordings must not depend on a
        // blink phase).
        const bool nextStartsLater = i + 1 == int(lines.size()) || lines[std::size_t(i) + 1].firstChar > t.selEnd;
        if (t.focused && t.input && !asMask && t.selBegin == t.selEnd && t.selEnd >= line.firstChar &&
            (t.selEnd < line.endChar || (t.selEnd == line.endChar && nextStartsLater))) {
            const int k = t.selEnd - line.firstChar;
            const double cx0 = k < int(line.glyphs.size()) ? line.glyphs[std::size_t(k)].x : line.width;
            const swf::Rgba black{0, 0, 0, 255};
            sink.drawTextBox(QRectF(origin.x() + cx0, baseline - line.ascent, 20, line.ascent + line.descent), m, cx, &black, nullptr);
        }
        for (const auto& [r, color] : line.underlines) {
            const double thickness = std::max(20.0, (line.ascent + line.descent) / 16);
            const QRectF u(origin.x() + r.left(), baseline + std::max(20.0, line.descent / 3), r.width(), thickness);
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

void Player::setFocus(DisplayObject* now)
{
    std::shared_ptr<DisplayObject> old = focus.lock();
    if (old && old->removed)
        old.reset();
    if (old.get() == now)
        return;
    if (old && old->editText)
        old->editText->focused = false;
    focus.reset();
    if (now) {
        focus = now->weak_from_this();
        if (now->editText) {
            now->editText->focused = true;
            now->editText->selBegin = now->editText->selEnd = int(now->editText->text().size());
        }
    }
    if (m_scripting)
        m_scripting->focusChanged(old.get(), now);
}

bool Player::focusClick()
{
    // A press on a selectable or input field focuses it; a press elsewhere takes the focus away
    // from a field.
    const QPointF twips = m_mouse * 20.0;
    std::vector<std::shared_ptr<DisplayObject>> fields = textFields();
    for (auto it = fields.rbegin(); it != fields.rend(); ++it) {
        DisplayObject& f = **it;
        if (!f.visible || !(f.editText->input || f.editText->selectable))
            continue;
        if (ShownInTree(f) && hitTest(f, twips, false)) {
            setFocus(&f);
            return true;
        }
    }
    if (auto old = focus.lock(); old && old->editText)
        setFocus(nullptr);
    return false;
}

void Player::updateLinks(bool pressChanged)
{
    // The topmost shown field under the pointer, and the link under the pointer in it.
    std::shared_ptr<DisplayObject> field;
    int begin = 0, end = 0;
    QString url;
    if (!m_hover) {
        const QPointF twips = m_mouse * 20.0;
        std::vector<std::shared_ptr<DisplayObject>> fields = textFields();
        for (auto it = fields.rbegin(); it != fields.rend() && !field; ++it) {
            DisplayObject& f = **it;
            if (!ShownInTree(f) || !hitTest(f, twips, false))
                continue;
            field = *it;
            const int index = f.editText->charAt(globalTransform(f).inverted().map(twips));
            url = f.editText->linkAt(index, &begin, &end);
        }
    }
    if (url.isEmpty())
        field.reset();
    const int state = field ? (m_mouseDown ? 2 : 1) : 0;
    std::shared_ptr<DisplayObject> old = m_linkField.lock();
    if (old != field || m_linkBegin != begin || m_linkEnd != end || m_linkState != state) {
        if (old && old->editText)
            old->editText->setLinkState(0, 0, 0);
        if (field)
            field->editText->setLinkState(begin, end, state);
        m_linkField = field;
        m_linkBegin = begin;
        m_linkEnd = end;
        m_linkState = state;
    }
    if (field && pressChanged && m_mouseDown && m_scripting)
        m_scripting->followLink(*field, url, field->editText->formatAt(begin, begin).target.value_or(QString()));
}

bool Player::textKey(int keyCode)
{
    if (keyCode == 9) {
        const bool back = keyIsDown(16);
        if (m_scripting && m_scripting->tabKey(back))
            return true;
        return false;
    }
    std::shared_ptr<DisplayObject> f = focus.lock();
    if (!f || f->removed || !f->editText)
        return false;
    EditText& t = *f->editText;
    const int n = int(t.text().size());
    int b = std::min(t.selBegin, t.selEnd), e = std::max(t.selBegin, t.selEnd);
    b = std::clamp(b, 0, n);
    e = std::clamp(e, 0, n);
    bool changed = false;
    switch (keyCode) {
    case 8:  // Backspace
    case 46:  // Delete
        if (!t.editable())
            return false;
        if (b == e) {
            if (keyCode == 8 && b > 0)
                --b;
            else if (keyCode == 46 && e < n)
                ++e;
        }
        if (b == e)
            return true;
        t.replace(b, e, QString());
        t.selBegin = t.selEnd = b;
        changed = true;
        break;
    case 37:  // Left
    case 39:  // Right
    case 36:  // Home
    case 35:  // End
        if (keyIsDown(16)) {
            // Shift moves the free end of the selection; the other end stays.
            const int at = std::clamp(t.selEnd, 0, n);
            t.selEnd = keyCode == 37 ? std::max(0, at - 1) : keyCode == 39 ? std::min(n, at + 1) : keyCode == 36 ? 0 : n;
            t.selBegin = std::clamp(t.selBegin, 0, n);
        } else if (keyCode == 37) {
            t.selBegin = t.selEnd = b == e ? std::max(0, b - 1) : b;
        } else if (keyCode == 39) {
            t.selBegin = t.selEnd = b == e ? std::min(n, e + 1) : e;
        } else {
            t.selBegin = t.selEnd = keyCode == 36 ? 0 : n;
        }
        break;
    case 65:  // Ctrl+A: all
    case 67:  // Ctrl+C: copy
    case 88:  // Ctrl+X: cut
    case 86:  // Ctrl+V: paste
        if (!keyIsDown(17))
            return false;
        if (keyCode == 65) {
            t.selBegin = 0;
            t.selEnd = n;
            break;
        }
        if (keyCode == 86) {
            textInput(clipboard ? clipboard->text() : QString());
            return true;
        }
        // A password field gives nothing away.
        if (b < e && !t.password && clipboard)
            clipboard->setText(t.text().mid(b, e - b));
        if (keyCode == 88 && b < e && t.editable()) {
            t.replace(b, e, QString());
            t.selBegin = t.selEnd = b;
            changed = true;
        }
        break;
    case 13:  // Enter: a new paragraph in a multiline input field
        if (!t.editable() || !t.multiline)
            return false;
        textInput(QStringLiteral("\r"));
        return true;
    default:
        return false;
    }
    t.invalidate();
    if (changed && m_scripting)
        m_scripting->textChanged(*f);
    return true;
}

void Player::textInput(const QString& typed)
{
    std::shared_ptr<DisplayObject> f = focus.lock();
    if (!f || f->removed || !f->editText || !f->editText->editable())
        return;
    EditText& t = *f->editText;
    QString add;
    for (QChar c : typed) {
        if (c == QLatin1Char('\n'))
            c = QLatin1Char('\r');
        if (c == QLatin1Char('\r') && !t.multiline)
            continue;
        if (c.category() == QChar::Other_Control && c != QLatin1Char('\r'))
            continue;
        if (!t.restrict.isNull() && c != QLatin1Char('\r')) {
            // restrict: the characters allowed, with ranges (a-z) and ^ for those left out.
            bool allowed = false, negate = false;
            const QString& r = t.restrict;
            for (int i = 0; i < r.size(); ++i) {
                QChar x = r[i];
                if (x == QLatin1Char('^')) {
                    negate = !negate;
                    continue;
                }
                if (x == QLatin1Char('\\') && i + 1 < r.size())
                    x = r[++i];
                bool hit = x == c;
                if (i + 2 < r.size() && r[i + 1] == QLatin1Char('-')) {
                    hit = c >= x && c <= r[i + 2];
                    i += 2;
                }
                if (hit)
                    allowed = !negate;
            }
            if (!allowed)
                continue;
        }
        add += c;
    }
    const int n = int(t.text().size());
    const int b = std::clamp(std::min(t.selBegin, t.selEnd), 0, n), e = std::clamp(std::max(t.selBegin, t.selEnd), 0, n);
    if (t.maxChars > 0)
        add.truncate(std::max(0, t.maxChars - (n - (e - b))));
    if (add.isEmpty())
        return;
    t.replace(b, e, add, &t.newFormat());
    t.selBegin = t.selEnd = b + int(add.size());
    // The last line typed on stays in view.
    t.scroll = std::max(t.scroll, std::min(t.maxScroll(), t.bottomScroll() < int(t.lines().size()) ? t.maxScroll() : t.scroll));
    t.invalidate();
    if (m_scripting)
        m_scripting->textChanged(*f);
}

}  // namespace flash::player
