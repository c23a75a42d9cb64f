#pragma once

#include "flash/player/Player.h"

#include <QString>
#include <vector>

namespace flash::host {

// Simulated input as the test movies' input.json files give it: a list of steps, one Wait per
// frame; the other steps happen before the next frame.
struct InputStep {
    enum Type { Wait, MouseMove, MouseDown, MouseUp, KeyDown, KeyUp, TextInput } type = Wait;
    QPointF pos;       // stage pixels
    int button = 1;  // Flash key code of the mouse button: 1 left, 4 middle, 2 right
    int keyCode = 0, ascii = 0;
    QString text;
};

class InputScript {
public:
    // False with a message when the file is unreadable or not such a list.
    bool load(const QString& path, QString* error);
    bool parse(const QByteArray& json, QString* error);
    // Applies the steps up to and including the next Wait (or the end).
    void applyUntilWait(player::Player& player);
    bool atEnd() const { return m_next >= m_steps.size(); }
    const std::vector<InputStep>& steps() const { return m_steps; }

private:
    std::vector<InputStep> m_steps;
    std::size_t m_next = 0;
};

}  // namespace flash::host
