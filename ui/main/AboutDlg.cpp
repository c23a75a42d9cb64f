/*
 * Shows a fixed 400 by 250 frameless about box that paints one picture stretched over the window
 * and closes on a left click.
 */
#include "ui/main/AboutDlg.h"

#include "res/Resource.h"
#include "res/Resources.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    m_picture = LoadBitmap(IDB_ABOUT);
    setFixedSize(400, 250);
    setWindowTitle(tr("About Tessaly"));
    // The rounded mask, radius 7, is skipped on the offscreen platform.
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
        QPainterPath path;
        path.addRoundedRect(QRectF(0, 0, 400, 250), 7, 7);
        setMask(QRegion(path.toFillPolygon().toPolygon()));
    }
}

void CAboutDlg::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // When the picture cannot be loaded, a plain dark fill keeps the box drawn.
    if (m_picture.isNull())
        p.fillRect(rect(), QColor(0x1b, 0x20, 0x2a));
    else
        p.drawPixmap(rect(), m_picture);
}

void CAboutDlg::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        reject();
}
