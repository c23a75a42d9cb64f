/*
 * Renders a small HTML-like mark-up into a cached image and makes its links clickable. layout runs
 * lazily from paintEvent while m_bDirty is set. It turns entities into two-character placeholders,
 * then walks the text tag by tag, updating style counters and the working font. Each text run goes
 * to drawPiece, which applies sub/superscript, centring and rules and calls wordWrap to break and
 * draw the lines. layout also records the drawn runs, the rules, and a rectangle plus target for
 * each link piece; the mouse handlers hit-test those rectangles, and openLink either sends a
 * registered application command or opens the target externally.
 */
#include "ui/MarkupStatic.h"

#include "platform/PostedMessage.h"
#include "ui/ColorSpecs.h"
#include "ui/OpenLink.h"
#include "ui/SysColors.h"

#include <QCoreApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cstdlib>

namespace {

// Marks an entity in the working text, with the entity's code in the next character, so entity
// text such as "&lt;" can no longer be taken for the start of a tag.
constexpr QChar kPlaceholder(0x01);

struct Entity {
    const char* name;
    unsigned char byte;  // the character in the Windows-1252 code page
};

// Placeholder codes are 2 and up, in table order.
const Entity kEntities[] = {
    {"&amp;", 0x26},    {"&bull;", 0x95},  {"&cent;", 0xA2},   {"&copy;", 0xA9},  {"&deg;", 0xB0},
    {"&euro;", 0x80},   {"&frac12;", 0xBD}, {"&frac14;", 0xBC}, {"&gt;", 0x3E},    {"&iquest;", 0xBF},
    {"&lt;", 0x3C},     {"&micro;", 0xB5}, {"&middot;", 0xB7}, {"&nbsp;", 0x20},  {"&para;", 0xB6},
    {"&plusmn;", 0xB1}, {"&pound;", 0xA3}, {"&quot;", 0x22},   {"&reg;", 0xAE},   {"&sect;", 0xA7},
    {"&sup1;", 0xB9},   {"&sup2;", 0xB2},  {"&times;", 0xD7},  {"&trade;", 0x99},
};
// Code 2 maps to row 0, so "&amp;" becomes the pair 0x01, 0x02; codes start above the placeholder
// value itself.
constexpr int kFirstCode = 2;

// Three bytes are mapped to their Unicode code points explicitly; every other byte is used
// directly as a Latin-1 code point.
QChar cp1252(unsigned char byte)
{
    switch (byte) {
    case 0x80: return QChar(0x20AC);
    case 0x95: return QChar(0x2022);
    case 0x99: return QChar(0x2122);
    default: return QChar(byte);
    }
}

// A code outside the table decodes to a space.
QChar entityChar(QChar code)
{
    const int index = code.unicode() - kFirstCode;
    if (index < 0 || index >= int(std::size(kEntities)))
        return QChar(u' ');
    return cp1252(kEntities[index].byte);
}

// The text as it will be drawn: placeholders become their characters.
QString decoded(const QString& piece)
{
    QString out;
    out.reserve(piece.size());
    for (qsizetype i = 0; i < piece.size(); ++i) {
        // A placeholder in the last position has no code after it and is kept as it is.
        if (piece[i] == kPlaceholder && i + 1 < piece.size()) {
            out += entityChar(piece[++i]);
            continue;
        }
        out += piece[i];
    }
    return out;
}

bool startsWithTag(const QString& text, const char* tag)
{
    return text.startsWith(QLatin1String(tag), Qt::CaseInsensitive);
}

int atoiOf(const QString& text)
{
    return std::atoi(text.toLatin1().constData());
}

// Removes the text up to and including the next '>', or all of it when there is none.
void removeThroughClose(QString& text)
{
    const qsizetype gt = text.indexOf(u'>');
    if (gt < 0)
        text.clear();
    else
        text.remove(0, gt + 1);
}

// Edges of a rectangle, right and bottom exclusive.
struct Box {
    int l, t, r, b;
};

}  // namespace

CMarkupStatic::CMarkupStatic(QWidget* parent) : QWidget(parent)
{
    // The colours start from the system window and window-text colours, read once here.
    m_crBk = GetSysColor(COLOR_WINDOW);
    m_crText = GetSysColor(COLOR_WINDOWTEXT);
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    resetStyle();
}

CMarkupStatic::~CMarkupStatic() = default;

// Each entity name is replaced case-sensitively, so "&AMP;" stays as written and is drawn
// literally.
QString CMarkupStatic::ReplaceEntities(const QString& text)
{
    QString out = text;
    for (int i = 0; i < int(std::size(kEntities)); ++i) {
        QString placeholder(kPlaceholder);
        placeholder += QChar(char16_t(kFirstCode + i));
        out.replace(QLatin1String(kEntities[i].name), placeholder, Qt::CaseSensitive);
    }
    return out;
}

// Also puts the rule size back to 2 and drops pending rules. It runs both when text is set and at
// the start of every layout, so no style carries from one layout to the next.
void CMarkupStatic::resetStyle()
{
    m_nBold = m_nItalic = m_nUnderline = m_nStrike = m_nCenter = m_nSub = m_nSup = 0;
    m_nPendingRules = 0;
    m_nRuleSize = 2;
    m_bInLink = false;
    m_bLineBreak = false;
    m_nCurrentY = 0;
    m_bSizeSeen = false;
}

// repaint paints at once, which runs layout through LayoutIfDirty when the widget is visible.
void CMarkupStatic::SetWindowText(const QString& text)
{
    resetStyle();
    m_bDirty = true;
    m_strText = text;
    repaint();
}

QColor CMarkupStatic::SetBkColor(const QString& name)
{
    return SetBkColor(CColorSpec(name).GetColor());
}

// Only stores the colour; it shows at the next layout, which runs only once something marks the
// widget dirty.
QColor CMarkupStatic::SetBkColor(const QColor& color)
{
    const QColor previous = m_crBk;
    m_crBk = color;
    return previous;
}

QColor CMarkupStatic::SetTextColor(const QString& name)
{
    return SetTextColor(CColorSpec(name).GetColor());
}

QColor CMarkupStatic::SetTextColor(const QColor& color)
{
    const QColor previous = m_crText;
    m_crText = color;
    return previous;
}

// Turning off opaque painting lets the parent show through the cleared surface.
void CMarkupStatic::SetTransparent(bool transparent)
{
    m_bTransparent = transparent;
    setAttribute(Qt::WA_OpaquePaintEvent, !transparent);
    m_bDirty = true;
    update();
}

void CMarkupStatic::AddAppCommand(QObject* target, unsigned message, std::uintptr_t wParam, const QString& name)
{
    m_appCommands.push_back({target, message, wParam, name});
}

void CMarkupStatic::LayoutIfDirty()
{
    if (m_bDirty)
        layout();
}

void CMarkupStatic::paintEvent(QPaintEvent*)
{
    LayoutIfDirty();
    QPainter p(this);
    p.drawImage(0, 0, m_surface);
}

void CMarkupStatic::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The cached picture has the old size: lay out again for the new one.
    m_bDirty = true;
}

QFont CMarkupStatic::buildFont() const
{
    QFont f(m_workFont.face);
    if (m_workFont.face.compare(QLatin1String("Courier New"), Qt::CaseInsensitive) == 0)
        f.setStyleHint(QFont::TypeWriter);
    // Heights are stored negated as pixel sizes; the absolute value is used, and a height brought
    // to 0 falls back to the base size. Example: a base of -13 after one <BIG> is -14, a 14-pixel
    // font.
    int px = m_workFont.height < 0 ? -m_workFont.height : m_workFont.height;
    if (px == 0)
        px = -m_baseFont.height;
    f.setPixelSize(std::max(1, px));
    f.setWeight(m_nBold > 0 ? QFont::Bold : QFont::Normal);
    f.setItalic((m_nItalic & 0xFF) != 0);
    f.setUnderline((m_nUnderline & 0xFF) != 0);
    f.setStrikeOut((m_nStrike & 0xFF) != 0);
    return f;
}

void CMarkupStatic::layout()
{
    // Returns with m_bDirty still set, so the first paint after the widget is shown lays it out.
    if (!isVisible())
        return;  // laid out at the first paint once shown

    // The surface is rebuilt at the widget's current size each time, after all recorded runs,
    // rules and link rectangles are discarded.
    m_surface = QImage(size(), QImage::Format_ARGB32_Premultiplied);
    m_bDirty = false;
    m_linkRects.clear();
    m_linkTargets.clear();
    m_runs.clear();
    m_rules.clear();

    QString text = ReplaceEntities(m_strText);
    m_crCurText = m_crText;
    m_crCurBk = m_crBk;
    m_surface.fill(m_bTransparent ? QColor(Qt::transparent) : m_crBk);
    resetStyle();
    if (text.isEmpty())
        return;

    QPainter p(&m_surface);
    const QFont base = font();
    // At least 1 pixel, stored negated.
    m_baseFont.height = -std::max(1, QFontInfo(base).pixelSize());
    m_baseFont.face = base.family();
    m_workFont = m_baseFont;
    m_nCurrentY = 0;
    QRect area = rect();
    int x = 0;

    // Each pass consumes at least one character, so any text ends its layout.
    while (!text.isEmpty()) {
        QString piece;
        // Style tags work as counters, so nested tags need the same number of closing tags, and a
        // closing tag never takes a counter below 0. Names match regardless of case, and
        // everything up to the next '>' is dropped, attributes included.
        if (startsWithTag(text, "<B>")) { ++m_nBold; removeThroughClose(text); continue; }
        if (startsWithTag(text, "</B>")) { m_nBold = std::max(0, m_nBold - 1); removeThroughClose(text); continue; }
        if (startsWithTag(text, "<I>")) { ++m_nItalic; removeThroughClose(text); continue; }
        if (startsWithTag(text, "</I>")) { m_nItalic = std::max(0, m_nItalic - 1); removeThroughClose(text); continue; }
        if (startsWithTag(text, "<U>")) { ++m_nUnderline; removeThroughClose(text); continue; }
        if (startsWithTag(text, "</U>")) { m_nUnderline = std::max(0, m_nUnderline - 1); removeThroughClose(text); continue; }
        if (startsWithTag(text, "<STRIKE>")) { ++m_nStrike; removeThroughClose(text); continue; }
        if (startsWithTag(text, "</STRIKE>")) { m_nStrike = std::max(0, m_nStrike - 1); removeThroughClose(text); continue; }
        if (startsWithTag(text, "<CENTER>")) { ++m_nCenter; removeThroughClose(text); continue; }
        if (startsWithTag(text, "</CENTER>")) { m_nCenter = std::max(0, m_nCenter - 1); removeThroughClose(text); continue; }
        if (startsWithTag(text, "<SUB>")) { ++m_nSub; removeThroughClose(text); continue; }
        if (startsWithTag(text, "</SUB>")) { m_nSub = std::max(0, m_nSub - 1); removeThroughClose(text); continue; }
        if (startsWithTag(text, "<SUP>")) { ++m_nSup; removeThroughClose(text); continue; }
        if (startsWithTag(text, "</SUP>")) { m_nSup = std::max(0, m_nSup - 1); removeThroughClose(text); continue; }
        // <BIG> and </SMALL> grow the font by one pixel, moving the height away from 0 in whatever
        // sign it has; </BIG> and <SMALL> do the reverse.
        if (startsWithTag(text, "<BIG>") || startsWithTag(text, "</SMALL>")) {
            m_workFont.height += m_workFont.height > 0 ? 1 : -1;
            removeThroughClose(text);
            continue;
        }
        if (startsWithTag(text, "</BIG>") || startsWithTag(text, "<SMALL>")) {
            m_workFont.height += m_workFont.height > 0 ? -1 : 1;
            removeThroughClose(text);
            continue;
        }
        if (startsWithTag(text, "<CODE>")) {
            m_workFont.face = QStringLiteral("Courier New");
            removeThroughClose(text);
            continue;
        }
        // Restores the whole base font, so a size or face change made inside the code block is
        // also undone.
        if (startsWithTag(text, "</CODE>")) {
            m_workFont = m_baseFont;
            removeThroughClose(text);
            continue;
        }
        // Attributes are read from index 5, just after "<FONT", up to the '>' or the end of the
        // text. A known name takes the next quoted value inside the tag and moves pos past its
        // closing quote; an unknown name skips to the next space. Example: <FONT COLOR="Red"
        // SIZE="2"> sets the text colour from "Red" and, from a height of -13, makes it -15.
        if (startsWithTag(text, "<FONT")) {
            qsizetype gt = text.indexOf(u'>');
            const qsizetype end = gt < 0 ? text.size() : gt;
            qsizetype pos = 5;
            while (pos < end) {
                if (text[pos] == u' ') {
                    ++pos;
                    continue;
                }
                const QString rest = text.mid(pos, end - pos);
                auto value = [&]() {
                    const qsizetype open = text.indexOf(u'"', pos);
                    // With no opening quote inside the tag the value is empty and scanning ends. A
                    // missing closing quote takes the rest of the tag as the value.
                    if (open < 0 || open >= end) {
                        pos = end;
                        return QString();
                    }
                    const qsizetype close = text.indexOf(u'"', open + 1);
                    if (close < 0 || close >= end) {
                        pos = end;
                        return text.mid(open + 1, end - open - 1);
                    }
                    pos = close + 1;
                    return text.mid(open + 1, close - open - 1);
                };
                if (rest.startsWith(QLatin1String("COLOR"), Qt::CaseInsensitive)) {
                    m_crCurText = CColorSpec(value()).GetColor();
                } else if (rest.startsWith(QLatin1String("BGCOLOR"), Qt::CaseInsensitive)) {
                    m_crCurBk = CColorSpec(value()).GetColor();
                } else if (rest.startsWith(QLatin1String("FACE"), Qt::CaseInsensitive)) {
                    // Face names are cut to 31 characters.
                    m_workFont.face = value().left(31);
                } else if (rest.startsWith(QLatin1String("SIZE"), Qt::CaseInsensitive)) {
                    // Subtracting makes a positive size larger because heights are negative.
                    // m_bSizeSeen lets </FONT> make room below the changed size.
                    m_workFont.height -= atoiOf(value());
                    m_bSizeSeen = true;
                } else {
                    const qsizetype space = text.indexOf(u' ', pos);
                    pos = (space < 0 || space > end) ? end : space;
                }
            }
            removeThroughClose(text);
            continue;
        }
        // Colours and font go back to the base values, not to those of any enclosing <FONT>. After
        // a size change, the next text starts lower by the descent of the last drawn piece.
        if (startsWithTag(text, "</FONT>")) {
            m_crCurText = m_crText;
            m_crCurBk = m_crBk;
            m_workFont = m_baseFont;
            if (m_bSizeSeen) {
                m_nCurrentY += m_nLastDescent;
                area.setTop(m_nCurrentY);
                m_bSizeSeen = false;
            }
            removeThroughClose(text);
            continue;
        }
        // The target starts at index 9, past the opening quote, and the character before '>' is
        // dropped. For <A HREF="x.htm"> the '>' is at 15, giving the five characters "x.htm".
        // Without a '>', the rest of the text becomes the target and nothing is left to draw.
        if (startsWithTag(text, "<A HREF=")) {
            const qsizetype gt = text.indexOf(u'>');
            if (gt < 0) {
                m_strLinkTarget = text.mid(9);
                text.clear();
            } else {
                m_strLinkTarget = text.mid(9, std::max<qsizetype>(0, gt - 1 - 9));
                text.remove(0, gt + 1);
            }
            m_bInLink = true;
            continue;
        }
        // Removes exactly the four characters of the tag.
        if (startsWithTag(text, "</A>")) {
            text.remove(0, 4);
            m_bInLink = false;
            continue;
        }
        // A rule ends the current line with a line-break piece, and drawPiece then draws the rule
        // beneath it. A SIZE= value, read with atoi, holds for later rules until the next layout;
        // a size of 0 draws nothing and adds no space.
        if (startsWithTag(text, "<HR")) {
            const qsizetype gt = text.indexOf(u'>');
            const QString attrs = text.mid(3, gt < 0 ? -1 : gt - 3);
            const qsizetype size = attrs.indexOf(QLatin1String("SIZE="), 0, Qt::CaseInsensitive);
            if (size >= 0)
                m_nRuleSize = atoiOf(attrs.mid(size + 5));
            removeThroughClose(text);
            ++m_nPendingRules;
            piece = QStringLiteral("\r\n");
        } else if (startsWithTag(text, "<BR>")) {
            removeThroughClose(text);
            m_bLineBreak = true;
            piece = QStringLiteral("\r\n");
        } else if (text.startsWith(u'<')) {
            piece = QStringLiteral("<");  // not a tag: an ordinary character
            text.remove(0, 1);
        } else {
            // Plain text runs up to the next '<'.
            const qsizetype lt = text.indexOf(u'<');
            piece = lt < 0 ? text : text.left(lt);
            text.remove(0, piece.size());
        }
        drawPiece(p, piece, area, x);
    }
}

void CMarkupStatic::drawPiece(QPainter& p, const QString& piece, QRect& area, int& x)
{
    const QFont f = buildFont();
    p.setFont(f);
    const QFontMetrics fm(f);
    // Kept for </FONT>, which moves down by the descent of the last piece drawn.
    m_nLastDescent = fm.descent();

    // Example: an ascent of 12 gives a 6-pixel shift, down for SUB and up for SUP; with both
    // active they cancel out. The shift is undone after the piece is drawn.
    const int half = fm.ascent() / 2;
    int shift = 0;
    if (m_nSub > 0)
        shift += half;
    if (m_nSup > 0)
        shift -= half;
    area.setTop(area.top() + shift);
    m_nCurrentY += shift;

    const QString shown = decoded(piece);
    const int left = area.left();
    // Centring places this piece alone in the middle of the widget's width, measured on its
    // decoded text.
    if (m_nCenter > 0)
        area.setLeft((width() - fm.horizontalAdvance(shown)) / 2);

    const int end = wordWrap(p, piece, area, x);
    // A line-break piece returns the pen to the left; any other piece continues where wordWrap
    // stopped.
    x = piece == QLatin1String("\r\n") ? 0 : end;

    // The link rectangle is measured back from where the piece ended, as a single line at the
    // current y, so a piece that wrapped across lines gets only one rectangle.
    if (m_bInLink) {
        const QSize extent = fm.size(Qt::TextSingleLine, shown);
        m_linkRects.emplace_back(end - extent.width(), m_nCurrentY, extent.width(), extent.height());
        m_linkTargets.append(m_strLinkTarget);
    }

    area.setLeft(left);
    area.setTop(area.top() - shift);
    m_nCurrentY -= shift;

    // One pending rule is drawn per piece, across the full area width in the current text colour,
    // and the following text starts below it at the left.
    if (m_nPendingRules > 0) {
        if (m_nRuleSize > 0) {
            p.fillRect(QRect(area.left(), m_nCurrentY, area.width(), m_nRuleSize), m_crCurText);
            m_rules.push_back({m_nCurrentY, m_nRuleSize, m_crCurText});
        }
        area.setTop(area.top() + m_nRuleSize);
        m_nCurrentY += m_nRuleSize;
        x = 0;
        --m_nPendingRules;
    }
}

int CMarkupStatic::wordWrap(QPainter& p, const QString& piece, QRect& area, int x)
{
    const Box box{area.left(), area.top(), area.left() + area.width(), area.top() + area.height()};
    // An area under 2 pixels tall draws nothing. Once the text runs out of room the area's top is
    // set to its bottom edge, so every later piece stops here.
    if (!(box.t < box.b - 1))
        return 0;
    const QFontMetrics fm(p.font());
    // The line height comes from a fixed sample string, so lines in one font are evenly spaced
    // whatever letters they hold.
    const int h = fm.size(Qt::TextSingleLine, QStringLiteral("abcdefgABCDEFG")).height();

    qsizetype pos = 0;
    const qsizetype n = piece.size();
    // Leading spaces are dropped only at the start of a line.
    if (x == 0)
        while (pos < n && piece[pos] == u' ')
            ++pos;

    int result = box.l + x;
    QString line;
    QString word;
    bool haveWord = false;
    bool wordEndsLine = false;

    // Draws the collected line at its start position and records where it ends. A line that would
    // not fit above the bottom is measured but neither drawn nor recorded. A true argument means
    // the piece ended mid-line, so y stays put and the next piece continues on the same line.
    auto finish = [&](bool usedUpWithoutLineEnd) {
        const int x0 = x;
        const int lineWidth = fm.horizontalAdvance(line);
        result = box.l + x0 + lineWidth;
        x = 0;
        if (m_nCurrentY <= box.b - h) {
            const QPoint at(box.l + x0, m_nCurrentY);
            if (!m_bTransparent)
                p.fillRect(QRect(at, QSize(lineWidth, h)), m_crCurBk);
            p.setPen(m_crCurText);
            p.drawText(at.x(), at.y() + fm.ascent(), line);
            m_runs.push_back({line, at, p.font(), m_crCurText, m_bTransparent ? QColor() : m_crCurBk});
            if (!usedUpWithoutLineEnd)
                m_nCurrentY += h;
        }
        line.clear();
    };

    while (m_nCurrentY < box.b) {
        if (!haveWord) {
            if (pos >= n)
                break;
            word.clear();
            wordEndsLine = false;
            // A word runs up to and including one space, or up to a line end, which becomes a
            // trailing space and closes the line. Placeholders are decoded into their characters
            // here.
            while (pos < n) {
                const QChar c = piece[pos];
                if (c == kPlaceholder && pos + 1 < n) {
                    word += entityChar(piece[pos + 1]);
                    pos += 2;
                    continue;
                }
                if (c == u'\r') {
                    if (pos + 1 < n && piece[pos + 1] == u'\n') {
                        word += u' ';
                        pos += 2;
                        wordEndsLine = true;
                        break;
                    }
                    ++pos;  // a lone carriage return is dropped
                    continue;
                }
                if (c == u'\n') {
                    word += u' ';
                    ++pos;
                    wordEndsLine = true;
                    break;
                }
                word += c;
                ++pos;
                if (c == u' ')
                    break;
            }
            haveWord = true;
        }

        const int widthWithWord = fm.horizontalAdvance(line + word);
        if (widthWithWord >= box.r - x - 2) {
            if (!line.isEmpty()) {
                finish(false);  // the word goes to the next line
                continue;
            }
            if (x > 0) {
                // Not even room for it after the text before: start a new line at the left.
                m_nCurrentY += h;
                x = 0;
                continue;
            }
            line = word;  // wider than the control: a line of its own, cut at the right
            haveWord = false;
            finish(!wordEndsLine && pos >= n);
            continue;
        }
        line += word;
        haveWord = false;
        if (wordEndsLine)
            finish(false);
    }
    if (!line.isEmpty())
        finish(true);

    // When no full line is left, the top is pushed to the bottom so later calls return at once.
    area.setTop(m_nCurrentY > box.b - h ? box.b : m_nCurrentY);
    return result;
}

int CMarkupStatic::linkAt(const QPoint& pos) const
{
    for (size_t i = 0; i < m_linkRects.size(); ++i)
        if (m_linkRects[i].contains(pos))
            return int(i);
    return -1;
}

void CMarkupStatic::mouseMoveEvent(QMouseEvent* event)
{
    // The hand cursor is set while the pointer is over any link rectangle. It is removed once the
    // pointer is outside all of them or leaves the widget.
    if (!m_linkRects.empty() && isVisible()) {
        if (linkAt(event->position().toPoint()) >= 0) {
            setCursor(Qt::PointingHandCursor);
            m_bOverLink = true;
        } else if (m_bOverLink) {
            unsetCursor();
            m_bOverLink = false;
        }
    }
    QWidget::mouseMoveEvent(event);
}

void CMarkupStatic::leaveEvent(QEvent* event)
{
    if (m_bOverLink) {
        unsetCursor();
        m_bOverLink = false;
    }
    QWidget::leaveEvent(event);
}

void CMarkupStatic::mousePressEvent(QMouseEvent* event)
{
    m_nPressedLink = event->button() == Qt::LeftButton ? linkAt(event->position().toPoint()) : -1;
    QWidget::mousePressEvent(event);
}

void CMarkupStatic::mouseReleaseEvent(QMouseEvent* event)
{
    const int pressed = m_nPressedLink;
    m_nPressedLink = -1;
    QWidget::mouseReleaseEvent(event);
    // The press must have been a left press on a link; the link opened is the one under the
    // release point.
    if (event->button() != Qt::LeftButton || pressed < 0)
        return;
    const int link = linkAt(event->position().toPoint());
    if (link >= 0)
        openLink(m_linkTargets.value(link));
}

void CMarkupStatic::openLink(const QString& target)
{
    // A leading quote is stripped before the APP: test; a trailing quote is stripped only from
    // application names.
    QString name = target;
    if (name.startsWith(u'"'))
        name.remove(0, 1);
    if (name.startsWith(QLatin1String("APP:"), Qt::CaseInsensitive)) {
        name.remove(0, 4);
        if (name.endsWith(u'"'))
            name.chop(1);
        // Only the first command registered under the name, compared regardless of case, is
        // delivered, synchronously. A null target gets nothing, and an unknown name does nothing.
        for (const AppCommand& cmd : m_appCommands) {
            if (cmd.name.compare(name, Qt::CaseInsensitive) != 0)
                continue;
            if (cmd.target) {
                platform::MessageEvent message(cmd.message, cmd.wParam, 0);
                QCoreApplication::sendEvent(cmd.target, &message);
            }
            return;
        }
        return;
    }
    // Any other target is passed to OpenLink exactly as given.
    OpenLink(target, SW_SHOW);  // a link that cannot be opened does nothing visible
}
