#pragma once

#include <QDialog>
#include <QPixmap>

// The about box: the about picture over the whole frameless window, its corners cut round;
// a left click anywhere closes it.
class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QPixmap m_picture;
};
