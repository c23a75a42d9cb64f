/*
 * Reads a JSON list of simulated input steps and replays them into a Player one frame's worth at a
 * time. load reads the file and hands its bytes to parse, which replaces the steps and rewinds the
 * cursor. applyUntilWait then applies steps from the cursor up to and including the next Wait, so
 * a caller invokes it once per frame. Key names in the file are turned into Flash key codes and
 * characters by KeyFromName.
 */
#include "flash/host/InputScript.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace flash::host {

namespace {

// Flash key codes and characters for the key names the input files use.
void KeyFromName(const QString& name, int& code, int& ascii)
{
    // Named keys are matched first and case-insensitively; only Tab, Enter/Return, Escape, Space
    // and Backspace also yield a character. Thus "space" gives code 32 and character 32, while
    // "Shift" gives code 16 and character 0.
    static const std::pair<const char*, int> named[] = {
        {"Tab", 9},     {"Enter", 13},  {"Return", 13}, {"Escape", 27}, {"Space", 32},   {"Backspace", 8}, {"Shift", 16},
        {"Control", 17}, {"Alt", 18},   {"Left", 37},   {"Up", 38},     {"Right", 39},   {"Down", 40},     {"Delete", 46},
        {"Home", 36},   {"End", 35},    {"PageUp", 33}, {"PageDown", 34}, {"Insert", 45},
    };
    for (auto [n, c] : named) {
        if (name.compare(QLatin1String(n), Qt::CaseInsensitive) == 0) {
            code = c;
            ascii = c == 9 || c == 13 || c == 27 || c == 32 || c == 8 ? c : 0;
            return;
        }
    }
    // A single character keeps its own value as the character; letters use their upper case as the
    // code, so "a" gives code 65 and character 97, and "1" gives 49 for both.
    if (name.size() == 1) {
        const QChar ch = name[0];
        ascii = ch.unicode();
        code = ch.isLetter() ? ch.toUpper().unicode() : ch.unicode();
        return;
    }
    // "KeyB" gives code 66 and character 98, whatever case its last letter was written in.
    if (name.startsWith(QLatin1String("Key")) && name.size() == 4) {
        code = name[3].toUpper().unicode();
        ascii = name[3].toLower().unicode();
        return;
    }
    // "Digit7" gives 55 for both code and character.
    if (name.startsWith(QLatin1String("Digit")) && name.size() == 6) {
        code = ascii = name[5].unicode();
        return;
    }
    // Any other name yields 0 for both.
    code = ascii = 0;
}

}  // namespace

bool InputScript::load(const QString& path, QString* error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = f.errorString();
        return false;
    }
    return parse(f.readAll(), error);
}

bool InputScript::parse(const QByteArray& json, QString* error)
{
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &pe);
    // The parser's own message is used only when the JSON is malformed; well-formed JSON that is
    // not a top-level array gets the generic one.
    if (!doc.isArray()) {
        if (error)
            *error = pe.error != QJsonParseError::NoError ? pe.errorString() : QStringLiteral("not a list of input steps");
        return false;
    }
    m_steps.clear();
    m_next = 0;
    for (const QJsonValue& v : doc.array()) {
        // A non-object entry becomes an empty object whose empty type falls through to the
        // unknown-step error below.
        const QJsonObject o = v.toObject();
        const QString type = o.value(QLatin1String("type")).toString();
        InputStep s;
        const QJsonArray pos = o.value(QLatin1String("pos")).toArray();
        // Any pos without exactly two elements leaves the point at its default (0, 0).
        if (pos.size() == 2)
            s.pos = QPointF(pos[0].toDouble(), pos[1].toDouble());
        const QString btn = o.value(QLatin1String("btn")).toString(QStringLiteral("Left"));
        // A missing btn defaults to Left; any unrecognised name also ends up as 1.
        s.button = btn == QLatin1String("Middle") ? 4 : btn == QLatin1String("Right") ? 2 : 1;
        if (type == QLatin1String("Wait")) {
            s.type = InputStep::Wait;
        } else if (type == QLatin1String("MouseMove")) {
            s.type = InputStep::MouseMove;
        } else if (type == QLatin1String("MouseDown")) {
            s.type = InputStep::MouseDown;
        } else if (type == QLatin1String("MouseUp")) {
            s.type = InputStep::MouseUp;
        } else if (type == QLatin1String("KeyDown") || type == QLatin1String("KeyUp")) {
            s.type = type == QLatin1String("KeyDown") ? InputStep::KeyDown : InputStep::KeyUp;
            KeyFromName(o.value(QLatin1String("key")).toString(), s.keyCode, s.ascii);
        } else if (type == QLatin1String("TextInput")) {
            s.type = InputStep::TextInput;
            s.text = o.value(QLatin1String("codepoint")).toString();
        } else {
            if (error)
                *error = QStringLiteral("unknown input step \"%1\"").arg(type);
            return false;
        }
        m_steps.push_back(s);
    }
    return true;
}

void InputScript::applyUntilWait(player::Player& player)
{
    while (m_next < m_steps.size()) {
        // The cursor moves past each step before it is applied, so a Wait is consumed and the next
        // call starts after it.
        const InputStep& s = m_steps[m_next++];
        switch (s.type) {
        case InputStep::Wait:
            return;
        case InputStep::MouseMove:
            player.mouseMove(s.pos);
            break;
        case InputStep::MouseDown:
        case InputStep::MouseUp:
            // Only the left button presses buttons; the others move the pointer and show as keys.
            if (s.button == 1) {
                player.mouseButton(s.pos, s.type == InputStep::MouseDown);
            } else {
                player.mouseMove(s.pos);
                player.setKeyState(s.button, s.type == InputStep::MouseDown);
            }
            break;
        case InputStep::KeyDown:
        case InputStep::KeyUp:
            player.keyEvent(s.keyCode, s.ascii, s.type == InputStep::KeyDown);
            break;
        case InputStep::TextInput:
            player.textInput(s.text);
            break;
        }
    }
}

}  // namespace flash::host
