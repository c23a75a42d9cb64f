// Property names in the ActionScript machine: the keyed property map against a reference map,
// case folding before SWF 7 for names from constant pools and built at run time, enumeration
// order, ASSetPropFlags, watch and getters/setters up a prototype chain.
#include "flash/avm1/PropertyMap.h"
#include "flash/host/Stepper.h"
#include "flash/movie/Movie.h"
#include "tests/flash/SwfWriter.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

using namespace tessaly::test;
using P = ActionWriter::Push;

namespace {

enum : int {
    Pop = 0x17, GetVariable = 0x1C, SetVariable = 0x1D, Trace = 0x26, Delete = 0x3A, CallFunction = 0x3D, Return = 0x3E,
    InitObject = 0x43, Add2 = 0x47, Equals2 = 0x49, GetMember = 0x4E, SetMember = 0x4F, CallMethod = 0x52, Enumerate2 = 0x55,
    ConstantPool = 0x88, PushOp = 0x96, Jump = 0x99, If = 0x9D,
};

QStringList TraceOf(const ActionWriter& a, int version)
{
    SwfWriter w(100, 100, 12, version);
    w.tag(12, DoAction(a));
    w.showFrame();
    QStringList lines;
    auto movie = flash::movie::Movie::Load(w.finish());
    if (!movie)
        return {QStringLiteral("movie did not load")};
    flash::host::Stepper s(movie);
    s.setTraceHandler([&lines](const QString& line) { lines << line; });
    s.advance();
    return lines;
}

ActionWriter& Pool(ActionWriter& a, const std::vector<QByteArray>& names)
{
    QByteArray body;
    body.append(char(names.size() & 0xFF));
    body.append(char(names.size() >> 8));
    for (const QByteArray& n : names)
        body.append(n + '\0');
    return a.rec(ConstantPool, body);
}

ActionWriter& PushConstants(ActionWriter& a, std::initializer_list<int> indices)
{
    QByteArray body;
    for (int i : indices) {
        body.append(char(8));
        body.append(char(i));
    }
    return a.rec(PushOp, body);
}

// for (name in <object on the stack>) trace(name);
ActionWriter& TraceNames(ActionWriter& a, const QByteArray& tag)
{
    a.op(Enumerate2).label(tag + "loop").storeRegister(0).push({P::null()}).op(Equals2).jump(If, tag + "end");
    return a.push({P::reg(0)}).op(Trace).jump(Jump, tag + "loop").label(tag + "end");
}

}  // namespace

TEST(FlashScriptNames, PropertyMapMatchesAReferenceMap)
{
    // Small maps are searched in a line, larger ones through buckets; erasing moves the last
    // slot into the gap. Random work on both sides of that line must agree with std::map.
    std::mt19937 rng(7);
    flash::avm1::KeyedMap<int> map;
    std::map<QString, int> ref;
    for (int step = 0; step < 20000; ++step) {
        // Phases of growth and shrinkage cross the small/indexed line many times.
        const int span = (step / 2000) % 2 ? 12 : 300;
        const QString key = QStringLiteral("k%1").arg(int(rng() % unsigned(span)));
        switch (rng() % 3) {
        case 0:
            map.insert(key, step);
            ref[key] = step;
            break;
        case 1: {
            auto it = map.find(key);
            ASSERT_EQ(it != map.end(), ref.count(key) == 1) << key.toStdString();
            if (it != map.end()) {
                EXPECT_EQ(it.key(), key);
                map.erase(it);
                ref.erase(key);
            }
            break;
        }
        default: {
            const int* v = map.lookup(key);
            ASSERT_EQ(v != nullptr, ref.count(key) == 1) << key.toStdString();
            if (v) {
                EXPECT_EQ(*v, ref[key]);
            }
        }
        }
        ASSERT_EQ(std::size_t(map.size()), ref.size());
    }
    std::map<QString, int> seen;
    for (auto it = map.begin(); it != map.end(); ++it)
        seen[it.key()] = it.value();
    EXPECT_EQ(seen, ref);
    map.clear();
    EXPECT_TRUE(map.isEmpty());
    EXPECT_EQ(map.lookup(QStringLiteral("k1")), nullptr);
}

TEST(FlashScriptNames, CaseFoldingBeforeSwf7ForPooledAndBuiltNames)
{
    ActionWriter a;
    Pool(a, {"Score", "score", "SCORE", "o", "Hits", "hits"});
    PushConstants(a, {0}).push({"ten"}).op(SetVariable);
    for (int pass = 0; pass < 2; ++pass)  // the second pass finds the names already folded
        PushConstants(a, {1}).op(GetVariable).op(Trace).push({"SCORE"}).op(GetVariable).op(Trace);
    a.push({"sc", "ORE"}).op(Add2).op(GetVariable).op(Trace);  // a name made at run time
    PushConstants(a, {3}).push({0}).op(InitObject).op(SetVariable);
    PushConstants(a, {3}).op(GetVariable);
    PushConstants(a, {4}).push({"h"}).op(SetMember);
    PushConstants(a, {3}).op(GetVariable);
    PushConstants(a, {5}).op(GetMember).op(Trace);
    PushConstants(a, {3}).op(GetVariable);
    PushConstants(a, {5}).push({"h2"}).op(SetMember);
    PushConstants(a, {3}).op(GetVariable).push({"HITS"}).op(GetMember).op(Trace);
    PushConstants(a, {3}).op(GetVariable);
    TraceNames(a, "o");

    EXPECT_EQ(TraceOf(a, 6), QStringList({"ten", "ten", "ten", "ten", "ten", "h", "h2", "Hits"}));
    EXPECT_EQ(TraceOf(a, 7), QStringList({"undefined", "undefined", "undefined", "undefined", "undefined", "undefined",
                                          "undefined", "hits", "Hits"}));
}

TEST(FlashScriptNames, EnumerationFollowsFirstWritesThroughDeletesAndHiddenNames)
{
    ActionWriter a;
    a.push({"o", 0}).op(InitObject).op(SetVariable);
    // More properties than a small map holds, written out of name order.
    for (int i : {5, 3, 11, 0, 7, 1, 9, 2, 10, 4, 8, 6}) {
        const QByteArray name = "p" + QByteArray::number(i);
        a.push({"o"}).op(GetVariable).push({name.constData(), i}).op(SetMember);
    }
    a.push({"o"}).op(GetVariable).push({"p3", "again"}).op(SetMember);  // keeps its place
    for (const char* gone : {"p11", "p0"})
        a.push({"o"}).op(GetVariable).push({gone}).op(Delete).op(Pop);
    a.push({"o"}).op(GetVariable).push({"p0", "back"}).op(SetMember);  // written anew: last
    a.push({1, "p7", "o"}).op(GetVariable).push({3, "ASSetPropFlags"}).op(CallFunction).op(Pop);
    a.push({"o"}).op(GetVariable);
    TraceNames(a, "o");
    a.push({"o"}).op(GetVariable).push({"p3"}).op(GetMember).op(Trace);
    a.push({"o"}).op(GetVariable).push({"p11"}).op(GetMember).op(Trace);
    a.push({"o"}).op(GetVariable).push({"p7"}).op(GetMember).op(Trace);  // hidden, still there

    // The loop takes the names from the stack, so the last written comes first.
    EXPECT_EQ(TraceOf(a, 8),
              QStringList({"p0", "p6", "p8", "p4", "p10", "p2", "p9", "p1", "p3", "p5", "again", "undefined", "7"}));
}

TEST(FlashScriptNames, WatchAndGetterSetterUpThePrototypeChain)
{
    ActionWriter watcher;  // function (prop, oldValue, newValue) { return newValue + "!"; }
    watcher.push({"newValue"}).op(GetVariable).push({"!"}).op(Add2).op(Return);
    ActionWriter getter;
    getter.push({"got"}).op(Return);
    ActionWriter setter;  // function (value) { this.stored = value; }
    setter.push({"this"}).op(GetVariable).push({"stored", "value"}).op(GetVariable).op(SetMember);

    ActionWriter a;
    a.push({"o", 0}).op(InitObject).op(SetVariable);
    a.function("", {{0, "prop"}, {0, "oldValue"}, {0, "newValue"}}, watcher);
    a.push({"v", 2, "o"}).op(GetVariable).push({"watch"}).op(CallMethod).op(Pop);
    a.push({"o"}).op(GetVariable).push({"v", "a"}).op(SetMember);
    a.push({"o"}).op(GetVariable).push({"v"}).op(GetMember).op(Trace);

    a.push({"p", 0}).op(InitObject).op(SetVariable);
    a.function("", {{0, "value"}}, setter).function("", {}, getter);
    a.push({"w", 3, "p"}).op(GetVariable).push({"addProperty"}).op(CallMethod).op(Pop);
    a.push({"c", 0}).op(InitObject).op(SetVariable);
    a.push({"c"}).op(GetVariable).push({"__proto__", "p"}).op(GetVariable).op(SetMember);
    a.push({"c"}).op(GetVariable).push({"w", "x"}).op(SetMember);  // the setter up the chain takes it
    a.push({"c"}).op(GetVariable).push({"stored"}).op(GetMember).op(Trace);
    a.push({"c"}).op(GetVariable).push({"w"}).op(GetMember).op(Trace);

    for (int version : {6, 8})
        EXPECT_EQ(TraceOf(a, version), QStringList({"a!", "x", "got"})) << "SWF " << version;
}
