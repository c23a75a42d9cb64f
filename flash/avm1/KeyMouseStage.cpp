// Key, Mouse and Stage: broadcasters fed by the player's input and the stage size.
#include "flash/avm1/Builtins.h"

namespace flash::avm1::Builtins {

namespace {

// Creates an object, publishes it as a DontEnum global under name, and calls
// AsBroadcaster.initialize with it as the only argument and an undefined this. AsBroadcaster must
// already be on the global object when this runs.
ObjectPtr Broadcaster(Machine& m, const QString& name)
{
    ObjectPtr o = m.newObject();
    m.constant(m.global, name, Value(o), DontEnum);
    const Value init = m.get(m.get(Value(m.global), QStringLiteral("AsBroadcaster")), QStringLiteral("initialize"));
    m.call(init, Value(), {Value(o)});
    return o;
}

}  // namespace

void InstallKeyMouseStage(Machine& m)
{
    ObjectPtr key = Broadcaster(m, QStringLiteral("Key"));
    // The Key, Mouse and Stage objects are also kept in fields on the machine, not only as
    // globals.
    m.keyObject = key;
    const std::pair<const char*, int> codes[] = {{"BACKSPACE", 8}, {"TAB", 9},     {"ENTER", 13},    {"SHIFT", 16},   {"CONTROL", 17},
                                                 {"CAPSLOCK", 20}, {"ESCAPE", 27}, {"SPACE", 32},    {"PGUP", 33},    {"PGDN", 34},
                                                 {"END", 35},      {"HOME", 36},   {"LEFT", 37},     {"UP", 38},      {"RIGHT", 39},
                                                 {"DOWN", 40},     {"INSERT", 45}, {"DELETEKEY", 46}};
    // The key codes are added with constant's default flags, unlike the DontEnum stage constants
    // below.
    for (auto [name, code] : codes)
        m.constant(key, QString::fromLatin1(name), Value(double(code)));
    m.method(key, QStringLiteral("isDown"), [](Machine& m, const Value&, std::vector<Value>& args) {
        return Value(m.player().keyIsDown(m.toInt32(Arg(args, 0))));
    });
    // getCode asks the player for its last key, while getAscii reads the machine's own
    // lastKeyAscii field. isToggled always returns false.
    m.method(key, QStringLiteral("getCode"), [](Machine& m, const Value&, std::vector<Value>&) { return Value(double(m.player().lastKey())); });
    m.method(key, QStringLiteral("getAscii"), [](Machine& m, const Value&, std::vector<Value>&) { return Value(double(m.lastKeyAscii)); });
    m.method(key, QStringLiteral("isToggled"), [](Machine&, const Value&, std::vector<Value>&) { return Value(false); });

    ObjectPtr mouse = Broadcaster(m, QStringLiteral("Mouse"));
    m.mouseObject = mouse;
    // show and hide change nothing and both return 1.
    m.method(mouse, QStringLiteral("show"), [](Machine&, const Value&, std::vector<Value>&) { return Value(1.0); });
    m.method(mouse, QStringLiteral("hide"), [](Machine&, const Value&, std::vector<Value>&) { return Value(1.0); });

    ObjectPtr stage = Broadcaster(m, QStringLiteral("Stage"));
    m.stageObject = stage;
    // width and height are read-only getters that query the movie's stage pixel size on every
    // read, so they follow the current size.
    m.addProperty(stage, QStringLiteral("width"), [](Machine& m, const Value&, std::vector<Value>&) {
        return Value(double(m.player().movie().stagePixels().width()));
    }, nullptr);
    m.addProperty(stage, QStringLiteral("height"), [](Machine& m, const Value&, std::vector<Value>&) {
        return Value(double(m.player().movie().stagePixels().height()));
    }, nullptr);
    // Scale mode and alignment are kept as set: a recording always shows the whole stage.
    m.constant(stage, QStringLiteral("scaleMode"), Value(QStringLiteral("showAll")), DontEnum);
    // align is the empty string and showMenu is true. Like scaleMode, both are DontEnum constants.
    m.constant(stage, QStringLiteral("align"), Value(QString()), DontEnum);
    m.constant(stage, QStringLiteral("showMenu"), Value(true), DontEnum);
}

}  // namespace flash::avm1::Builtins
