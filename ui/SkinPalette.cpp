/*
 * Builds one dark palette for the whole application and installs it with the Fusion style;
 * widgets, and GetSysColor through the application palette, then read these colours.
 */
#include "ui/SkinPalette.h"

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>

QPalette SkinPalette()
{
    QPalette p;
    const QColor window(0x1b, 0x1f, 0x27), base(0x12, 0x15, 0x1b), text(0xe8, 0xec, 0xf9);
    const QColor button(0x2b, 0x31, 0x3d), accent(0x37, 0xb6, 0xff), dim(0x6b, 0x73, 0x82);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Highlight, accent);
    p.setColor(QPalette::HighlightedText, QColor(0x0b, 0x0d, 0x11));
    p.setColor(QPalette::Light, QColor(0x4a, 0x53, 0x63));
    p.setColor(QPalette::Midlight, QColor(0x3a, 0x42, 0x51));
    p.setColor(QPalette::Mid, QColor(0x24, 0x29, 0x33));
    p.setColor(QPalette::Dark, QColor(0x12, 0x15, 0x1b));
    p.setColor(QPalette::Shadow, QColor(0x05, 0x06, 0x08));
    p.setColor(QPalette::ToolTipBase, QColor(0x24, 0x29, 0x33));
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, dim);
    p.setColor(QPalette::Link, accent);
    p.setColor(QPalette::LinkVisited, QColor(0x9b, 0x8c, 0xff));
    // Only the text roles get a separate disabled colour; every other role keeps one value in all
    // colour groups, so disabled widgets differ from active ones only by dimmed text.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, dim);
    return p;
}

void ApplySkinPalette()
{
    // If the Fusion style cannot be created the current style stays, but the palette is still set.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);
    QApplication::setPalette(SkinPalette());
}
