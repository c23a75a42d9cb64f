/*
 * Implements CLinkLabel on top of QLabel. The text colour is written into the palette's WindowText
 * role from the hover, visited and link state, the underline is forced into the font, and
 * positionWindow shrinks the geometry to fit the text. Before Subclass runs, only colours are
 * applied; afterwards SetURL, SetAutoSize and SetUnderline also refresh the geometry, tooltip or
 * font. m_bApplying marks the label's own font changes so that changeEvent does not react to them.
 */
#include "ui/LinkLabel.h"

#include "ui/OpenLink.h"
#include "ui/SysColors.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMouseEvent>

CLinkLabel::CLinkLabel(QWidget* parent) : QLabel(parent)
{
    init();
}

CLinkLabel::CLinkLabel(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    init();
}

void CLinkLabel::init()
{
    setTextFormat(Qt::PlainText);
    setAttribute(Qt::WA_Hover);
    applyColor();
}

void CLinkLabel::Subclass()
{
    if (m_strUrl.isEmpty())
        m_strUrl = text();
    if (text().isEmpty())
        setText(m_strUrl);
    applyFont();
    m_bSubclassed = true;
    positionWindow();
    setCursor(Qt::PointingHandCursor);
    setToolTip(m_strUrl);
}

void CLinkLabel::SetURL(const QString& url)
{
    m_strUrl = url;
    if (m_bSubclassed) {
        positionWindow();
        setToolTip(m_strUrl);
    }
}

void CLinkLabel::SetLinkColors(const QColor& link, const QColor& visited, const QColor& hover)
{
    m_crLink = link;
    m_crVisited = visited;
    // An invalid hover colour is resolved once, here, so later changes to the desktop palette are
    // not followed.
    m_crHover = hover.isValid() ? hover : GetSysColor(COLOR_HIGHLIGHT);
    applyColor();
}

void CLinkLabel::SetVisited(bool visited)
{
    m_bVisited = visited;
    applyColor();
}

void CLinkLabel::SetAutoSize(bool autoSize)
{
    m_bAutoSize = autoSize;
    if (m_bSubclassed)
        positionWindow();
}

void CLinkLabel::SetUnderline(bool underline)
{
    m_bUnderline = underline;
    if (m_bSubclassed)
        applyFont();
}

QColor CLinkLabel::CurrentColor() const
{
    if (m_bHover)
        return m_crHover;
    return m_bVisited ? m_crVisited : m_crLink;
}

void CLinkLabel::applyColor()
{
    // m_bApplying is raised around setPalette so a change event sent during the call can be told
    // apart from an outside change.
    m_bApplying = true;
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, CurrentColor());
    setPalette(pal);
    m_bApplying = false;
    update();
}

void CLinkLabel::applyFont()
{
    m_bApplying = true;
    QFont f = font();
    f.setUnderline(m_bUnderline);
    setFont(f);
    m_bApplying = false;
}

void CLinkLabel::positionWindow()
{
    // Does nothing unless auto-size is on. Otherwise the height always becomes the single-line
    // text height.
    if (!m_bAutoSize)
        return;
    const QFontMetrics fm(font());
    const QSize textSize = fm.size(Qt::TextSingleLine, text());
    QRect rc = geometry();
    const Qt::Alignment align = alignment();
    // Example with centre alignment, a 200x30 rectangle and 80x16 text: the top moves down 7 and
    // the height becomes 16, then the left moves right 60 and the width becomes 80. Right
    // alignment moves only the left edge, keeping the right edge; left alignment keeps the left
    // edge and shrinks the width.
    if (align & Qt::AlignVCenter) {
        const int dy = (rc.height() - textSize.height()) / 2;
        rc.setTop(rc.top() + dy);
    }
    rc.setHeight(textSize.height());
    if (align & Qt::AlignHCenter) {
        const int dx = (rc.width() - textSize.width()) / 2;
        rc.setLeft(rc.left() + dx);
        rc.setWidth(textSize.width());
    } else if (align & Qt::AlignRight) {
        rc.setLeft(rc.left() + rc.width() - textSize.width());
    } else {
        rc.setWidth(textSize.width());
    }
    setGeometry(rc);
}

void CLinkLabel::enterEvent(QEnterEvent* event)
{
    QLabel::enterEvent(event);
    if (!m_bHover) {
        m_bHover = true;
        applyColor();
        repaint();
    }
}

void CLinkLabel::leaveEvent(QEvent* event)
{
    QLabel::leaveEvent(event);
    if (m_bHover) {
        m_bHover = false;
        applyColor();
        repaint();
    }
}

void CLinkLabel::mousePressEvent(QMouseEvent* event)
{
    // Only a left press arms a click. The release must also be a left release inside the label.
    m_bPressed = event->button() == Qt::LeftButton;
    QLabel::mousePressEvent(event);
}

void CLinkLabel::mouseReleaseEvent(QMouseEvent* event)
{
    const bool click = m_bPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_bPressed = false;
    QLabel::mouseReleaseEvent(event);
    if (click)
        onClicked();
}

void CLinkLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    // A new font (from the dialog) keeps the label's underline.
    if (event->type() == QEvent::FontChange && !m_bApplying && m_bSubclassed && font().underline() != m_bUnderline)
        applyFont();
}

void CLinkLabel::onClicked()
{
    const QString url = m_strUrl.isEmpty() ? text() : m_strUrl;
    const int code = OpenLink(url, SW_SHOW);
    // A result above 32 counts as opened and marks the link visited. Any other result leaves it
    // unvisited, beeps and reports the code.
    m_bVisited = code > 32;
    applyColor();
    if (!m_bVisited) {
        QApplication::beep();
        ReportOpenError(code, this);
    }
}
