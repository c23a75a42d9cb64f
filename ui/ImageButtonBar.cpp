/*
 * Implements a strip of buttons, each a rectangle cut from four bitmaps of the same size. Create
 * stores the bitmaps and the item table, and the normal bitmap sets the widget's natural size. The
 * mouse handlers keep m_nHotIndex, m_nPressedIndex and m_bTracking in step. OnPaint draws the
 * normal bitmap, then overlays the hot or pressed rectangle and every disabled rectangle taken
 * from the matching bitmap. A left press and release inside the same enabled button posts that
 * item's id to the notify target.
 */
#include "ui/ImageButtonBar.h"

#include "platform/PostedMessage.h"
#include "res/Resources.h"
#include "res/Strings.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>

CImageButtonBar::CImageButtonBar(QWidget* parent) : QWidget(parent)
{
    setMouseTracking(true);
    // The bar paints every pixel itself: no background erase.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CImageButtonBar::~CImageButtonBar() = default;

bool CImageButtonBar::Create(int count, const ImageBarItem* items, const unsigned bitmapIds[4])
{
    const QPixmap bitmaps[4] = {LoadBitmap(bitmapIds[0]), LoadBitmap(bitmapIds[1]), LoadBitmap(bitmapIds[2]),
                                LoadBitmap(bitmapIds[3])};
    return Create(count, items, bitmaps);
}

// Resets hot and pressed state so no index from an earlier item set survives. The count is clamped
// to 0..kMaxItems and forced to 0 when items is null.
bool CImageButtonBar::Create(int count, const ImageBarItem* items, const QPixmap bitmaps[4])
{
    m_bmpNormal = bitmaps[0];
    m_bmpHot = bitmaps[1];
    m_bmpPressed = bitmaps[2];
    m_bmpDisabled = bitmaps[3];
    m_nWidth = m_bmpNormal.width();
    m_nHeight = m_bmpNormal.height();
    m_nHotIndex = -1;
    m_nPressedIndex = -1;
    m_nCount = std::clamp(count, 0, kMaxItems);
    if (items)
        std::copy(items, items + m_nCount, m_items);
    else
        m_nCount = 0;
    update();
    return true;
}

void CImageButtonBar::SetNotify(QObject* wnd, unsigned msg)
{
    m_pNotifyWnd = wnd;
    m_nNotifyMsg = msg;
}

// Changes only the first item with this id and repaints only when its state actually flips; an
// unknown id does nothing.
void CImageButtonBar::SetItemEnabled(int id, bool enabled)
{
    for (int i = 0; i < m_nCount; ++i) {
        if (m_items[i].id != id)
            continue;
        const std::int32_t value = enabled ? 1 : 0;
        if ((m_items[i].enabled != 0) != enabled) {
            m_items[i].enabled = value;
            update();
        }
        return;
    }
}

QRect CImageButtonBar::itemRect(int index) const
{
    const ImageBarItem& it = m_items[index];
    return QRect(it.x, it.y, it.width, it.height);
}

int CImageButtonBar::HitTest(const QPoint& pt) const
{
    for (int i = 0; i < m_nCount; ++i)
        if (m_items[i].enabled && itemRect(i).contains(pt))
            return i;
    return -1;
}

QSize CImageButtonBar::sizeHint() const
{
    return QSize(m_nWidth, m_nHeight);
}

void CImageButtonBar::mouseMoveEvent(QMouseEvent* e)
{
    if (m_bTracking)
        return;  // a held button keeps its pressed look
    const int hit = HitTest(e->position().toPoint());
    if (hit != m_nHotIndex) {
        m_nHotIndex = hit;
        update();
    }
}

void CImageButtonBar::leaveEvent(QEvent* e)
{
    QWidget::leaveEvent(e);
    if (!m_bTracking && m_nHotIndex != -1) {
        m_nHotIndex = -1;
        update();
    }
}

void CImageButtonBar::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(e);
        return;
    }
    // A press outside every enabled button still starts tracking, with index -1. Hover stays
    // frozen until release, and that release posts nothing.
    const int hit = HitTest(e->position().toPoint());
    const bool changed = hit != m_nPressedIndex;
    m_nHotIndex = hit;
    m_nPressedIndex = hit;
    if (changed)
        update();
    // The press is held (Qt grabs the pointer for us) even outside every button.
    m_bTracking = true;
}

void CImageButtonBar::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton || !m_bTracking) {
        QWidget::mouseReleaseEvent(e);
        return;
    }
    // The id is posted only if the release lands inside the pressed button's rectangle, the notify
    // object still exists and the item is still enabled. Hot and pressed are cleared either way,
    // so no button looks hot until the pointer moves again.
    const int pressed = m_nPressedIndex;
    if (pressed != -1 && itemRect(pressed).contains(e->position().toPoint()) && m_pNotifyWnd &&
        m_items[pressed].enabled) {
        update();
        platform::PostMessage(m_pNotifyWnd, m_nNotifyMsg, static_cast<std::uintptr_t>(m_items[pressed].id), 0);
    }
    m_nHotIndex = -1;
    m_nPressedIndex = -1;
    if (pressed != -1)
        update();
    m_bTracking = false;
}

bool CImageButtonBar::event(QEvent* e)
{
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        // The tooltip comes from the first item whose rectangle holds the pointer, disabled items
        // included, and stays up while the pointer is inside that rectangle. Elsewhere any tooltip
        // is hidden and the event is marked ignored but still reported as handled.
        for (int i = 0; i < m_nCount; ++i) {
            const QRect r = itemRect(i);
            if (r.contains(help->pos())) {
                QToolTip::showText(help->globalPos(), LoadString(static_cast<unsigned>(m_items[i].tipId)), this, r);
                return true;
            }
        }
        QToolTip::hideText();
        e->ignore();
        return true;
    }
    return QWidget::event(e);
}

void CImageButtonBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    OnPaint(p);
}

void CImageButtonBar::OnPaint(QPainter& p)
{
    const int W = m_nWidth;
    const int H = m_nHeight;
    const int cw = width();
    if (m_bmpNormal.isNull())
        return;

    if (cw <= W) {
        p.drawPixmap(0, 0, m_bmpNormal);
    } else {
        // Left part as it is, column W-6 stretched over the extra width, then the right end.
        p.drawPixmap(QRect(0, 0, W - 6, H), m_bmpNormal, QRect(0, 0, W - 6, H));
        // Example with W = 100 and cw = 150: columns 0-93 are copied, column 94 is stretched over
        // x 94-143, and columns 94-99 land at x 144-149.
        p.drawPixmap(QRect(W - 6, 0, cw - 6 - (W - 6), H), m_bmpNormal, QRect(W - 6, 0, 1, H));
        p.drawPixmap(QRect(cw - 6, 0, 6, H), m_bmpNormal, QRect(W - 6, 0, 6, H));
    }

    // Pressed takes priority over hot. Disabled overlays come last, so a disabled button never
    // looks hot or pressed.
    if (m_nPressedIndex != -1) {
        const QRect r = itemRect(m_nPressedIndex);
        p.drawPixmap(r, m_bmpPressed, r);
    } else if (m_nHotIndex != -1) {
        const QRect r = itemRect(m_nHotIndex);
        p.drawPixmap(r, m_bmpHot, r);
    }
    for (int i = 0; i < m_nCount; ++i) {
        if (!m_items[i].enabled) {
            const QRect r = itemRect(i);
            p.drawPixmap(r, m_bmpDisabled, r);
        }
    }
}
