#pragma once

#include <QImage>
#include <QPointF>
#include <QString>
#include <QWidget>

#include <memory>
#include <mutex>
#include <vector>

// Mouse input for a player, handed from the user-interface thread to the thread that owns the
// engine. The widget only appends; the playback thread takes everything at once between passes.
class CPlayerInput {
public:
    struct Event {
        enum Kind { Move, Down, Up, KeyDown, KeyUp, Text };
        Event(Kind k = Move, QPointF at = {}) : kind(k), widgetPos(at) {}
        Kind kind;
        QPointF widgetPos;  // in the player widget's pixels
        int keyCode = 0, ascii = 0;  // keys: Flash key code and character
        QString text;                // typed text
    };
    void Push(const Event& e);
    std::vector<Event> TakeAll();

private:
    std::mutex m_mutex;
    std::vector<Event> m_events;
};

// The player window: a plain widget on the user-interface thread that shows the finished
// pictures the playback thread sends and passes left-button and move input back to it.
// Right-button input never reaches the movie (there is no player menu to open).
class CPlayerWidget : public QWidget {
    Q_OBJECT
public:
    CPlayerWidget(std::shared_ptr<CPlayerInput> input, QWidget* parent = nullptr);

    void ShowFrame(const QImage& frame);
    QImage LastFrame() const { return m_frame; }
    int FramesShown() const { return m_nFrames; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void contextMenuEvent(QContextMenuEvent*) override;
    // Keys and typed text go to the movie (its text fields, Key listeners, Tab order).
    void keyPressEvent(QKeyEvent*) override;
    void keyReleaseEvent(QKeyEvent*) override;
    bool focusNextPrevChild(bool) override { return false; }

private:
    std::shared_ptr<CPlayerInput> m_input;
    QImage m_frame;
    int m_nFrames = 0;
};
