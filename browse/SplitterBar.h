#pragma once

#include "platform/PostedMessage.h"

#include <QLabel>
#include <QPointer>
#include <QWidget>

// The thin bar between the folder tree and the movie list. Dragging it shows an inverted
// vertical tracking line over its parent; releasing it posts WM_SPLITTER_MOVED to the parent
// with the release point in screen coordinates (the parent clamps and lays out).
class CSplitterBar : public QWidget {
    Q_OBJECT
public:
    static constexpr unsigned WM_SPLITTER_MOVED = platform::WM_USER + 202;
    static constexpr int kMinPane = 200;  // neither side of the tracking line gets narrower

    explicit CSplitterBar(QWidget* parent = nullptr);
    ~CSplitterBar() override;

    // The tracking line last drawn (screen coordinates); both 0 when none is drawn.
    int TrackX() const { return m_nTrackX; }
    int TrackY() const { return m_nTrackY; }
    static bool IsDragging() { return s_bDragging; }

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void drawLine(int screenX);
    void eraseLine();

    int m_nTrackX = 0;
    int m_nTrackY = 0;
    QPointer<QLabel> m_pLine;
    static bool s_bDragging;
};
