/*
 * Splitter bar that the user drags to resize the browser page's panes. A left press grabs the
 * mouse and sets the shared drag flag. Each move draws an inverted line at the clamped position.
 * The release erases the line, lets go of the mouse and posts WM_SPLITTER_MOVED, with the screen
 * point, to the parent, which lays the page out again.
 */
#include "browse/SplitterBar.h"

#include "res/Resource.h"
#include "res/Resources.h"
#include "ui/SysColors.h"

#include <QMouseEvent>
#include <QPainter>

// Static: one flag shared by all bars.
bool CSplitterBar::s_bDragging = false;

CSplitterBar::CSplitterBar(QWidget* parent) : QWidget(parent)
{
    setCursor(LoadCursor(IDC_SPLIT_BAR));
}

CSplitterBar::~CSplitterBar()
{
    // A bar destroyed mid-drag clears the flag, so no other bar acts as if a drag were running.
    if (s_bDragging && mouseGrabber() == this)
        s_bDragging = false;
    delete m_pLine;
}

void CSplitterBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), GetSysColor(COLOR_BTNFACE));
}

void CSplitterBar::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(e);
        return;
    }
    setCursor(LoadCursor(IDC_SPLIT_BAR));
    s_bDragging = true;
    grabMouse();
    e->accept();
}

void CSplitterBar::mouseMoveEvent(QMouseEvent* e)
{
    setCursor(LoadCursor(IDC_SPLIT_BAR));
    if (!s_bDragging || !parentWidget())
        return;
    const QPoint global = e->globalPosition().toPoint();
    // Zero coordinates mean no line is shown yet.
    if (m_nTrackX != 0 && m_nTrackY != 0)
        eraseLine();
    // The bar's parent is the browser page: the tree and the list keep 200 pixels each.
    QWidget* parent = parentWidget();
    const int left = parent->mapToGlobal(QPoint(0, 0)).x();
    int x = global.x();
    // With the parent at screen x 100 and 800 pixels wide, the line stays between 300 and 700.
    if (x < left + kMinPane)
        x = left + kMinPane;
    if (x > left + parent->width() - kMinPane)
        x = left + parent->width() - kMinPane;
    drawLine(x);
    m_nTrackX = x;
    // y is forced to be non-zero so that the check above still sees a drawn line when the pointer
    // is on screen row 0.
    m_nTrackY = global.y() != 0 ? global.y() : 1;
}

void CSplitterBar::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(e);
        return;
    }
    if (s_bDragging) {
        if (m_nTrackX != 0 && m_nTrackY != 0)
            eraseLine();
        m_nTrackX = m_nTrackY = 0;
    }
    releaseMouse();
    const bool wasDragging = s_bDragging;
    s_bDragging = false;
    if (wasDragging) {
        // The raw release point is posted; the page clamps it itself.
        const QPoint global = e->globalPosition().toPoint();
        platform::PostMessage(parentWidget(), WM_SPLITTER_MOVED, static_cast<std::uintptr_t>(global.x()),
                              global.y());
    }
}

void CSplitterBar::drawLine(int screenX)
{
    // The line inverts what lies under it: a strip of the parent, rendered, then inverted.
    QWidget* parent = parentWidget();
    const QPoint local = parent->mapFromGlobal(QPoint(screenX, mapToGlobal(QPoint(0, 0)).y()));
    // A two-pixel strip of the parent, at the bar's own top and height.
    const QRect strip(local.x(), y(), 2, height());
    if (!m_pLine) {
        m_pLine = new QLabel(parent);
        m_pLine->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // Hidden before the grab so that the old line is not captured into the new image.
    m_pLine->hide();
    QImage image = parent->grab(strip).toImage();
    image.invertPixels();
    m_pLine->setPixmap(QPixmap::fromImage(image));
    m_pLine->setGeometry(strip);
    m_pLine->raise();
    m_pLine->show();
}

void CSplitterBar::eraseLine()
{
    if (m_pLine)
        m_pLine->hide();
}
