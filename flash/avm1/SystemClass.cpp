// System and System.capabilities.
#include "flash/avm1/Builtins.h"

namespace flash::avm1::Builtins {

// Builds the global System object with a capabilities object under it. Both are attached with
// DontEnum, so enumerating their parents does not list them.
void InstallSystem(Machine& m)
{
    ObjectPtr system = m.newObject();
    m.constant(m.global, QStringLiteral("System"), Value(system), DontEnum);
    ObjectPtr caps = m.newObject();
    m.constant(system, QStringLiteral("capabilities"), Value(caps), DontEnum);
    // The reported screen resolution is the movie's stage size in pixels, read once here at
    // install time rather than taken from the host screen.
    const QSize stage = m.player().movie().stagePixels();
    const std::pair<const char*, Value> values[] = {
        {"version", Value(QStringLiteral("LNX 9,0,999,0"))},
        {"os", Value(QStringLiteral("Linux"))},
        {"manufacturer", Value(QStringLiteral("Adobe Linux"))},
        {"playerType", Value(QStringLiteral("StandAlone"))},
        {"language", Value(QStringLiteral("en"))},
        {"screenResolutionX", Value(double(stage.width()))},
        {"screenResolutionY", Value(double(stage.height()))},
        {"screenDPI", Value(72.0)},
        {"screenColor", Value(QStringLiteral("color"))},
        {"pixelAspectRatio", Value(1.0)},
        {"hasAudio", Value(true)},
        {"hasMP3", Value(true)},
        {"hasVideoEncoder", Value(false)},
        {"hasStreamingVideo", Value(true)},
        {"hasEmbeddedVideo", Value(true)},
        {"isDebugger", Value(false)},
        {"avHardwareDisable", Value(true)},
        {"localFileReadDisable", Value(false)},
    };
    // Each capability gets flags 0, so unlike System and capabilities themselves these members
    // show up in enumeration.
    for (const auto& [name, v] : values)
        m.constant(caps, QString::fromLatin1(name), v, 0);
    // setClipboard accepts any arguments and returns undefined without doing anything.
    m.method(system, QStringLiteral("setClipboard"), [](Machine&, const Value&, std::vector<Value>&) { return Value(); });
    m.constant(system, QStringLiteral("useCodepage"), Value(false), 0);
}

}  // namespace flash::avm1::Builtins
