#include "record/panel/PlayerWidget.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>

void CPlayerInput::Push(const Event& e)
{
    std::lock_guard lock(m_mutex);
    // A slow engine must not make input pile up without bound: keep the latest moves.
    if (m_events.size() > 256)
        m_events.erase(m_events.begin());
    m_events.push_back(e);
}

std::vector<CPlayerInput::Event> CPlayerInput::TakeAll()
{
    std::lock_guard lock(m_mutex);
    std::vector<Event> out;
    out.swap(m_events);
    return out;
}

CPlayerWidget::CPlayerWidget(std::shared_ptr<CPlayerInput> input, QWidget* parent)
    : QWidget(parent), m_input(std::move(input))
{
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setContextMenuPolicy(Qt::PreventContextMenu);
}

void CPlayerWidget::ShowFrame(const QImage& frame)
{
    m_frame = frame;
    ++m_nFrames;
    update();
}

void CPlayerWidget::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (m_frame.isNull())
        p.fillRect(rect(), Qt::white);  // the empty stage until the first picture
    else
        p.drawImage(rect(), m_frame);
}

void CPlayerWidget::mouseMoveEvent(QMouseEvent* e)
{
    if (m_input)
        m_input->Push({CPlayerInput::Event::Move, e->position()});
}

void CPlayerWidget::mousePressEvent(QMouseEvent* e)
{
    if (m_input && e->button() == Qt::LeftButton)
        m_input->Push({CPlayerInput::Event::Down, e->position()});
}

void CPlayerWidget::mouseReleaseEvent(QMouseEvent* e)
{
    if (m_input && e->button() == Qt::LeftButton)
        m_input->Push({CPlayerInput::Event::Up, e->position()});
}

void CPlayerWidget::contextMenuEvent(QContextMenuEvent* e)
{
    e->accept();
}
