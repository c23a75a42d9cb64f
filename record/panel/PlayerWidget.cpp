/*
 * Carries input from the player widget on the user-interface thread to the playback thread, and
 * shows the pictures that thread hands back. The widget turns mouse and key events into Events and
 * pushes them into a shared CPlayerInput under its mutex; the playback thread drains them with
 * TakeAll. ShowFrame keeps one picture, which paintEvent draws.
 */
#include "record/panel/PlayerWidget.h"

#include "flash/host/KeyCodes.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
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
    // The swap empties the queue under the lock, so the caller handles the events without holding
    // it.
    out.swap(m_events);
    return out;
}

CPlayerWidget::CPlayerWidget(std::shared_ptr<CPlayerInput> input, QWidget* parent)
    : QWidget(parent), m_input(std::move(input))
{
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);  // a click into the movie sends it the keys
    setAttribute(Qt::WA_OpaquePaintEvent);
    setContextMenuPolicy(Qt::PreventContextMenu);
}

void CPlayerWidget::ShowFrame(const QImage& frame)
{
    // Only the latest picture is kept; update() lets Qt merge several calls into one repaint.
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

void CPlayerWidget::keyPressEvent(QKeyEvent* e)
{
    const int code = flash::host::FlashKeyCode(e->key());
    // Keys with no engine code and no text go to the default handler.
    if (!m_input || (code == 0 && e->text().isEmpty())) {
        QWidget::keyPressEvent(e);
        return;
    }
    const QString text = e->text();
    // A single character below 128 gives its code: "a" gives 97, "é" gives 0.
    const int ascii = text.size() == 1 && text[0].unicode() < 128 ? text[0].unicode() : 0;
    if (code != 0) {
        CPlayerInput::Event k{CPlayerInput::Event::KeyDown, QPointF()};
        k.keyCode = code;
        k.ascii = ascii;
        m_input->Push(k);
    }
    // Printable text only: control characters are the keys above.
    if (!text.isEmpty() && text[0].isPrint()) {
        CPlayerInput::Event t{CPlayerInput::Event::Text, QPointF()};
        t.text = text;
        m_input->Push(t);
    }
    e->accept();
}

void CPlayerWidget::keyReleaseEvent(QKeyEvent* e)
{
    const int code = flash::host::FlashKeyCode(e->key());
    // Skipping auto-repeat releases means a held key sends repeated KeyDowns but one KeyUp, at the
    // real release.
    if (!m_input || code == 0 || e->isAutoRepeat()) {
        QWidget::keyReleaseEvent(e);
        return;
    }
    CPlayerInput::Event k{CPlayerInput::Event::KeyUp, QPointF()};
    k.keyCode = code;
    m_input->Push(k);
    e->accept();
}

void CPlayerWidget::contextMenuEvent(QContextMenuEvent* e)
{
    e->accept();
}
