#pragma once

#include "flash/host/FlashControl.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

namespace flash::host {

// Shows the engine's pictures on the user-interface thread and forwards mouse input to it.
// The engine itself lives on the playback thread; this widget only receives finished frames.
class FlashWidget : public QWidget {
    Q_OBJECT
public:
    explicit FlashWidget(FlashControl* control, QWidget* parent = nullptr);

    QImage lastFrame() const { return m_frame; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    void showFrame(const QImage& frame);
    QPointF toStage(QPointF widgetPos) const;

    QPointer<FlashControl> m_control;
    QImage m_frame;
};

}  // namespace flash::host
