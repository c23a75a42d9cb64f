/*
 * A push button that paints itself. It has a background/text colour pair for each of the out, in
 * (hovered or pressed) and focused states, an optional pair of icons, a flat or raised 3-D border,
 * and an optional check mode that toggles on each click. Mouse, focus, enable and activation
 * events keep m_bMouseOnButton current, and hover is tracked only while the button is flat.
 * paintEvent records the pressed, focused and disabled flags, then calls DrawBackground,
 * DrawBorder, DrawIcon and DrawCaption in that order, each reading those flags. The order matters:
 * DrawBackground can shrink the rectangle and DrawIcon narrows the caption rectangle.
 */
#include "ui/SkinButton.h"

#include "res/Resources.h"
#include "res/Strings.h"
#include "ui/SysColors.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

namespace {

// Window-style rectangle edges: right and bottom are exclusive.
struct Edges {
    // l and t are the first pixel, while r and b lie one past the last pixel.
    int l, t, r, b;
};

Edges edgesOf(const QRect& rc)
{
    // For example, QRect(0,0,10,5) gives r=10 and b=5, whereas QRect::right() would give 9.
    return {rc.left(), rc.top(), rc.left() + rc.width(), rc.top() + rc.height()};
}

// A horizontal or vertical one-pixel line from (x1, y1) towards (x2, y2), last point excluded.
void line(QPainter& p, int x1, int y1, int x2, int y2, const QColor& c)
{
    // Lines that are neither horizontal nor vertical, and lines of zero length, draw nothing.
    // Drawn backwards, x1=5 and x2=2 fill x=3..5, so the start point is included and the end point
    // excluded.
    if (y1 == y2) {
        if (x2 > x1)
            p.fillRect(x1, y1, x2 - x1, 1, c);
        else if (x2 < x1)
            p.fillRect(x2 + 1, y1, x1 - x2, 1, c);
    } else if (x1 == x2) {
        if (y2 > y1)
            p.fillRect(x1, y1, 1, y2 - y1, c);
        else if (y2 < y1)
            p.fillRect(x1, y2 + 1, 1, y1 - y2, c);
    }
}

// Top and left edges in one colour, right and bottom in the other.
void draw3dRect(QPainter& p, const QRect& rc, const QColor& topLeft, const QColor& bottomRight)
{
    // The top and left edges stop one pixel short, so the corner pixels are taken by the
    // full-length right and bottom edges.
    p.fillRect(rc.left(), rc.top(), rc.width() - 1, 1, topLeft);
    p.fillRect(rc.left(), rc.top(), 1, rc.height() - 1, topLeft);
    p.fillRect(rc.left() + rc.width() - 1, rc.top(), 1, rc.height(), bottomRight);
    p.fillRect(rc.left(), rc.top() + rc.height() - 1, rc.width(), 1, bottomRight);
}

void frameRect(QPainter& p, const QRect& rc, const QColor& c)
{
    draw3dRect(p, rc, c, c);
}

QPixmap transformIcon(const QPixmap& icon, QRgb (*fn)(QRgb))
{
    // The image is converted to ARGB32 so that each scanline can be read as an array of QRgb.
    QImage img = icon.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const QRgb px = row[x];
            if ((px & 0x00FFFFFF) == 0)
                continue;  // black stays black
            // Only the RGB part comes from fn, and the pixel keeps its own alpha.
            row[x] = (fn(px) & 0x00FFFFFF) | (px & 0xFF000000);
        }
    }
    return QPixmap::fromImage(img);
}

}  // namespace

CSkinButton::CSkinButton(QWidget* parent) : QPushButton(parent)
{
    init();
}

CSkinButton::CSkinButton(const QString& text, QWidget* parent) : QPushButton(text, parent)
{
    init();
}

CSkinButton::~CSkinButton() = default;

void CSkinButton::init()
{
    // Colours are set without a repaint because the widget is still being built. The clicked
    // connection drives the check-mode toggle.
    SetDefaultColors(false);
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    connect(this, &QAbstractButton::clicked, this, &CSkinButton::onClicked);
}

void CSkinButton::SubclassStyle(unsigned style)
{
    // Only the type bits are kept. A default push style is recorded in m_bIsDefault and then
    // stored as type 0, and bit 0x2 of the raw style turns check mode on.
    m_nTypeStyle = style & BS_TYPEMASK;
    m_bCheckMode = (style & 0x2) != 0;
    if (m_nTypeStyle == BS_DEFPUSHBUTTON) {
        m_bIsDefault = true;
        m_nTypeStyle = 0;
    }
    QPushButton::setDefault(m_bIsDefault);
    update();
}

void CSkinButton::SetButtonStyle(unsigned style, bool repaint)
{
    const unsigned type = style & BS_TYPEMASK;
    // Any other type leaves m_bIsDefault as it was.
    if (type == BS_DEFPUSHBUTTON)
        m_bIsDefault = true;
    else if (type == BS_PUSHBUTTON)
        m_bIsDefault = false;
    QPushButton::setDefault(m_bIsDefault);
    if (repaint)
        update();
}

void CSkinButton::freeIcons()
{
    m_csIcons[0] = {};
    m_csIcons[1] = {};
}

int CSkinButton::SetIcon(unsigned iconIn, int iconOut)
{
    const QPixmap in = LoadIconPixmap(iconIn);
    if (iconOut == kIconGrey || iconOut == kIconDarker)
        return SetIconSpecial(in, iconOut);
    if (iconOut == 0)
        return SetIcon(in, QPixmap());
    const QPixmap out = LoadIconPixmap(static_cast<unsigned>(iconOut));
    // Both slots are emptied, and 1 is the only failing result of these setters.
    if (out.isNull()) {  // the second icon cannot be read
        freeIcons();
        update();
        return 1;
    }
    return SetIcon(in, out);
}

int CSkinButton::SetIcon(const QPixmap& iconIn, const QPixmap& iconOut)
{
    freeIcons();
    // A second icon is kept only when the first one is valid, so a null first icon leaves both
    // slots empty.
    if (!iconIn.isNull()) {
        m_csIcons[0] = {iconIn, iconIn.width(), iconIn.height()};
        if (!iconOut.isNull())
            m_csIcons[1] = {iconOut, iconOut.width(), iconOut.height()};
    }
    update();
    return 0;
}

int CSkinButton::SetIconSpecial(const QPixmap& iconIn, int special)
{
    freeIcons();
    if (!iconIn.isNull()) {
        m_csIcons[0] = {iconIn, iconIn.width(), iconIn.height()};
        QPixmap second;
        // A special value other than grey or darker leaves only the first icon.
        if (special == kIconGrey)
            second = CreateGrayscaleIcon(iconIn);
        else if (special == kIconDarker)
            second = CreateDarkerIcon(iconIn);
        if (!second.isNull())
            m_csIcons[1] = {second, second.width(), second.height()};
    }
    update();
    return 0;
}

QPixmap CSkinButton::CreateGrayscaleIcon(const QPixmap& icon)
{
    return transformIcon(icon, [](QRgb px) {
        // Weighted luminance, truncated. Pure red 255 gives 0.299*255=76.2, so 76.
        const int g = static_cast<int>(0.299 * qRed(px) + 0.587 * qGreen(px) + 0.114 * qBlue(px));
        return qRgb(g, g, g);
    });
}

QPixmap CSkinButton::CreateDarkerIcon(const QPixmap& icon)
{
    return transformIcon(icon, [](QRgb px) {
        // Each channel loses a quarter, truncated: 200 becomes 150, and 255 becomes 191.
        auto dark = [](int c) { return static_cast<int>(c - c * 0.25); };
        return qRgb(dark(qRed(px)), dark(qGreen(px)), dark(qBlue(px)));
    });
}

void CSkinButton::SetFlat(bool flat, bool repaint)
{
    m_bIsFlat = flat;
    if (!flat)
        m_bMouseOnButton = false;
    if (repaint)
        update();
}

void CSkinButton::SetCheck(int check, bool repaint)
{
    // Ignored unless check mode was turned on through SubclassStyle.
    if (!m_bCheckMode)
        return;
    m_bChecked = check != 0;
    if (repaint)
        update();
}

void CSkinButton::SetCheckState(int state)
{
    if (!m_bCheckMode)
        return;
    // States 1 and 2 both count as checked, and any other value unchecks.
    m_bChecked = state == 1 || state == 2;
    update();
}

void CSkinButton::SetDefaultColors(bool repaint)
{
    const QColor face = GetSysColor(COLOR_BTNFACE);
    const QColor text = GetSysColor(COLOR_BTNTEXT);
    // Each even index gets the face colour and the odd index after it gets the text colour.
    for (int i = 0; i < BTNST_MAX_COLORS; i += 2) {
        m_crColors[i] = face;
        m_crColors[i + 1] = text;
    }
    if (repaint)
        update();
}

void CSkinButton::SetColor(ColorIndex index, const QColor& color, bool repaint)
{
    // An out-of-range index is ignored.
    if (index < 0 || index >= BTNST_MAX_COLORS)
        return;
    m_crColors[index] = color;
    if (repaint)
        update();
}

void CSkinButton::SetTooltipText(unsigned stringId, bool activate)
{
    const QString text = LoadString(stringId);
    if (text.isEmpty())
        return;
    SetTooltipText(text, activate);
}

void CSkinButton::SetTooltipText(const QString& text, bool activate)
{
    if (text.isNull())
        return;
    m_strTooltip = text;
    m_bTooltipActive = activate;
    // When inactive, the text is kept in m_strTooltip but the Qt tooltip is cleared.
    setToolTip(activate ? m_strTooltip : QString());
}

QSize CSkinButton::sizeHint() const
{
    QSize hint = QPushButton::sizeHint();
    // A 16x16 icon asks for at least 24x24, which leaves 4 px on each side.
    if (m_csIcons[0].width > 0)
        hint = hint.expandedTo(QSize(m_csIcons[0].width + 8, m_csIcons[0].height + 8));
    return hint;
}

void CSkinButton::onClicked()
{
    // Runs after QAbstractButton has handled the click, so check mode flips on every completed
    // click.
    setFocus(Qt::MouseFocusReason);
    if (m_bCheckMode) {
        m_bChecked = !m_bChecked;
        update();
    }
}

void CSkinButton::endHover()
{
    if (m_bIsFlat && m_bMouseOnButton) {
        m_bMouseOnButton = false;
        update();
    }
}

void CSkinButton::enterEvent(QEnterEvent* event)
{
    QPushButton::enterEvent(event);
    // A drag that began elsewhere with the left button held does not start the hover look.
    if ((QGuiApplication::mouseButtons() & Qt::LeftButton) && !m_bMouseOnButton)
        return;
    if (m_bIsFlat && isEnabled() && !m_bMouseOnButton) {
        m_bMouseOnButton = true;
        update();
    }
}

void CSkinButton::mouseMoveEvent(QMouseEvent* event)
{
    QPushButton::mouseMoveEvent(event);
    if ((event->buttons() & Qt::LeftButton) && !m_bMouseOnButton)
        return;
    if (!m_bIsFlat || !isEnabled())
        return;
    // While the button is held, move events keep arriving outside the widget, and leaving the
    // rectangle ends the hover.
    const bool over = rect().contains(event->position().toPoint());
    if (over && !m_bMouseOnButton) {
        m_bMouseOnButton = true;
        update();
    } else if (!over) {
        endHover();
    }
}

void CSkinButton::leaveEvent(QEvent* event)
{
    endHover();
    QPushButton::leaveEvent(event);
}

void CSkinButton::focusOutEvent(QFocusEvent* event)
{
    QPushButton::focusOutEvent(event);
    endHover();
}

void CSkinButton::hideEvent(QHideEvent* event)
{
    QPushButton::hideEvent(event);
    endHover();
}

void CSkinButton::changeEvent(QEvent* event)
{
    QPushButton::changeEvent(event);
    switch (event->type()) {
    case QEvent::EnabledChange:
        if (!isEnabled()) {
            // A disabled button cannot keep focus, so focus goes to the next child or, failing
            // that, to the parent.
            if (hasFocus() && !focusNextChild() && parentWidget())
                parentWidget()->setFocus();
            endHover();
        }
        break;
    case QEvent::ActivationChange:
        if (!isActiveWindow())
            endHover();
        break;
    case QEvent::ApplicationPaletteChange:
        // The desktop's colours changed: the scheme follows them.
        SetDefaultColors(true);
        break;
    default:
        break;
    }
}

void CSkinButton::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A quick second click is a click of its own, not a double click.
    mousePressEvent(event);
}

void CSkinButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // In check mode a checked button is drawn as pressed.
    m_bIsPressed = m_bCheckMode ? (isDown() || m_bChecked) : isDown();
    m_bIsFocused = hasFocus();
    m_bIsDisabled = !isEnabled();

    QRect item = rect();
    // For a non-flat focused or default button, `item` is shrunk by 1 px on each side, so the
    // border is drawn inside the black frame.
    DrawBackground(p, item);
    DrawBorder(p, item);

    QRect caption = item;
    // DrawIcon moves the caption's left edge past the icon when there is text.
    if (!m_csIcons[0].pixmap.isNull())
        DrawIcon(p, item, caption);
    if (!text().isEmpty())
        DrawCaption(p, caption);

    if (!m_bIsFlat && m_bIsFocused) {
        QStyleOptionFocusRect opt;
        opt.initFrom(this);
        opt.rect = item.adjusted(3, 3, -3, -3);
        opt.backgroundColor = m_crColors[BTNST_COLOR_BK_FOCUS];
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &opt, &p, this);
    }
}

void CSkinButton::DrawBackground(QPainter& p, QRect& rect)
{
    if (!m_bIsFlat && (m_bIsFocused || m_bIsDefault)) {
        frameRect(p, rect, Qt::black);
        rect.adjust(1, 1, -1, -1);
    }
    QColor fill;
    // Hover or press selects the in colours, then focus, then the out colours. DrawCaption makes
    // the same choice for text.
    if (m_bMouseOnButton || m_bIsPressed)
        fill = m_crColors[BTNST_COLOR_BK_IN];
    else if (m_bIsFocused)
        fill = m_crColors[BTNST_COLOR_BK_FOCUS];
    else
        fill = m_crColors[BTNST_COLOR_BK_OUT];
    p.fillRect(rect, fill);
}

void CSkinButton::DrawBorder(QPainter& p, const QRect& rect)
{
    const QColor shadow = GetSysColor(COLOR_BTNSHADOW);
    const QColor hilight = GetSysColor(COLOR_BTNHIGHLIGHT);
    if (m_bIsPressed) {
        if (m_bIsFlat)
            draw3dRect(p, rect, shadow, hilight);
        else
            frameRect(p, rect, shadow);
        return;
    }
    if (m_bIsFlat) {
        if (m_bMouseOnButton)
            draw3dRect(p, rect, hilight, shadow);
        return;
    }
    const Edges e = edgesOf(rect);
    const QColor light = GetSysColor(COLOR_3DLIGHT);
    const QColor dark = GetSysColor(COLOR_3DDKSHADOW);
    // The raised border is two rings. The outer ring is highlight on the top-left and 3-D dark
    // shadow on the bottom-right. The inner ring is 3-D light on the top-left and shadow on the
    // bottom-right.
    line(p, e.l, e.b - 1, e.l, e.t, hilight);
    line(p, e.l, e.t, e.r, e.t, hilight);
    line(p, e.l + 1, e.b - 1, e.l + 1, e.t + 1, light);
    line(p, e.l + 1, e.t + 1, e.r, e.t + 1, light);
    line(p, e.l, e.b - 1, e.r - 1, e.b - 1, dark);
    // Runs from b-1 up to t-1 excluded, so it covers rows t..b-1, the full height.
    line(p, e.r - 1, e.b - 1, e.r - 1, e.t - 1, dark);
    line(p, e.l + 1, e.b - 2, e.r - 2, e.b - 2, shadow);
    line(p, e.r - 2, e.b - 2, e.r - 2, e.t, shadow);
}

void CSkinButton::DrawIcon(QPainter& p, const QRect& rect, QRect& captionRect)
{
    int slot = 0;
    if (!m_csIcons[1].pixmap.isNull()) {
        // The second icon shows when the button is neither hovered nor pressed. In check mode only
        // the pressed state counts, and hover is ignored.
        if (m_bCheckMode ? !m_bIsPressed : (!m_bMouseOnButton && !m_bIsPressed))
            slot = 1;
    }
    const IconSlot& icon = m_csIcons[slot];
    QRect iconRect = rect;
    if (!text().isEmpty()) {
        iconRect.setLeft(iconRect.left() + 3);
        captionRect.setLeft(captionRect.left() + 3 + icon.width);
    } else {
        // Without text the icon is centred: a 40 px wide area and a 16 px icon give a left offset
        // of 12.
        iconRect.setLeft(iconRect.left() + (iconRect.width() - icon.width) / 2);
    }
    iconRect.setTop(iconRect.top() + (iconRect.height() - icon.height) / 2);
    iconRect.setSize(QSize(icon.width, icon.height));
    // A pressed push button moves its content 1 px down and right. Check mode does not, because a
    // checked button stays pressed.
    if (m_bIsPressed && !m_bCheckMode)
        iconRect.translate(1, 1);

    if (m_bIsDisabled) {
        QStyleOption opt;
        opt.initFrom(this);
        p.drawPixmap(iconRect.topLeft(),
                     style()->generatedIconPixmap(QIcon::Disabled, icon.pixmap, &opt));
    } else {
        p.drawPixmap(iconRect.topLeft(), icon.pixmap);
    }
}

void CSkinButton::DrawCaption(QPainter& p, const QRect& captionRect)
{
    QRect area = captionRect;
    if (m_bIsPressed && !m_bCheckMode)
        area.translate(1, 1);
    const int flags = Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap | Qt::TextShowMnemonic;
    p.setFont(font());
    QRect measured = p.fontMetrics().boundingRect(area, flags, text());
    // Centres the measured text in `area`. For a 100x30 area at (0,0) and a 60x14 result at
    // (20,0), the shift is dx=0 and dy=8.
    measured.translate((area.width() - measured.width()) / 2 - (measured.left() - area.left()),
                       (area.height() - measured.height()) / 2 - (measured.top() - area.top()));
    // Disabled text is drawn twice: a highlight copy offset by (1,1), then the shadow colour on
    // top of it.
    if (m_bIsDisabled) {
        p.setPen(GetSysColor(COLOR_3DHILIGHT));
        p.drawText(measured.translated(1, 1), flags, text());
        p.setPen(GetSysColor(COLOR_3DSHADOW));
        p.drawText(measured, flags, text());
        return;
    }
    if (m_bMouseOnButton || m_bIsPressed)
        p.setPen(m_crColors[BTNST_COLOR_FG_IN]);
    else if (m_bIsFocused)
        p.setPen(m_crColors[BTNST_COLOR_FG_FOCUS]);
    else
        p.setPen(m_crColors[BTNST_COLOR_FG_OUT]);
    p.drawText(measured, flags, text());
}
