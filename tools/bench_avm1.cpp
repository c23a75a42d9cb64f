// tessaly-bench-avm1 [ITERATIONS]: runs a frame script that loops over arithmetic, member
// access and function calls, and prints how many actions per second the machine ran.
#include "flash/avm1/Machine.h"
#include "flash/movie/Movie.h"
#include "flash/player/Player.h"

#include <QByteArray>
#include <QCoreApplication>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>

namespace {

struct Code {
    QByteArray b;
    void op(std::uint8_t code) { b.append(char(code)); }
    void rec(std::uint8_t code, const QByteArray& body)
    {
        b.append(char(code));
        b.append(char(body.size() & 0xFF));
        b.append(char(body.size() >> 8));
        b.append(body);
    }
    static QByteArray str(const char* s) { return QByteArray(s) + '\0'; }
    static QByteArray i32(std::int32_t v)
    {
        QByteArray o(1, 7);
        for (int k = 0; k < 4; ++k)
            o.append(char((v >> (8 * k)) & 0xFF));
        return o;
    }
    static QByteArray reg(int r) { return QByteArray(1, 4) + char(r); }
    static QByteArray cst(int c) { return QByteArray(1, 8) + char(c); }
    int size() const { return int(b.size()); }
};

QByteArray Tag(int code, const QByteArray& body)
{
    QByteArray t;
    const int header = (code << 6) | 0x3F;
    t.append(char(header & 0xFF));
    t.append(char(header >> 8));
    const std::uint32_t len = std::uint32_t(body.size());
    for (int k = 0; k < 4; ++k)
        t.append(char((len >> (8 * k)) & 0xFF));
    return t + body;
}

QByteArray Movie(const QByteArray& actions)
{
    QByteArray body;
    body.append(char(0x00));  // empty stage rectangle: 5 bits of zero size
    body.append(char(0));
    body.append(char(12));    // 12 fps
    body.append(char(1));
    body.append(char(0));     // one frame
    body += Tag(12, actions);
    body += Tag(1, {});
    body += Tag(0, {});
    QByteArray swf("FWS");
    swf.append(char(8));
    const std::uint32_t len = std::uint32_t(body.size() + 8);
    for (int k = 0; k < 4; ++k)
        swf.append(char((len >> (8 * k)) & 0xFF));
    return swf + body;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int iterations = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000000;
    namespace op = flash::swf::op;
    Code c;
    // constants: 0 "o", 1 "x", 2 "f"
    c.rec(op::ConstantPool, QByteArray("\x03\x00", 2) + Code::str("o") + Code::str("x") + Code::str("f"));
    // function f(a) { return a + 1; } with a in register 1
    Code fbody;
    fbody.rec(op::Push, Code::reg(1) + Code::i32(1));
    fbody.op(op::Add2);
    fbody.op(op::Return);
    QByteArray fn = Code::str("f") + QByteArray("\x01\x00", 2) + char(2) + QByteArray("\x2A\x00", 2) + char(1) + Code::str("a");
    fn.append(char(fbody.size() & 0xFF));
    fn.append(char(fbody.size() >> 8));
    c.rec(op::DefineFunction2, fn);
    c.b += fbody.b;
    // o = {x: 0}; r1 = 0
    c.rec(op::Push, Code::cst(0) + Code::cst(1) + Code::i32(0) + Code::i32(1));
    c.op(op::InitObject);
    c.op(op::SetVariable);
    c.rec(op::Push, Code::i32(0));
    c.rec(op::StoreRegister, QByteArray(1, 1));
    c.op(op::Pop);
    const int loop = c.size();
    // while (r1 < N) { o.x = o.x + r1 * 2; f(r1); r1++; }
    c.rec(op::Push, Code::reg(1) + Code::i32(iterations));
    c.op(op::Less2);
    c.op(op::Not);
    const int ifAt = c.size();
    c.rec(op::If, QByteArray(2, 0));
    c.rec(op::Push, Code::cst(0));
    c.op(op::GetVariable);
    c.rec(op::Push, Code::cst(1) + Code::cst(0));
    c.op(op::GetVariable);
    c.rec(op::Push, Code::cst(1));
    c.op(op::GetMember);
    c.rec(op::Push, Code::reg(1) + Code::i32(2));
    c.op(op::Multiply);
    c.op(op::Add2);
    c.op(op::SetMember);
    c.rec(op::Push, Code::reg(1) + Code::i32(1) + Code::cst(2));
    c.op(op::CallFunction);
    c.op(op::Pop);
    c.rec(op::Push, Code::reg(1));
    c.op(op::Increment);
    c.rec(op::StoreRegister, QByteArray(1, 1));
    c.op(op::Pop);
    const int jumpAt = c.size();
    const int back = loop - (jumpAt + 5);
    c.rec(op::Jump, QByteArray(1, char(back & 0xFF)) + char((back >> 8) & 0xFF));
    const int forward = c.size() - (ifAt + 5);
    c.b[ifAt + 3] = char(forward & 0xFF);
    c.b[ifAt + 4] = char((forward >> 8) & 0xFF);
    c.op(0);

    auto movie = flash::movie::Movie::Load(Movie(c.b));
    if (!movie) {
        std::fprintf(stderr, "benchmark movie did not load\n");
        return 1;
    }
    flash::player::Player player(movie);
    auto machine = std::make_unique<flash::avm1::Machine>(player);
    flash::avm1::Machine* m = machine.get();
    player.setScripting(std::move(machine));
    // Processor time as well as wall time: on a shared machine the wall clock includes waiting.
    const auto start = std::chrono::steady_clock::now();
    const std::clock_t cpuStart = std::clock();
    player.advanceFrame();
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    const double actions = double(m->totalActions());
    std::printf("%d iterations, %.0f actions in %.3f s (%.3f s of processor time): %.1f million actions per second (%.1f by processor time)\n",
                iterations, actions, secs, cpu, secs > 0 ? actions / secs / 1e6 : 0.0, cpu > 0 ? actions / cpu / 1e6 : 0.0);
    return 0;
}
