// Scripts that load files beside the movie, the Sound object against the mixer, and the order of
// frame scripts among a frame's placements.
#include "flash/avm1/LocalFiles.h"
#include "flash/host/Stepper.h"
#include "flash/movie/Movie.h"
#include "tests/flash/SwfWriter.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QUrl>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <algorithm>

using namespace tessaly::test;
using P = ActionWriter::Push;

namespace {

// Action byte codes handed to ActionWriter::op; the scripts below are built as raw stack code from
// these.
enum : int {
    Pop = 0x17, GetVariable = 0x1C, SetVariable = 0x1D, Trace = 0x26, CallFunction = 0x3D, NewObject = 0x40, Add2 = 0x47,
    GetMember = 0x4E, SetMember = 0x4F, CallMethod = 0x52,
};
// Tag codes passed to SwfWriter::tag.
constexpr int kDoAction = 12, kDefineSprite = 39, kPlaceObject2 = 26, kDefineShape3 = 32, kDefineSound = 14, kExportAssets = 56;

// Returns false if the file cannot be opened or fewer bytes were written than given; QFile closes
// when f leaves scope, so the file is complete before the test loads it.
bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Calls method `name` of variable `object` with the given arguments (pushed last first).
ActionWriter& CallOn(ActionWriter& a, const char* object, const char* name, std::initializer_list<P> argsReversed, int count)
{
    if (argsReversed.size())
        a.push(argsReversed);
    // Stack order for CallMethod: arguments (already reversed by the caller), then the count, then
    // the object looked up by name, then the method name. For example, CallOn(f1, "_root",
    // "createEmptyMovieClip", {1, "a"}, 2) pushes 1, "a", 2, "_root", so "a" is the first argument
    // and 1 the second. The method's result stays on the stack, which is why every caller follows
    // with Pop or Trace.
    a.push({count, object}).op(GetVariable).push({name}).op(CallMethod);
    return a;
}

struct Played {
    // Trace lines in the order the player emitted them, across all frames.
    QStringList trace;
    // audio[i] holds the samples mixed right after the (i + 1)th advance.
    std::vector<std::vector<std::int16_t>> audio;  // per frame
    // Rendered once, after the last frame, so pixel checks see only the final state.
    QImage picture;
};

// Returns an empty Played when the movie failed to load, so the test fails on its expectations
// rather than crashing.
Played Play(const std::shared_ptr<const flash::movie::Movie>& movie, int frames)
{
    Played r;
    if (!movie)
        return r;
    flash::host::Stepper s(movie);
    s.setTraceHandler([&r](const QString& line) { r.trace << line; });
    for (int i = 0; i < frames; ++i) {
        s.advance();
        // A fresh buffer each frame, so each entry holds only that frame's samples.
        std::vector<std::int16_t> pcm;
        s.mixFrameAudio(pcm);
        r.audio.push_back(std::move(pcm));
    }
    r.picture = s.render(movie->stagePixels(), flash::render::Quality::Low);
    return r;
}

// Largest absolute sample, or 0 for an empty buffer; the sample is widened to int before abs so
// -32768 cannot overflow.
int Peak(const std::vector<std::int16_t>& pcm)
{
    int peak = 0;
    for (std::int16_t v : pcm)
        peak = std::max(peak, std::abs(int(v)));
    return peak;
}

QByteArray RedSquareMovie(int version)
{
    // A child movie: a 40 x 40 pixel red square (character 1, as the parent's own) and a script.
    SwfWriter w(100, 100, 10, version);
    // Coordinates are in twips (20 per pixel): 800 twips gives the 40 px side.
    ShapeBuilder b;
    // The fill style is drawn with the solid red fill returned by solid().
    b.moveTo(0, 0).style(0, b.solid({255, 0, 0})).lineTo(800, 0).lineTo(800, 800).lineTo(0, 800).lineTo(0, 0);
    w.tag(kDefineShape3, b.define(1));
    Place p;
    p.character = 1;
    w.tag(kPlaceObject2, PlaceObject2(p));
    ActionWriter a;
    a.trace("child frame 1");
    w.tag(kDoAction, DoAction(a));
    w.showFrame();
    return w.finish();
}

}  // namespace

TEST(FlashLoading, MovieAndPictureArriveOnALaterFrame)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(WriteFile(dir.filePath(QStringLiteral("child.swf")), RedSquareMovie(8)));
    QImage blue(30, 20, QImage::Format_RGB32);
    blue.fill(QColor(0, 0, 255));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(blue.save(&buffer, "PNG"));
    ASSERT_TRUE(WriteFile(dir.filePath(QStringLiteral("pic.png")), png));

    // The parent's own character 1 is a green square at (60, 60): the child's character 1
    // must come from the child's library.
    SwfWriter w(100, 100, 10, 8);
    // 400 twips is 20 px; with tx and ty of 1200 twips (60 px) the green square covers 60..80 px,
    // where the last check at (70, 70) looks.
    ShapeBuilder g;
    g.moveTo(0, 0).style(0, g.solid({0, 255, 0})).lineTo(400, 0).lineTo(400, 400).lineTo(0, 400).lineTo(0, 0);
    w.tag(kDefineShape3, g.define(1));
    Place green;
    green.character = 1;
    green.tx = 1200;
    green.ty = 1200;
    w.tag(kPlaceObject2, PlaceObject2(green));
    ActionWriter f1;
    // Creates clip "a" at depth 1 and loads the child movie into it; the load result is dropped.
    CallOn(f1, "_root", "createEmptyMovieClip", {1, "a"}, 2).op(Pop);
    CallOn(f1, "a", "loadMovie", {"child.swf"}, 1).op(Pop);
    CallOn(f1, "_root", "createEmptyMovieClip", {2, "b"}, 2).op(Pop);
    // b._x is set before the load, so the picture appears at 50 px; the 30 x 20 PNG then covers
    // 50..80 across and 0..20 down, where (65, 10) is checked.
    f1.push({"b"}).op(GetVariable).push({"_x", 50}).op(SetMember);
    CallOn(f1, "b", "loadMovie", {"pic.png"}, 1).op(Pop);
    ActionWriter report;  // "main" + b._width
    report.push({"main "}).push({"b"}).op(GetVariable).push({"_width"}).op(GetMember).op(Add2).op(Trace);
    // chopped(1) drops the closing byte of report's code, so its actions run on inside f1 instead
    // of ending it; traced in frame 1, b._width is still 0.
    for (char c : report.bytes().chopped(1))
        f1.op(std::uint8_t(c));
    w.tag(kDoAction, DoAction(f1));
    w.showFrame();
    w.tag(kDoAction, DoAction(report));
    w.showFrame();
    const QString path = dir.filePath(QStringLiteral("main.swf"));
    ASSERT_TRUE(WriteFile(path, w.finish()));

    // Two frames: the loads are asked for in frame 1 and must have arrived by the end of frame 2.
    const Played r = Play(flash::movie::Movie::LoadFile(path), 2);
    // Nothing arrives while the frame that asked runs; the child's first frame runs before the
    // parent's next frame script.
    EXPECT_EQ(r.trace, QStringList({"main 0", "child frame 1", "main 30"}));
    ASSERT_FALSE(r.picture.isNull());
    EXPECT_EQ(r.picture.pixelColor(20, 20), QColor(255, 0, 0));  // the child's square
    EXPECT_EQ(r.picture.pixelColor(65, 10), QColor(0, 0, 255));  // the picture at b._x = 50
    EXPECT_EQ(r.picture.pixelColor(70, 70), QColor(0, 255, 0));  // the parent's own square
}

TEST(FlashLoading, OnlyFilesInTheMovieFolderAreAllowed)
{
    QTemporaryDir dir, elsewhere;
    ASSERT_TRUE(dir.isValid() && elsewhere.isValid());
    // Files inside the movie folder and in a sub-folder, a file in another temporary folder, and a
    // link inside the folder that points to it.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    ASSERT_TRUE(WriteFile(dir.filePath(QStringLiteral("sub/in.txt")), "a=1"));
    ASSERT_TRUE(WriteFile(dir.filePath(QStringLiteral("in.txt")), "a=1"));
    const QString outside = elsewhere.filePath(QStringLiteral("out.txt"));
    ASSERT_TRUE(WriteFile(outside, "a=1"));
    ASSERT_TRUE(QFile::link(outside, dir.filePath(QStringLiteral("link.txt"))));
    // Accepted cases stay inside the folder even with "..", a query, a fragment, a percent-encoded
    // slash or a file URL. Refused cases leave the folder by "..", by an absolute path or file
    // URL, or through the link even though its name is inside. A missing file, web URLs, a "//"
    // path and an empty string are refused as well.
    const struct {
        QString url;
        bool allowed;
    } cases[] = {
        {QStringLiteral("in.txt"), true},
        {QStringLiteral("sub/in.txt"), true},
        {QStringLiteral("sub/../in.txt?x=1#top"), true},
        {QStringLiteral("sub%2Fin.txt"), true},
        {QUrl::fromLocalFile(dir.filePath(QStringLiteral("in.txt"))).toString(), true},
        {QStringLiteral("../") + QFileInfo(elsewhere.path()).fileName() + QStringLiteral("/out.txt"), false},
        {outside, false},
        {QUrl::fromLocalFile(outside).toString(), false},
        {QStringLiteral("link.txt"), false},
        {QStringLiteral("missing.txt"), false},
        {QStringLiteral("http://example.com/in.txt"), false},
        {QStringLiteral("https://example.com/in.txt"), false},
        {QStringLiteral("//server/share/in.txt"), false},
        {QString(), false},
    };
    for (const auto& c : cases) {
        const flash::avm1::LocalFile f = flash::avm1::ResolveLocalFile(dir.path(), c.url);
        // On a mismatch the URL and the resolver's error text are printed.
        EXPECT_EQ(f.ok(), c.allowed) << c.url.toStdString() << ": " << f.error.toStdString();
    }
    // A movie from memory has no folder: nothing is loaded.
    EXPECT_FALSE(flash::avm1::ResolveLocalFile(QString(), QStringLiteral("in.txt")).ok());
}

TEST(FlashLoading, RefusedLoadReportsAnErrorToTheLoader)
{
    QTemporaryDir dir, elsewhere;
    ASSERT_TRUE(dir.isValid() && elsewhere.isValid());
    ASSERT_TRUE(WriteFile(elsewhere.filePath(QStringLiteral("child.swf")), RedSquareMovie(8)));
    // Both temporary folders sit in the same system temp folder, so this relative path climbs out
    // of dir into elsewhere.
    const QString escape = QStringLiteral("../") + QFileInfo(elsewhere.path()).fileName() + QStringLiteral("/child.swf");

    SwfWriter w(100, 100, 10, 8);
    ActionWriter body;  // trace(code)
    body.push({"error "}).push({"code"}).op(GetVariable).op(Add2).op(Trace);
    ActionWriter f1;
    // A new MovieClipLoader with no constructor arguments, stored in l.
    f1.push({"l", 0, "MovieClipLoader"}).op(NewObject).op(SetVariable);
    f1.push({"l"}).op(GetVariable).push({"onLoadError"}).function("", {{0, "target"}, {0, "code"}}, body).op(SetMember);
    // onLoadStart traces "started", so its absence in the expected trace shows that no load ever
    // started.
    f1.push({"l"}).op(GetVariable).push({"onLoadStart"}).function("", {}, ActionWriter().trace("started")).op(SetMember);
    CallOn(f1, "_root", "createEmptyMovieClip", {1, "c"}, 2).op(Pop);
    // The first loadClip uses the escaping path and its result is dropped.
    f1.push({"c"}).op(GetVariable).push({escape.toUtf8().constData(), 2, "l"}).op(GetVariable).push({"loadClip"}).op(CallMethod).op(Pop);
    // The second loadClip targets the same clip "c" with a web URL; only its result is traced, and
    // only one error reaches onLoadError.
    f1.push({"c"}).op(GetVariable).push({"http://example.com/child.swf", 2, "l"}).op(GetVariable).push({"loadClip"}).op(CallMethod);
    f1.op(Trace);
    w.tag(kDoAction, DoAction(f1));
    w.showFrame();
    const QString path = dir.filePath(QStringLiteral("main.swf"));
    ASSERT_TRUE(WriteFile(path, w.finish()));
    // Three frames leave room for the refusal to be reported after the frame that asked.
    const Played r = Play(flash::movie::Movie::LoadFile(path), 3);
    // loadClip accepts the request; the newer one into the same clip replaces the older, and
    // it fails a frame later without ever starting.
    EXPECT_EQ(r.trace, QStringList({"true", "error URLNotFound"}));
}

TEST(FlashLoading, StyleSheetArrivesOnALaterFrame)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(WriteFile(dir.filePath(QStringLiteral("a.css")), ".x { color: #FF0000; }"));

    SwfWriter w(100, 100, 10, 8);
    ActionWriter onLoad;  // trace("onLoad " + ok)
    onLoad.push({"onLoad "}).push({"ok"}).op(GetVariable).op(Add2).op(Trace);
    ActionWriter f1;
    // Creates two StyleSheet objects with NewMethod on TextField, s and t, both sharing the onLoad
    // body that traces its argument.
    for (const char* name : {"s", "t"}) {
        f1.push({name, 0, "TextField"}).op(GetVariable).push({"StyleSheet"}).op(0x53 /* NewMethod */).op(SetVariable);
        f1.push({name}).op(GetVariable).push({"onLoad"}).function("", {{0, "ok"}}, onLoad).op(SetMember);
    }
    // s.load returns true at once; the file is only read on a later frame.
    CallOn(f1, "s", "load", {"a.css"}, 1).op(Trace);
    CallOn(f1, "t", "load", {"missing.css"}, 1).op(Pop);
    // Still in frame 1, so loaded is false.
    f1.push({"s"}).op(GetVariable).push({"loaded"}).op(GetMember).op(Trace);
    w.tag(kDoAction, DoAction(f1));
    w.showFrame();
    ActionWriter f2;
    // In frame 2 the sheet has been parsed and the ".x" style's color reads back as written in
    // a.css.
    CallOn(f2, "s", "getStyle", {".x"}, 1).push({"color"}).op(GetMember).op(Trace);
    w.tag(kDoAction, DoAction(f2));
    w.showFrame();
    const QString path = dir.filePath(QStringLiteral("main.swf"));
    ASSERT_TRUE(WriteFile(path, w.finish()));
    const Played r = Play(flash::movie::Movie::LoadFile(path), 2);
    // Nothing is read while the asking frame runs; a missing file calls onLoad(false).
    EXPECT_EQ(r.trace, QStringList({"true", "false", "onLoad true", "onLoad false", "#FF0000"}));
}

TEST(FlashScript, FrameScriptsRunInTagOrderAmongPlacements)
{
    // One frame: a script, a placed clip whose first frame has a script, another script.
    SwfWriter w(100, 100, 12, 8);
    // Sprite header: character id 2 and frame count 1, both little-endian 16-bit.
    QByteArray sprite;
    sprite.append(char(2)).append(char(0)).append(char(1)).append(char(0));
    {
        ActionWriter inner;
        inner.trace("child");
        const QByteArray code = inner.bytes();
        // Long-form tag header: the code shifted left by 6 with length bits 0x3F, followed by a
        // 4-byte little-endian length.
        const int header = (kDoAction << 6) | 0x3F;
        sprite.append(char(header & 0xFF)).append(char(header >> 8));
        for (int k = 0; k < 4; ++k)
            sprite.append(char((code.size() >> (8 * k)) & 0xFF));
        sprite += code;
        sprite.append(char(0x40)).append(char(0x00));  // ShowFrame
        sprite.append(char(0)).append(char(0));        // End
    }
    w.tag(kDefineSprite, sprite);
    ActionWriter before, after;
    before.trace("before");
    after.trace("after");
    w.tag(kDoAction, DoAction(before));
    Place p;
    p.character = 2;
    w.tag(kPlaceObject2, PlaceObject2(p));
    w.tag(kDoAction, DoAction(after));
    w.showFrame();
    // Loaded from memory, so there is no folder; the test needs no files.
    const Played r = Play(flash::movie::Movie::Load(w.finish()), 1);
    EXPECT_EQ(r.trace, QStringList({"before", "child", "after"}));
}

namespace {

// DefineSound 1: a 0.1 s tone (44.1 kHz mono, 16 bit, amplitude 10000).
QByteArray ToneSound()
{
    // Sound id 1, little-endian.
    QByteArray def;
    def.append(char(1)).append(char(0));
    def.append(char((3 << 4) | (3 << 2) | (1 << 1)));  // little-endian PCM, 44 kHz, 16 bit, mono
    // 4410 samples at 44100 Hz is 0.1 s, one frame at the sound movies' rate of 10, which is why
    // duration traces "100" (milliseconds).
    const int samples = 4410;
    for (int k = 0; k < 4; ++k)
        def.append(char((samples >> (8 * k)) & 0xFF));
    for (int i = 0; i < samples; ++i) {
        // A square wave switching sign every 50 samples, so every sample has magnitude 10000 and
        // the peak of a full-volume frame is exactly 10000.
        const std::int16_t v = (i / 50) % 2 ? 10000 : -10000;
        def.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF));
    }
    return def;
}

// The tone exported as "tone", and frame scripts.
QByteArray SoundMovie(const std::vector<ActionWriter>& frames)
{
    SwfWriter w(100, 100, 10, 8);
    w.tag(kDefineSound, ToneSound());
    QByteArray exports;
    // ExportAssets with one entry: count 1, character 1, name "tone".
    exports.append(char(1)).append(char(0)).append(char(1)).append(char(0)).append("tone").append(char(0));
    w.tag(kExportAssets, exports);
    for (const ActionWriter& a : frames) {
        w.tag(kDoAction, DoAction(a));
        w.showFrame();
    }
    return w.finish();
}

}  // namespace

TEST(FlashSound, ScriptSoundsReachTheMixer)
{
    ActionWriter setup;
    setup.push({"s", 0, "Sound"}).op(NewObject).op(SetVariable);
    CallOn(setup, "s", "attachSound", {"tone"}, 1).op(Pop);
    setup.push({"s"}).op(GetVariable).push({"onSoundComplete"}).function("", {}, ActionWriter().trace("complete")).op(SetMember);
    setup.push({"s"}).op(GetVariable).push({"duration"}).op(GetMember).op(Trace);
    const ActionWriter none;

    struct Case {
        const char* name;
        std::vector<ActionWriter> frames;
        QStringList trace;
        std::vector<int> minPeak, maxPeak;  // per frame
    };
    // Each case copies setup, so every playing case first creates s, attaches the tone, sets
    // onSoundComplete and traces duration.
    ActionWriter playOnce = setup, playLooped = setup, stop = none, playHalf = setup, stopAll = none;
    stopAll.op(0x09);  // StopSounds
    CallOn(playOnce, "s", "start", {}, 0).op(Pop);
    // Arguments are reversed: start is called with 0 first and 50 second, which keeps the sound
    // looping through the frames checked.
    CallOn(playLooped, "s", "start", {50, 0}, 2).op(Pop);
    CallOn(stop, "s", "stop", {}, 0).op(Pop);
    // Volume 50 halves the samples, hence the bounds of 4500 and 5000 in that case.
    CallOn(playHalf, "s", "setVolume", {50}, 1).op(Pop);
    CallOn(playHalf, "s", "start", {}, 0).op(Pop);
    const Case cases[] = {
        // The tone fills frame 1; its end is told on the next frame.
        {"once", {playOnce, none, none}, {"100", "complete"}, {9000, 0, 0}, {10000, 0, 0}},
        // Looping goes on until stopped; a stopped sound does not complete.
        {"stopped", {playLooped, none, stop, none}, {"100"}, {9000, 9000, 0, 0}, {10000, 10000, 0, 0}},
        {"half volume", {playHalf, none}, {"100", "complete"}, {4500, 0}, {5000, 0}},
        {"stop all sounds", {playLooped, stopAll, none}, {"100"}, {9000, 0, 0}, {10000, 0, 0}},
    };
    for (const Case& c : cases) {
        // The frame count comes from the length of each case's peak lists.
        const Played r = Play(flash::movie::Movie::Load(SoundMovie(c.frames)), int(c.minPeak.size()));
        EXPECT_EQ(r.trace, c.trace) << c.name;
        ASSERT_EQ(r.audio.size(), c.minPeak.size()) << c.name;
        for (std::size_t f = 0; f < r.audio.size(); ++f) {
            EXPECT_GE(Peak(r.audio[f]), c.minPeak[f]) << c.name << " frame " << f + 1;
            EXPECT_LE(Peak(r.audio[f]), c.maxPeak[f]) << c.name << " frame " << f + 1;
        }
    }
}

TEST(FlashSound, ButtonsPlayTheirSoundOnPress)
{
    // A square button (every state) whose DefineButtonSound gives the tone to the press alone.
    SwfWriter w(100, 100, 10, 8);
    w.tag(kDefineSound, ToneSound());
    w.tag(kDefineShape3, Square(2, {0, 0, 255}, 0, 0, 2000, 2000));
    // DefineButton2 for id 3: flags 0, an action offset of 0 (no actions), then one record.
    BitWriter button;
    button.u16(3);
    button.u8(0);
    button.u16(0);  // no actions
    // State flags 0x0F put character 2 at depth 1 in all four states, so the button covers the
    // whole stage.
    button.u8(0x0F);
    button.u16(2);
    button.u16(1);
    button.bytes(QByteArray("\x00\x00", 2));  // identity matrix, colour transform without terms
    button.u8(0);
    w.tag(34, button.data());  // DefineButton2
    BitWriter sounds;
    sounds.u16(3);
    // DefineButtonSound has four state-change slots; only slot 2, the one this test treats as the
    // press, names sound 1, and the others hold 0 for no sound.
    for (int change = 0; change < 4; ++change) {
        sounds.u16(change == 2 ? 1 : 0);
        if (change == 2)
            sounds.u8(0);  // sound info without options
    }
    w.tag(17, sounds.data());  // DefineButtonSound
    w.tag(kPlaceObject2, PlaceAt(1, 3));
    for (int f = 0; f < 3; ++f)
        w.showFrame();
    auto movie = flash::movie::Movie::Load(w.finish());
    ASSERT_TRUE(movie);
    flash::host::Stepper s(movie);
    std::vector<std::int16_t> pcm;
    // The first advance places the button, so the mouse move that follows has something to land
    // on.
    s.advance();
    s.player().mouseMove(QPointF(50, 50));  // over: no sound for this change
    s.mixFrameAudio(pcm);
    EXPECT_EQ(Peak(pcm), 0);
    // The press is given between frames; its sound is heard in the next frame's mix.
    s.player().mouseButton(QPointF(50, 50), true);
    s.advance();
    pcm.clear();
    s.mixFrameAudio(pcm);
    EXPECT_GE(Peak(pcm), 9000) << "the press plays the tone";
    // The release comes one frame later, when the one-frame tone has already finished.
    s.player().mouseButton(QPointF(50, 50), false);
    s.advance();
    pcm.clear();
    s.mixFrameAudio(pcm);
    EXPECT_EQ(Peak(pcm), 0) << "the 0.1 s tone is over and the release has no sound";
}
