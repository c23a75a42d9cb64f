#pragma once
// What the engine's fuzzers share: an offscreen Qt application and SWF records made in memory.
#include <QByteArray>
#include <QGuiApplication>

#include <cstdlib>

namespace tessaly::fuzz {

// Fonts and pictures need a GUI application; offscreen needs no display.
inline void StartOffscreenApplication(int* argc, char*** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QGuiApplication* app = new QGuiApplication(*argc, *argv);
    (void)app;
}

// One SWF tag in its long form.
inline QByteArray Tag(int id, const QByteArray& body)
{
    QByteArray t;
    const int header = (id << 6) | 0x3F;
    t.append(char(header & 0xFF));
    t.append(char(header >> 8));
    for (int k = 0; k < 4; ++k)
        t.append(char((body.size() >> (8 * k)) & 0xFF));
    return t + body;
}

// An uncompressed SWF of the given version around a body that starts with the stage rectangle.
inline QByteArray Swf(const QByteArray& body, int version)
{
    QByteArray swf("FWS");
    swf.append(char(version));
    const int len = int(body.size()) + 8;
    for (int k = 0; k < 4; ++k)
        swf.append(char((len >> (8 * k)) & 0xFF));
    return swf + body;
}

}  // namespace tessaly::fuzz
