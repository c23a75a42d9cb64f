// The ActionScript 1/2 machine on small movies: scope chains, registers, conversions by version,
// prototypes, exceptions, timeline order, buttons, and hostile byte code.
#include "flash/host/Stepper.h"
#include "flash/movie/Movie.h"
#include "tests/flash/SwfWriter.h"

#include <gtest/gtest.h>

#include <random>

using namespace tessaly::test;
using P = ActionWriter::Push;

namespace {

// Action codes used below.
enum : int {
    Add = 0x0A, Pop = 0x17, GetVariable = 0x1C, SetVariable = 0x1D, Trace = 0x26, Throw = 0x2A, DefineLocal = 0x3C,
    CallFunction = 0x3D, Return = 0x3E, NewObject = 0x40, InitObject = 0x43, Add2 = 0x47, GetMember = 0x4E, SetMember = 0x4F,
    CallMethod = 0x52, InstanceOf = 0x54, Extends = 0x69, Stop = 0x07, PlayOp = 0x06, Jump = 0x99, If = 0x9D, With = 0x94,
    Try = 0x8F, GotoFrame = 0x81, Less2 = 0x48, Increment = 0x50,
};
constexpr int kDoAction = 12, kDefineSprite = 39, kPlaceObject2 = 26, kDefineShape3 = 32, kDefineButton2 = 34;

struct Outcome {
    QStringList trace;
    int frame = 0;
    bool stopped = false;
};

Outcome PlayMovie(const QByteArray& swf, int frames)
{
    Outcome r;
    auto movie = flash::movie::Movie::Load(swf);
    if (!movie)
        return r;
    flash::host::Stepper s(movie);
    s.setTraceHandler([&r](const QString& line) { r.trace << line; });
    for (int i = 0; i < frames; ++i)
        s.advance();
    r.frame = s.player().currentFrame();
    r.stopped = s.player().isStopped();
    return r;
}

QByteArray OneFrame(const ActionWriter& a, int version = 8)
{
    SwfWriter w(100, 100, 12, version);
    w.tag(kDoAction, DoAction(a));
    w.showFrame();
    return w.finish();
}

// with (o) { body } as bytes: the block size counts the body without its End.
ActionWriter& WithBlock(ActionWriter& a, const ActionWriter& body)
{
    const QByteArray code = body.bytes().chopped(1);
    QByteArray size;
    size.append(char(code.size() & 0xFF));
    size.append(char(code.size() >> 8));
    a.rec(With, size);
    for (char c : code)
        a.op(std::uint8_t(c));
    return a;
}

}  // namespace

TEST(FlashScript, ConversionsAndNamesFollowTheSwfVersion)
{
    struct Case {
        int version;
        ActionWriter program;
        QString expected;
    };
    std::vector<Case> cases;
    // undefined as a string: empty before SWF 7, "undefined" from 7.
    for (int v : {6, 7}) {
        ActionWriter a;
        a.push({"[", P::undefined()}).op(Add2).push({"]"}).op(Add2).op(Trace);
        cases.push_back({v, a, v < 7 ? QStringLiteral("[]") : QStringLiteral("[undefined]")});
    }
    // Names ignore case before SWF 7.
    for (int v : {6, 7}) {
        ActionWriter a;
        a.push({"Foo", "set"}).op(SetVariable).push({"foo"}).op(GetVariable).op(Trace);
        cases.push_back({v, a, v < 7 ? QStringLiteral("set") : QStringLiteral("undefined")});
    }
    // The SWF 4 Add is numeric whatever the operands; Add2 joins strings.
    {
        ActionWriter a;
        a.push({"2", "3"}).op(Add).op(Trace).push({"2", "3"}).op(Add2).op(Trace);
        cases.push_back({6, a, QStringLiteral("5,23")});
    }
    // Numbers print as the Flash player prints them.
    {
        ActionWriter a;
        a.push({0.1, 0.2}).op(Add2).op(Trace).push({1e21}).op(Trace).push({1.5e-7}).op(Trace).push({-0.5}).op(Trace);
        cases.push_back({8, a, QStringLiteral("0.3,1e+21,1.5e-7,-0.5")});
    }
    for (const Case& c : cases) {
        const Outcome r = PlayMovie(OneFrame(c.program, c.version), 1);
        EXPECT_EQ(r.trace.join(QLatin1Char(',')), c.expected) << "SWF " << c.version;
    }
}

TEST(FlashScript, ClosuresWithAndScopeChains)
{
    // function outer() { var x = "inner"; return function () { return x; }; }
    ActionWriter inner;
    inner.push({"x"}).op(GetVariable).op(Return);
    ActionWriter outer;
    outer.push({"x", "inner"}).op(DefineLocal).function("", {}, inner).op(Return);
    ActionWriter a;
    a.function("outer", {}, outer);
    a.push({"x", "timeline"}).op(SetVariable);
    a.push({"f", 0, "outer"}).op(CallFunction).op(SetVariable);
    a.push({0, "f"}).op(CallFunction).op(Trace);  // the closure's own x
    a.push({"x"}).op(GetVariable).op(Trace);       // the timeline's x, untouched
    // o = {y: "fromWith"}; with (o) { trace(y); y = "changed"; } trace(o.y)
    a.push({"o", "y", "fromWith", 1}).op(InitObject).op(SetVariable);
    ActionWriter body;
    body.push({"y"}).op(GetVariable).op(Trace).push({"y", "changed"}).op(SetVariable);
    a.push({"o"}).op(GetVariable);
    WithBlock(a, body);
    a.push({"o"}).op(GetVariable).push({"y"}).op(GetMember).op(Trace);
    const Outcome r = PlayMovie(OneFrame(a), 1);
    EXPECT_EQ(r.trace, QStringList({"inner", "timeline", "fromWith", "changed"}));
}

TEST(FlashScript, DefineFunction2RegistersAndPreloads)
{
    // function f(a in r2) with `this` preloaded into r1 and `arguments` into r2's neighbour r3 is
    // not asked for: r1 = this, then the parameter.
    ActionWriter body;
    body.push({P::reg(1), "name"}).op(GetMember).push({P::reg(2)}).op(Add2).op(Return);
    ActionWriter a;
    a.function("f", {{2, "a"}}, body, 3, 0x0001 | 0x0008 | 0x0020);
    a.push({"o", "name", "obj", 1}).op(InitObject).op(SetVariable);
    a.push({"o"}).op(GetVariable).push({"m", "f"}).op(GetVariable).op(SetMember);
    a.push({"arg", 1, "o"}).op(GetVariable).push({"m"}).op(CallMethod).op(Trace);
    // A parameter kept by name (register 0) is a local variable.
    ActionWriter byName;
    byName.push({"p"}).op(GetVariable).op(Return);
    a.function("g", {{0, "p"}}, byName, 2, 0);
    a.push({"named", 1, "g"}).op(CallFunction).op(Trace);
    const Outcome r = PlayMovie(OneFrame(a), 1);
    EXPECT_EQ(r.trace, QStringList({"objarg", "named"}));
}

TEST(FlashScript, PrototypeChainsSuperAndInstanceOf)
{
    // function A() {} A.prototype.who = function () { return "A"; }
    // function B() {} B extends A; B.prototype.who = function () { return "B" + super.who(); }
    ActionWriter empty;
    ActionWriter whoA;
    whoA.push({"A"}).op(Return);
    ActionWriter whoB;
    whoB.push({"B", 0, "super"}).op(GetVariable).push({"who"}).op(CallMethod).op(Add2).op(Return);
    ActionWriter a;
    a.function("A", {}, empty).function("B", {}, empty);
    a.push({"A"}).op(GetVariable).push({"prototype"}).op(GetMember).push({"who"}).function("", {}, whoA).op(SetMember);
    a.push({"B"}).op(GetVariable).push({"A"}).op(GetVariable).op(Extends);
    a.push({"B"}).op(GetVariable).push({"prototype"}).op(GetMember).push({"who"}).function("", {}, whoB).op(SetMember);
    a.push({"b", 0, "B"}).op(NewObject).op(SetVariable);
    a.push({0, "b"}).op(GetVariable).push({"who"}).op(CallMethod).op(Trace);
    a.push({"b"}).op(GetVariable).push({"A"}).op(GetVariable).op(InstanceOf).op(Trace);
    a.push({"b"}).op(GetVariable).push({"__proto__"}).op(GetMember).push({"__proto__"}).op(GetMember);
    a.push({"A"}).op(GetVariable).push({"prototype"}).op(GetMember).op(0x66).op(Trace);  // StrictEquals
    const Outcome r = PlayMovie(OneFrame(a), 1);
    EXPECT_EQ(r.trace, QStringList({"BA", "true", "true"}));
}

TEST(FlashScript, TryCatchFinallyAndUncaughtThrows)
{
    ActionWriter tryBody, catchBody, finallyBody;
    tryBody.push({"boom"}).op(Throw).trace("not reached");
    catchBody.push({"e"}).op(GetVariable).op(Trace);
    finallyBody.trace("finally");
    const QByteArray t = tryBody.bytes().chopped(1), c = catchBody.bytes().chopped(1), f = finallyBody.bytes().chopped(1);
    QByteArray head;
    head.append(char(3));  // catch and finally, catch into a named variable
    for (int size : {int(t.size()), int(c.size()), int(f.size())}) {
        head.append(char(size & 0xFF));
        head.append(char(size >> 8));
    }
    head.append("e");
    head.append(char(0));
    ActionWriter a;
    a.rec(Try, head);
    for (const QByteArray& part : {t, c, f})
        for (char ch : part)
            a.op(std::uint8_t(ch));
    a.trace("after");
    // An uncaught throw ends this script only; the next frame's script runs.
    ActionWriter second;
    second.push({"lost"}).op(Throw).trace("not reached");
    ActionWriter third;
    third.trace("next frame");
    SwfWriter w(100, 100, 12, 8);
    w.tag(kDoAction, DoAction(a));
    w.showFrame();
    w.tag(kDoAction, DoAction(second));
    w.showFrame();
    w.tag(kDoAction, DoAction(third));
    w.showFrame();
    const Outcome r = PlayMovie(w.finish(), 3);
    EXPECT_EQ(r.trace, QStringList({"boom", "finally", "after", "next frame"}));
}

TEST(FlashScript, StopOnTheLastFrameHoldsAndBackwardGotoKeepsSurvivors)
{
    // Frame 1 places sprite "s" and reads a variable it set on an earlier pass; frame 2 goes
    // back to frame 1 once; frame 3 stops.
    SwfWriter w(100, 100, 12, 8);
    ShapeBuilder b;
    b.moveTo(0, 0).style(0, b.solid({255, 0, 0})).lineTo(200, 0).lineTo(200, 200).lineTo(0, 200).lineTo(0, 0);
    w.tag(kDefineShape3, b.define(1));
    QByteArray sprite;
    sprite.append(char(2));
    sprite.append(char(0));
    sprite.append(char(1));
    sprite.append(char(0));
    Place inner;
    inner.character = 1;
    sprite += QByteArray::fromRawData("\x86\x06", 2);  // PlaceObject2 header, long form follows
    sprite.chop(2);
    {
        const QByteArray po = PlaceObject2(inner);
        const int header = (kPlaceObject2 << 6) | 0x3F;
        sprite.append(char(header & 0xFF));
        sprite.append(char(header >> 8));
        for (int k = 0; k < 4; ++k)
            sprite.append(char((po.size() >> (8 * k)) & 0xFF));
        sprite += po;
        sprite.append(char(0x40));  // ShowFrame
        sprite.append(char(0x00));
        sprite.append(char(0));  // End
        sprite.append(char(0));
    }
    w.tag(kDefineSprite, sprite);
    Place place;
    place.character = 2;
    QByteArray named = PlaceObject2(place);
    named[0] = char(named[0] | 0x20);  // has name
    named.append("s");
    named.append(char(0));
    w.tag(kPlaceObject2, named);
    ActionWriter f1;
    f1.push({"s"}).op(GetVariable).push({"v"}).op(GetMember).op(Trace);
    f1.push({"s"}).op(GetVariable).push({"v", "kept"}).op(SetMember);
    w.tag(kDoAction, DoAction(f1));
    w.showFrame();
    ActionWriter f2;
    f2.push({"back"}).op(GetVariable).rec(If, QByteArray("\x12\x00", 2));  // once back is set, skip to the end
    f2.push({"back", P::boolean(true)}).op(SetVariable).gotoFrame(0).op(PlayOp);
    w.tag(kDoAction, DoAction(f2));
    w.showFrame();
    ActionWriter f3;
    f3.trace("last").op(Stop);
    w.tag(kDoAction, DoAction(f3));
    w.showFrame();
    const Outcome r = PlayMovie(w.finish(), 12);
    EXPECT_EQ(r.trace, QStringList({"undefined", "kept", "last"}));
    EXPECT_EQ(r.frame, 2);
    EXPECT_TRUE(r.stopped);
}

TEST(FlashScript, EndlessLoopIsAbandonedAndTheMovieGoesOn)
{
    ActionWriter loop;
    loop.label("top").jump(Jump, "top");
    ActionWriter next;
    next.trace("went on");
    SwfWriter w(100, 100, 12, 8);
    w.tag(kDoAction, DoAction(loop));
    w.showFrame();
    w.tag(kDoAction, DoAction(next));
    w.showFrame();
    const Outcome r = PlayMovie(w.finish(), 2);
    EXPECT_EQ(r.trace, QStringList({"went on"}));
}

TEST(FlashScript, HostileByteCodeNeverCrashes)
{
    std::vector<QByteArray> programs;
    // Jumps out of the block, branches on an empty stack, unknown registers and constants,
    // bodies longer than the code, unbounded recursion, huge arrays and strings.
    programs.push_back(QByteArray::fromHex("99ff7f00"));
    programs.push_back(QByteArray::fromHex("9d0200000000"));
    programs.push_back(QByteArray::fromHex("960200" "04ff" "960300" "08ff00" "4e4f52"));
    programs.push_back(QByteArray::fromHex("9b0800" "6600" "0000" "ffff" "3e"));
    {
        ActionWriter self;
        self.push({0, "r"}).op(CallFunction).op(Return);
        ActionWriter a;
        a.function("r", {}, self).push({0, "r"}).op(CallFunction).op(Pop).trace("recursion stopped");
        programs.push_back(a.bytes());
    }
    {
        ActionWriter a;
        a.push({"a", 100000000, 1, "Array"}).op(NewObject).op(SetVariable);
        a.push({"s", "xxxxxxxxxxxxxxxx"}).op(SetVariable);
        a.label("grow").push({"s", "s"}).op(GetVariable).push({"s"}).op(GetVariable).op(Add2).op(SetVariable).jump(Jump, "grow");
        programs.push_back(a.bytes());
    }
    std::mt19937 rng(13);
    std::vector<QByteArray> junk;
    for (int i = 0; i < 300; ++i) {
        QByteArray bytes(int(rng() % 200), 0);
        for (char& c : bytes)
            c = char(rng() % 4 == 0 ? 0x96 : rng());
        junk.push_back(bytes);
    }
    // Random bytes may stop or move the timeline; they only have to run.
    for (const QByteArray& code : junk) {
        SwfWriter w(100, 100, 12, 8);
        w.tag(kDoAction, code);
        w.showFrame();
        w.showFrame();
        PlayMovie(w.finish(), 3);
    }
    for (const QByteArray& code : programs) {
        SwfWriter w(100, 100, 12, 8);
        w.tag(kDoAction, code);
        w.showFrame();
        w.tag(kDoAction, DoAction(ActionWriter().trace("alive")));
        w.showFrame();
        const Outcome r = PlayMovie(w.finish(), 2);
        EXPECT_TRUE(r.trace.contains(QStringLiteral("alive"))) << code.toHex().toStdString();
    }
}

TEST(FlashScript, IntervalsFollowTheVirtualClock)
{
    // At 10 frames per second a 250 ms interval fires at 300, 600 and 900 ms of movie time.
    ActionWriter tick;
    tick.trace("tick");
    ActionWriter a;
    a.push({250}).function("", {}, tick).push({2, "setInterval"}).op(CallFunction).op(Pop);
    SwfWriter w(100, 100, 10, 8);
    w.tag(kDoAction, DoAction(a));
    w.showFrame();
    const Outcome r = PlayMovie(w.finish(), 10);
    EXPECT_EQ(r.trace.size(), 3);
    EXPECT_FALSE(r.stopped);
}

TEST(FlashButtons, PressAndReleaseRunConditionActions)
{
    SwfWriter w(200, 200, 12, 8);
    ShapeBuilder b;
    b.moveTo(0, 0).style(0, b.solid({0, 0, 255})).lineTo(1000, 0).lineTo(1000, 1000).lineTo(0, 1000).lineTo(0, 0);
    w.tag(kDefineShape3, b.define(1));
    // DefineButton2: one record for every state, then press and release conditions.
    QByteArray button;
    button.append(char(2));
    button.append(char(0));
    button.append(char(0));  // not a menu
    const int offsetAt = int(button.size());
    button.append(char(0));
    button.append(char(0));
    button.append(char(0x0F));
    button.append(char(1));
    button.append(char(0));
    button.append(char(1));
    button.append(char(0));
    button += MatrixBytes(1, 0, 0);
    button.append(char(0));  // colour transform: nothing
    button.append(char(0));  // end of records
    const int actionsAt = int(button.size());
    const QByteArray press = ActionWriter().trace("pressed").bytes();
    const QByteArray release = ActionWriter().trace("released").bytes();
    auto cond = [](const QByteArray& code, int bits, bool last) {
        QByteArray c;
        const int size = last ? 0 : int(code.size()) + 4;
        c.append(char(size & 0xFF));
        c.append(char(size >> 8));
        c.append(char(bits & 0xFF));
        c.append(char(bits >> 8));
        return c + code;
    };
    button += cond(press, 0x04, false) + cond(release, 0x08, true);
    const int offset = actionsAt - offsetAt;
    button[offsetAt] = char(offset & 0xFF);
    button[offsetAt + 1] = char(offset >> 8);
    w.tag(kDefineButton2, button);
    Place p;
    p.character = 2;
    p.tx = 400;
    p.ty = 400;
    w.tag(kPlaceObject2, PlaceObject2(p));
    w.showFrame();
    auto movie = flash::movie::Movie::Load(w.finish());
    ASSERT_TRUE(movie);
    flash::host::Stepper s(movie);
    QStringList trace;
    s.setTraceHandler([&trace](const QString& line) { trace << line; });
    s.advance();
    auto& player = s.player();
    player.mouseButton(QPointF(5, 5), true);  // outside: nothing
    player.mouseButton(QPointF(5, 5), false);
    player.mouseMove(QPointF(40, 40));
    player.mouseButton(QPointF(40, 40), true);
    player.mouseButton(QPointF(40, 40), false);
    // Outside the square but inside its bounds box would still miss: the outline decides.
    EXPECT_EQ(trace, QStringList({"pressed", "released"}));
}

TEST(FlashScript, ActionScript3MoviesAreReported)
{
    SwfWriter w(100, 100, 12, 10);
    w.tag(69, QByteArray("\x08\x00\x00\x00", 4));  // FileAttributes: ActionScript 3
    w.showFrame();
    auto movie = flash::movie::Movie::Load(w.finish());
    ASSERT_TRUE(movie);
    EXPECT_TRUE(movie->needsActionScript3());
    SwfWriter plain(100, 100, 12, 8);
    plain.showFrame();
    EXPECT_FALSE(flash::movie::Movie::Load(plain.finish())->needsActionScript3());
}
