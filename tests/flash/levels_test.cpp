// Movies in levels above _level0, and loaded movies that bring their own characters.
#include "flash/host/Stepper.h"
#include "flash/movie/Movie.h"
#include "tests/flash/SwfWriter.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tessaly::test;
using P = ActionWriter::Push;

namespace {

enum : int {
    Pop = 0x17, GetVariable = 0x1C, SetVariable = 0x1D, SetProperty = 0x23, Trace = 0x26, GetProperty = 0x22,
    CallFunction = 0x3D, TypeOf = 0x44, Add2 = 0x47, GetMember = 0x4E, SetMember = 0x4F, CallMethod = 0x52,
    SetTarget = 0x8B, GetUrl = 0x83,
};
constexpr int kDoAction = 12, kPlaceObject2 = 26, kDefineShape3 = 32, kDefineSprite = 39, kExportAssets = 56,
              kDefineButton2 = 34, kDefineBitsLossless2 = 36, kDefineFont = 10, kDefineText = 11;

bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A global function call: name(args...), result dropped.
ActionWriter& Call(ActionWriter& a, const char* name, std::initializer_list<P> argsReversed, int count)
{
    if (argsReversed.size())
        a.push(argsReversed);
    return a.push({count, name}).op(CallFunction).op(Pop);
}

// trace(expression named by a variable path)
ActionWriter& TraceVar(ActionWriter& a, const char* path) { return a.push({path}).op(GetVariable).op(Trace); }

QByteArray Export(int id, const char* name)
{
    QByteArray e;
    e.append(char(1)).append(char(0)).append(char(id & 0xFF)).append(char(id >> 8)).append(name).append(char(0));
    return e;
}

struct Played {
    QStringList trace;
    std::vector<QImage> pictures;  // after every frame
};

Played PlayFile(const QString& path, int frames, const std::function<void(flash::host::Stepper&, int)>& between = {})
{
    Played r;
    const auto movie = flash::movie::Movie::LoadFile(path);
    if (!movie)
        return r;
    flash::host::Stepper s(movie);
    s.setTraceHandler([&r](const QString& line) { r.trace << line; });
    for (int i = 0; i < frames; ++i) {
        if (between)
            between(s, i);
        s.advance();
        r.pictures.push_back(s.render(movie->stagePixels(), flash::render::Quality::Low));
    }
    return r;
}

// A 100 x 100 movie whose frames are the given scripts, over a green square covering the stage.
QByteArray MainMovie(const std::vector<ActionWriter>& frames, int version = 8)
{
    SwfWriter w(100, 100, 10, version);
    w.background({255, 255, 255});
    w.tag(kDefineShape3, Square(1, {0, 255, 0}, 0, 0, 2000, 2000));
    w.tag(kPlaceObject2, PlaceAt(1, 1));
    for (const ActionWriter& a : frames) {
        w.tag(kDoAction, DoAction(a));
        w.showFrame();
    }
    return w.finish();
}

}  // namespace

TEST(FlashLevels, LevelDrawsAboveAndScriptsReachItByEveryPath)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The level: a red 40 x 40 square (character 1, like the main movie's own) and a script
    // that speaks of its own root and of _level0.
    {
        SwfWriter w(300, 300, 30, 8);
        w.background({0, 0, 255});
        w.tag(kDefineShape3, Square(1, {255, 0, 0}, 0, 0, 800, 800));
        w.tag(kPlaceObject2, PlaceAt(1, 1));
        ActionWriter a;
        TraceVar(a, "_root");
        a.push({"_root"}).op(GetVariable).push({"v", "child"}).op(SetMember);
        TraceVar(a, "_level0.w");
        w.tag(kDoAction, DoAction(a));
        w.showFrame();
        ASSERT_TRUE(WriteFile(dir.filePath(QStringLiteral("level.swf")), w.finish()));
    }
    ActionWriter f1, f2, f3, f4;
    f1.push({"w", "main"}).op(SetVariable);
    Call(f1, "loadMovieNum", {1, "level.swf"}, 2);
    f1.push({"_level1"}).op(GetVariable).op(TypeOf).op(Trace);  // not there yet
    // Properties by member, by setProperty/getProperty, variables by dots, colon and tellTarget.
    f2.push({"_level1"}).op(GetVariable).push({"_x", 50}).op(SetMember);
    f2.push({"_level1", 1 /* _y */, 30}).op(SetProperty);
    f2.push({"_level1"}).op(GetVariable).push({"_x"}).op(GetMember).op(Trace);
    f2.push({"_level1", 1}).op(GetProperty).op(Trace);
    TraceVar(f2, "_level1.v");
    TraceVar(f2, "_level1:v");
    TraceVar(f2, "_level1/:v");
    f2.push({"_level1"}).op(GetVariable).push({"_framesloaded"}).op(GetMember).op(Trace);
    f2.rec(SetTarget, QByteArray("_level1", 8));
    TraceVar(f2, "_root");
    TraceVar(f2, "/:v");
    f2.rec(SetTarget, QByteArray(1, '\0'));
    f2.push({"_level1"}).op(GetVariable).push({"_target"}).op(GetMember).op(Trace);
    Call(f3, "unloadMovieNum", {1}, 1);
    f4.push({"_level1"}).op(GetVariable).op(TypeOf).op(Trace);
    const QString path = dir.filePath(QStringLiteral("main.swf"));
    ASSERT_TRUE(WriteFile(path, MainMovie({f1, f2, f3, f4})));

    const Played r = PlayFile(path, 4);
    EXPECT_EQ(r.trace, QStringList({"undefined", "_level1", "main", "50", "30", "child", "child", "child", "1", "_level1", "child",
                                    "_level1", "undefined"}));
    ASSERT_EQ(r.pictures.size(), 4u);
    // Frame 1: the load has not arrived; frame 2: the level lies over the main movie (its own
    // stage colour and size play no part), moved by script; frame 4: gone again.
    EXPECT_EQ(r.pictures[0].pixelColor(20, 20), QColor(0, 255, 0));
    EXPECT_EQ(r.pictures[1].pixelColor(70, 50), QColor(255, 0, 0));
    EXPECT_EQ(r.pictures[1].pixelColor(20, 20), QColor(0, 255, 0));
    EXPECT_EQ(r.pictures[3].pixelColor(70, 50), QColor(0, 255, 0));
}

TEST(FlashLevels, LoadingIntoLevelZeroReplacesTheMovie)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    {
        // Another stage size, rate and colour; a red square at (10, 10).
        SwfWriter w(300, 200, 30, 8);
        w.background({0, 0, 255});
        w.tag(kDefineShape3, Square(1, {255, 0, 0}, 200, 200, 600, 600));
        w.tag(kPlaceObject2, PlaceAt(1, 1));
        ActionWriter a, b;
        a.trace("new 1");
        TraceVar(a, "w");
        b.push({"_level1"}).op(GetVariable).op(TypeOf).op(Trace);
        b.op(0x07);  // stop
        w.tag(kDoAction, DoAction(a));
        w.showFrame();
        w.tag(kDoAction, DoAction(b));
        w.showFrame();
        ASSERT_TRUE(WriteFile(dir.filePath(QStringLiteral("new.swf")), w.finish()));
        SwfWriter l(100, 100, 10, 8);
        l.tag(kDefineShape3, Square(1, {255, 255, 0}, 1200, 1200, 1800, 1800));
        l.tag(kPlaceObject2, PlaceAt(1, 1));
        l.showFrame();
        ASSERT_TRUE(WriteFile(dir.filePath(QStringLiteral("level.swf")), l.finish()));
    }
    ActionWriter f1, f2, f3, f4;
    f1.push({"w", "old"}).op(SetVariable);
    Call(f1, "loadMovieNum", {1, "level.swf"}, 2);
    // getURL into a level is a load too.
    f2.rec(GetUrl, QByteArray("new.swf\0_level0\0", 16));
    f3.trace("old 3");
    f4.trace("old 4");
    const QString path = dir.filePath(QStringLiteral("main.swf"));
    ASSERT_TRUE(WriteFile(path, MainMovie({f1, f2, f3, f4})));

    const Played r = PlayFile(path, 5);
    // The old timeline and its variables are gone, and so is _level1.
    EXPECT_EQ(r.trace, QStringList({"new 1", "undefined", "undefined"}));
    ASSERT_EQ(r.pictures.size(), 5u);
    EXPECT_EQ(r.pictures[1].pixelColor(75, 75), QColor(255, 255, 0));  // level 1 while it lasted
    const QImage& last = r.pictures.back();
    EXPECT_EQ(last.size(), QSize(100, 100));  // the first movie's stage
    EXPECT_EQ(last.pixelColor(15, 15), QColor(255, 0, 0));
    EXPECT_EQ(last.pixelColor(75, 75), QColor(0, 0, 255));  // the new movie's stage colour
    EXPECT_EQ(last.pixelColor(5, 50), QColor(0, 0, 255));
}

TEST(FlashLevels, MissingLevelFileLeavesTheLevelEmptyAndTellsTheLoader)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ActionWriter f1, f2;
    ActionWriter onError;
    onError.push({"error "}).push({"code"}).op(GetVariable).op(Add2).op(Trace);
    f1.push({"l", 0, "MovieClipLoader"}).op(0x40).op(SetVariable);
    f1.push({"l"}).op(GetVariable).push({"onLoadError"}).function("", {{0, "target"}, {0, "code"}}, onError).op(SetMember);
    f1.push({2, "missing.swf", 2, "l"}).op(GetVariable).push({"loadClip"}).op(CallMethod).op(Trace);
    f2.push({"_level2"}).op(GetVariable).op(TypeOf).op(Trace);
    const QString path = dir.filePath(QStringLiteral("main.swf"));
    ASSERT_TRUE(WriteFile(path, MainMovie({f1, f2, ActionWriter()})));
    const Played r = PlayFile(path, 3);
    EXPECT_EQ(r.trace, QStringList({"true", "error URLNotFound", "undefined"}));
}

TEST(FlashLevels, StageColourIsTheFirstOneAMovieSets)
{
    // A level's movie colours the stage only when the main movie set no colour.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    SwfWriter l(100, 100, 10, 8);
    l.background({0, 0, 255});
    l.showFrame();
    ASSERT_TRUE(WriteFile(dir.filePath(QStringLiteral("level.swf")), l.finish()));
    for (bool mainSetsOne : {false, true}) {
        SwfWriter w(100, 100, 10, 8);
        if (mainSetsOne)
            w.background({255, 255, 0});
        ActionWriter a;
        Call(a, "loadMovieNum", {1, "level.swf"}, 2);
        w.tag(kDoAction, DoAction(a));
        w.showFrame();
        w.showFrame();
        const QString path = dir.filePath(QStringLiteral("main.swf"));
        ASSERT_TRUE(WriteFile(path, w.finish()));
        const Played r = PlayFile(path, 2);
        ASSERT_EQ(r.pictures.size(), 2u);
        EXPECT_EQ(r.pictures[0].pixelColor(50, 50), mainSetsOne ? QColor(255, 255, 0) : QColor(255, 255, 255)) << mainSetsOne;
        EXPECT_EQ(r.pictures[1].pixelColor(50, 50), mainSetsOne ? QColor(255, 255, 0) : QColor(0, 0, 255)) << mainSetsOne;
    }
}

namespace {

// A 2 x 2 lossless bitmap of one colour.
QByteArray Bitmap(int id, Rgba c)
{
    BitWriter bmp;
    bmp.u16(id);
    bmp.u8(5);
    bmp.u16(2);
    bmp.u16(2);
    QByteArray argb;
    for (int i = 0; i < 4; ++i)
        argb.append(char(255)).append(char(c.r)).append(char(c.g)).append(char(c.b));
    bmp.bytes(qCompress(argb).mid(4));
    return bmp.data();
}

// DefineFont `id` with one glyph (the em square from `top` down) and DefineText `textId` of
// one of it, 20 px high.
void SquareText(SwfWriter& w, int id, int textId, Rgba c, int x, int y, int top)
{
    ShapeBuilder glyph;
    glyph.moveTo(0, top).style(0, 1).lineTo(1024, top).lineTo(1024, 1024).lineTo(0, 1024).lineTo(0, top);
    BitWriter font;
    font.u16(id);
    font.u16(2);
    font.bytes(glyph.shapeRecords());
    w.tag(kDefineFont, font.data());
    BitWriter text;
    text.u16(textId);
    text.ub(1, 5);
    for (int k = 0; k < 4; ++k)
        text.sb(0, 1);
    text.align();
    text.bytes(MatrixBytes(1, 0, 0));
    text.u8(8);
    text.u8(16);
    text.u8(0x8f);
    text.u16(id);
    text.u8(c.r);
    text.u8(c.g);
    text.u8(c.b);
    text.u16(x);
    text.u16(y);
    text.u16(400);
    text.u8(1);
    text.ub(0, 8);
    text.sb(500, 16);
    text.align();
    text.u8(0);
    w.tag(kDefineText, text.data());
}

// DefineButton2 whose up and hit states show `character`, with an on-release script.
QByteArray Button(int id, int character, const ActionWriter& onRelease)
{
    BitWriter b;
    b.u16(id);
    b.u8(0);
    QByteArray records;
    {
        BitWriter r;
        r.u8(0x09);  // hit test | up
        r.u16(character);
        r.u16(1);
        r.bytes(MatrixBytes(1, 0, 0));
        r.bytes(QByteArray(1, '\0'));  // CXFORMWITHALPHA with no terms
        records = r.data();
    }
    records.append(char(0));
    b.u16(records.size() + 2);
    b.bytes(records);
    b.u16(0);
    b.u16(0x0008);  // OverDownToOverUp
    b.bytes(onRelease.bytes());
    return b.data();
}

// A sprite of one placed character, exported under a linkage name.
void ExportedSprite(SwfWriter& w, int id, int character, const char* name)
{
    QByteArray sprite;
    sprite.append(char(id & 0xFF)).append(char(id >> 8)).append(char(1)).append(char(0));
    const QByteArray place = PlaceAt(1, character);
    const int header = (kPlaceObject2 << 6) | 0x3F;
    sprite.append(char(header & 0xFF)).append(char(header >> 8));
    for (int k = 0; k < 4; ++k)
        sprite.append(char((place.size() >> (8 * k)) & 0xFF));
    sprite += place;
    sprite.append(char(0x40)).append(char(0x00));
    sprite.append(char(0)).append(char(0));
    w.tag(kDefineSprite, sprite);
    w.tag(kExportAssets, Export(id, name));
}

// One movie's set of characters, every id shared with the other movie: bitmap 2, a square
// filled with it (3), font 4 with text 5, a button (7) on shape 6, and sprite 8 exported as
// "piece" that shows shape 6. `tint` colours everything; `at` moves it all.
QByteArray LibraryMovie(Rgba tint, int at, const ActionWriter& script, const char* clicked, int glyphTop)
{
    SwfWriter w(100, 100, 10, 8);
    w.background({255, 255, 255});
    w.tag(kDefineBitsLossless2, Bitmap(2, tint));
    ShapeBuilder fill;
    const int f = fill.bitmap(0x41, 2, 200);
    fill.moveTo(at, 0).style(0, f).lineTo(at + 400, 0).lineTo(at + 400, 400).lineTo(at, 400).lineTo(at, 0);
    w.tag(kDefineShape3, fill.define(3));
    SquareText(w, 4, 5, tint, at, 500, glyphTop);
    w.tag(kDefineShape3, Square(6, tint, at, 1000, at + 400, 1400));
    w.tag(kDefineButton2, Button(7, 6, ActionWriter().trace(clicked)));
    ExportedSprite(w, 8, 6, "piece");
    w.tag(kPlaceObject2, PlaceAt(1, 3));
    w.tag(kPlaceObject2, PlaceAt(2, 5));
    w.tag(kPlaceObject2, PlaceAt(3, 7));
    w.tag(kDoAction, DoAction(script));
    w.showFrame();
    return w.finish();
}

}  // namespace

TEST(FlashLevels, LoadedMovieDrawsAndHitsWithItsOwnCharacters)
{
    // Both movies use the same ids for different things: the main movie's in green on the left,
    // the loaded movie's (in a clip and in level 1) in red on the right.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Each registers a class for its own "piece" and attaches it 25 px below where its shape 6
    // stands; then the child has the main movie attach another of its pieces.
    const auto attach = [](ActionWriter& a, const char* clip, const char* name, int depth) {
        a.push({depth, name, "piece", 3, clip}).op(GetVariable).push({"attachMovie"}).op(CallMethod);
        a.push({"_y", 25}).op(SetMember);
    };
    const auto registerClass = [](ActionWriter& a, const char* text) {
        a.function("", {}, ActionWriter().trace(text));
        a.push({"piece", 2, "Object"}).op(GetVariable).push({"registerClass"}).op(CallMethod).op(Pop);
    };
    ActionWriter childScript;
    registerClass(childScript, "child class");
    attach(childScript, "this", "p", 10);
    Call(childScript, "again", {}, 0);
    ASSERT_TRUE(WriteFile(dir.filePath(QStringLiteral("child.swf")), LibraryMovie({255, 0, 0}, 1200, childScript, "child button", 512)));
    ActionWriter mainScript, again;
    attach(again, "_level0", "q", 11);
    mainScript.push({"_global"}).op(GetVariable).push({"again"}).function("", {}, again).op(SetMember);
    registerClass(mainScript, "main class");
    attach(mainScript, "this", "p", 10);
    Call(mainScript, "loadMovieNum", {1, "child.swf"}, 2);
    mainScript.op(0x07);  // stop
    const QString path = dir.filePath(QStringLiteral("main.swf"));
    ASSERT_TRUE(WriteFile(path, LibraryMovie({0, 200, 0}, 0, mainScript, "main button", 0)));

    const auto click = [](flash::host::Stepper& s, int frame) {
        if (frame == 3) {
            // On the child's button (its shape 6 is at 60..80, 50..70 px); the main movie's
            // own shape 6 is at 0..20 px: a look-up in the wrong library misses.
            s.player().mouseMove(QPointF(70, 60));
            s.player().mouseButton(QPointF(70, 60), true);
            s.player().mouseButton(QPointF(70, 60), false);
        }
    };
    const Played r = PlayFile(path, 4, click);
    ASSERT_EQ(r.pictures.size(), 4u);
    const QImage& img = r.pictures[2];
    const struct {
        const char* what;
        int y;
    } rows[] = {{"bitmap fill", 10}, {"static text", 40}, {"button", 60}, {"attached clip", 85}};
    for (const auto& row : rows) {
        EXPECT_EQ(img.pixelColor(10, row.y), QColor(0, 200, 0)) << row.what;
        EXPECT_EQ(img.pixelColor(70, row.y), QColor(255, 0, 0)) << row.what;
    }
    // The loaded movie's glyph is its lower half only.
    EXPECT_EQ(img.pixelColor(10, 30), QColor(0, 200, 0));
    EXPECT_EQ(img.pixelColor(70, 30), QColor(255, 255, 255));
    EXPECT_EQ(r.trace, QStringList({"main class", "child class", "main class", "child button"}));
}
