/*
 * Displays frames pushed by a FlashControl and maps mouse input back to stage pixels. The control
 * is told the widget's size at construction and on every resize as its preview size, and emits
 * frameReady from its playback thread. The queued connection delivers each frame to showFrame on
 * this thread, which stores it and schedules a repaint. Mouse positions pass through toStage, the
 * inverse of a centred show-all fit, before being forwarded.
 */
#include "flash/host/FlashWidget.h"

#include <QMouseEvent>
#include <QPainter>

namespace flash::host {

FlashWidget::FlashWidget(FlashControl* control, QWidget* parent) : QWidget(parent), m_control(control)
{
    // Tracking delivers moves with no button held, so hover reaches the movie.
    setMouseTracking(true);
    // paintEvent covers every pixel, black or the frame, so Qt need not erase first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    if (control) {
        connect(control, &FlashControl::frameReady, this, &FlashWidget::showFrame, Qt::QueuedConnection);
        control->setPreviewSize(size());
    }
}

void FlashWidget::showFrame(const QImage& frame)
{
    m_frame = frame;
    update();
}

void FlashWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (m_frame.isNull())
        p.fillRect(rect(), Qt::black);
    else
        p.drawImage(rect(), m_frame);
}

void FlashWidget::resizeEvent(QResizeEvent*)
{
    if (m_control)
        m_control->setPreviewSize(size());
}

QPointF FlashWidget::toStage(QPointF pos) const
{
    const QSize stage = m_control ? m_control->stageSize() : QSize();
    // An unknown stage or a zero-size widget would divide by zero below, so the position passes
    // through unchanged.
    if (stage.isEmpty() || width() <= 0 || height() <= 0)
        return pos;
    // Widget 800x400, stage 550x400: s = min(1.45, 1.0) = 1.0, ox = 125, oy = 0, so widget point
    // (125, 0) maps to stage (0, 0).
    const double s = std::min(double(width()) / stage.width(), double(height()) / stage.height());
    const double ox = (width() - stage.width() * s) / 2, oy = (height() - stage.height() * s) / 2;
    return QPointF((pos.x() - ox) / s, (pos.y() - oy) / s);
}

void FlashWidget::mouseMoveEvent(QMouseEvent* e)
{
    if (m_control)
        m_control->mouseMove(toStage(e->position()));
}

void FlashWidget::mousePressEvent(QMouseEvent* e)
{
    // Right-button input belongs to the host's context menu, never to the movie.
    if (m_control && e->button() == Qt::LeftButton)
        m_control->mouseButton(toStage(e->position()), true);
}

void FlashWidget::mouseReleaseEvent(QMouseEvent* e)
{
    if (m_control && e->button() == Qt::LeftButton)
        m_control->mouseButton(toStage(e->position()), false);
}

}  // namespace flash::host
