// BitmapData and the filter classes: the pixel operations on their own (clipping, rounding,
// determinism, bounds), then scripts that make pictures, show them and filter clips.
#include "flash/avm1/BitmapOps.h"
#include "flash/host/Stepper.h"
#include "flash/movie/Movie.h"
#include "flash/player/ScriptBitmap.h"
#include "tests/flash/SwfWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

using namespace tessaly::test;
using namespace flash::avm1;
using flash::player::BitmapMemory;
using flash::player::ScriptBitmap;
using P = ActionWriter::Push;

namespace {

// Creates a picture without a BitmapMemory budget. It uses EXPECT rather than ASSERT because
// gtest's ASSERT macros only work in functions returning void, so on failure this still returns
// the null pointer.
std::shared_ptr<ScriptBitmap> Make(int w, int h, bool transparent, std::uint32_t argb)
{
    auto b = ScriptBitmap::create(nullptr, w, h, transparent, argb);
    EXPECT_TRUE(b);
    return b;
}

// Counts the pixels whose value, read back through GetPixel32, equals argb exactly. The comparison
// is on the read-back value, so premultiplied rounding can make a colour miss even though it was
// written.
int CountPixels(const ScriptBitmap& b, std::uint32_t argb)
{
    int n = 0;
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x)
            n += pixels::GetPixel32(b, x, y) == argb;
    return n;
}

}  // namespace

// Each pixel is written and read back. The stored form is premultiplied, so low alpha loses colour
// precision. For example, 0x80 at alpha 3 is kept as round(128*3/255) = 2 and read back as 2*255/3
// = 170, which is 0xAA.
TEST(BitmapPixels, StoredPremultipliedWithThePlayersRounding)
{
    struct Case {
        bool transparent;
        std::uint32_t set, get;
    };
    const Case cases[] = {
        {true, 0xFF123456, 0xFF123456},
        {true, 0x80FF8000, 0x80FF8000},
        {true, 0x00FFFFFF, 0x00000000},  // fully transparent keeps no colour
        {true, 0x01FF0000, 0x01FF0000},
        {true, 0x03808080, 0x03AAAAAA},  // 3 alpha steps hold only a few colours
        {false, 0x00FF0000, 0xFFFF0000},  // opaque pictures ignore alpha
    };
    // Each case starts from a fresh 2x2 picture that is all zero, so no earlier case can leak into
    // it.
    for (const Case& c : cases) {
        auto b = Make(2, 2, c.transparent, 0);
        pixels::SetPixel32(*b, 1, 1, c.set);
        EXPECT_EQ(pixels::GetPixel32(*b, 1, 1), c.get) << std::hex << c.set;
    }
    // setPixel keeps the pixel's alpha.
    auto b = Make(1, 1, true, 0x40000000);
    pixels::SetPixel(*b, 0, 0, 0xFFFFFF);
    EXPECT_EQ(pixels::GetPixel32(*b, 0, 0) >> 24, 0x40u);
    // Outside the picture nothing is read or written.
    pixels::SetPixel32(*b, -1, 0, 0xFFFFFFFF);
    pixels::SetPixel32(*b, 0, std::numeric_limits<int>::max(), 0xFFFFFFFF);
    EXPECT_EQ(pixels::GetPixel32(*b, 5, 5), 0u);
}

// Each case copies a solid red 4x4 source into a clear 10x10 target. The expected count is the
// area left after clipping both the source rectangle and the destination.
TEST(BitmapPixels, CopiesClipAtEveryEdge)
{
    struct Case {
        QRect source;
        QPoint dest;
        int copied;  // pixels of the 10x10 target that took the source's colour
    };
    const int big = 1 << 28;
    // Traced examples: dest (8,8) leaves 2x2 = 4 pixels inside. Dest (-2,-3) keeps columns 2..3
    // and row 3 only, which is 2 pixels. Source rect (3,3,4,4) overlaps the 4x4 source in one
    // pixel. The 1<<28 cases add offsets that reach past int range, yet must copy nothing.
    const Case cases[] = {
        {QRect(0, 0, 4, 4), QPoint(0, 0), 16},
        {QRect(0, 0, 4, 4), QPoint(8, 8), 4},       // runs off the bottom right
        {QRect(0, 0, 4, 4), QPoint(-2, -3), 2},     // starts above and left
        {QRect(-2, -2, 4, 4), QPoint(0, 0), 4},     // source rectangle partly outside the source
        {QRect(3, 3, 4, 4), QPoint(0, 0), 1},       // source is only 4x4
        {QRect(0, 0, -4, 4), QPoint(0, 0), 0},      // negative size
        {QRect(0, 0, big, big), QPoint(-big, -big), 0},
        {QRect(-big, -big, big, big), QPoint(big, big), 0},
    };
    for (const Case& c : cases) {
        auto target = Make(10, 10, true, 0);
        auto source = Make(4, 4, true, 0xFFFF0000);
        // The last argument false asks for a plain copy with no alpha merge.
        pixels::CopyPixels(*target, *source, c.source, c.dest, false);
        EXPECT_EQ(CountPixels(*target, 0xFFFF0000), c.copied) << c.source.x() << "," << c.source.y() << " -> " << c.dest.x();
    }
    // Copying a picture onto itself with overlap moves every pixel once (scroll).
    auto b = Make(4, 1, true, 0);
    for (int x = 0; x < 4; ++x)
        pixels::SetPixel32(*b, x, 0, 0xFF000000u | std::uint32_t(x + 1));
    pixels::Scroll(*b, 1, 0);
    EXPECT_EQ(pixels::GetPixel32(*b, 0, 0), 0xFF000001u);  // uncovered: kept
    EXPECT_EQ(pixels::GetPixel32(*b, 1, 0), 0xFF000001u);
    EXPECT_EQ(pixels::GetPixel32(*b, 3, 0), 0xFF000003u);
}

TEST(BitmapPixels, MergeAlphaAndAlphaPictures)
{
    // A half-transparent source replaces the pixels of a transparent target, and merges into
    // them when asked.
    auto target = Make(1, 1, true, 0xFF0000FF);
    auto source = Make(1, 1, true, 0x80FF0000);
    // Without merging, the half-transparent red replaces the opaque blue outright, alpha included.
    pixels::CopyPixels(*target, *source, QRect(0, 0, 1, 1), QPoint(), false);
    EXPECT_EQ(pixels::GetPixel32(*target, 0, 0), 0x80FF0000u);
    target = Make(1, 1, true, 0xFF0000FF);
    // With merging on, red is blended over the blue, so alpha rises to near full and red shows
    // strongly.
    pixels::CopyPixels(*target, *source, QRect(0, 0, 1, 1), QPoint(), true);
    // The player's integer blend loses a step of alpha: 254, not 255.
    EXPECT_GE(pixels::GetPixel32(*target, 0, 0) >> 24, 0xFEu);
    EXPECT_GT((pixels::GetPixel32(*target, 0, 0) >> 16) & 0xFF, 0x70u);
    // An alpha picture's zero alpha keeps the target where it is transparent.
    target = Make(2, 1, true, 0xFF0000FF);
    auto opaqueRed = Make(2, 1, false, 0xFFFF0000);
    auto alpha = Make(2, 1, true, 0);
    pixels::SetPixel32(*alpha, 1, 0, 0xFF000000);
    pixels::CopyPixelsWithAlpha(*target, *opaqueRed, QRect(0, 0, 2, 1), QPoint(), *alpha, QPoint(), true);
    EXPECT_GE(pixels::GetPixel32(*target, 0, 0) >> 24, 0xFEu);
    EXPECT_EQ(pixels::GetPixel32(*target, 0, 0) & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(pixels::GetPixel32(*target, 1, 0), 0xFFFF0000u);
}

TEST(BitmapPixels, NoiseAndDissolveRepeatForASeed)
{
    // Two pictures given identical noise arguments must come out identical, image for image.
    auto a = Make(16, 16, true, 0), b = Make(16, 16, true, 0);
    pixels::Noise(*a, 1, 0, 255, 7, false);
    pixels::Noise(*b, 1, 0, 255, 7, false);
    EXPECT_EQ(a->image(), b->image());
    // The Park-Miller sequence from seed 1 starts with 16807: 16807 mod 256 = 167.
    EXPECT_EQ((pixels::GetPixel32(*a, 0, 0) >> 16) & 0xFF, 167u);
    // Changing the seed from 1 to 2 must change the image.
    pixels::Noise(*b, 2, 0, 255, 7, false);
    EXPECT_NE(a->image(), b->image());
    // Seeds 0 and 1 give the same noise, as negative seeds count from one.
    pixels::Noise(*b, 0, 0, 255, 7, false);
    EXPECT_EQ(a->image(), b->image());

    // Perlin noise must also repeat for seed 42 and differ for seed 43, with every other argument
    // unchanged.
    auto p1 = Make(16, 16, true, 0), p2 = Make(16, 16, true, 0);
    pixels::PerlinNoise(*p1, 8, 8, 3, 42, false, true, 15, false, {});
    pixels::PerlinNoise(*p2, 8, 8, 3, 42, false, true, 15, false, {});
    EXPECT_EQ(p1->image(), p2->image());
    pixels::PerlinNoise(*p2, 8, 8, 3, 43, false, true, 15, false, {});
    EXPECT_NE(p1->image(), p2->image());

    // Dissolving in steps with the returned seed reaches every pixel once.
    auto target = Make(7, 5, true, 0);
    int seed = 11, seen = 0;
    for (int step = 0; step < 10; ++step) {
        seed = pixels::PixelDissolve(*target, *target, QRect(0, 0, 7, 5), QPoint(), seed, 4, 0xFF00FF00);
        seen = CountPixels(*target, 0xFF00FF00);
    }
    EXPECT_EQ(seen, 35);
    auto again = Make(7, 5, true, 0);
    pixels::PixelDissolve(*again, *again, QRect(0, 0, 7, 5), QPoint(), 11, 4, 0xFF00FF00);
    EXPECT_EQ(CountPixels(*again, 0xFF00FF00), 5);  // the first pixel and the four asked for
}

TEST(BitmapPixels, FloodThresholdAndBounds)
{
    // A one-pixel black column at x=100 splits the white picture. A fill from (0,0) should stop
    // there, covering columns 0..99, or 30,000 pixels.
    auto b = Make(300, 300, true, 0xFFFFFFFF);
    pixels::FillRect(*b, QRect(100, 0, 1, 300), 0xFF000000);  // a wall
    EXPECT_TRUE(pixels::FloodFill(*b, 0, 0, 0xFFFF0000));
    EXPECT_EQ(CountPixels(*b, 0xFFFF0000), 100 * 300);
    EXPECT_FALSE(pixels::FloodFill(*b, 0, 0, 0xFFFF0000));  // same colour: nothing to do
    EXPECT_FALSE(pixels::FloodFill(*b, -5, 0, 0xFF00FF00));
    // With the full mask and findColor true, the bounds of black are exactly the wall column. A
    // colour that does not occur gives an empty rectangle.
    EXPECT_EQ(pixels::ColorBoundsRect(*b, 0xFFFFFFFF, 0xFF000000, true), QRect(100, 0, 1, 300));
    EXPECT_EQ(pixels::ColorBoundsRect(*b, 0xFFFFFFFF, 0xFF123456, true), QRect(0, 0, 0, 0));
    auto t = Make(300, 300, true, 0);
    // Pixels equal to black under the full mask are counted and painted blue into the clear target
    // t. That gives the wall's 300 pixels.
    EXPECT_EQ(pixels::Threshold(*t, *b, QRect(0, 0, 300, 300), QPoint(), pixels::Compare::Equal, 0xFF000000, 0xFF0000FF, 0xFFFFFFFF, false), 300);
    EXPECT_EQ(CountPixels(*t, 0xFF0000FF), 300);
    // The rectangle at x=95..104 covers the wall's blue pixels at full alpha. The point (5,5) in t
    // is still transparent, so it misses even threshold 1.
    EXPECT_TRUE(pixels::HitRect(*t, 255, QRect(95, 10, 10, 10)));
    EXPECT_FALSE(pixels::HitPoint(*t, 1, QPoint(5, 5)));
}

TEST(BitmapPixels, SizeLimitsAndMemoryBudget)
{
    struct Case {
        int version;
        std::int64_t w, h;
        bool allowed;
    };
    // Version 8 caps each side at 2880 and refuses zero or negative sizes. Version 10 accepts
    // 8191x2048 but refuses 4096x4097, though both sides are under 8192. So an area limit lies
    // between 16,775,168 and 16,781,312 pixels. The 64-bit sizes let values beyond int range be
    // tested.
    const Case cases[] = {
        {8, 2880, 2880, true}, {8, 2881, 1, false}, {8, 1, 0, false}, {8, -1, 5, false},
        {10, 8191, 2048, true}, {10, 8192, 1, false}, {10, 4096, 4097, false}, {10, 4294967295, 1, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScriptBitmap::sizeAllowed(c.version, c.w, c.h), c.allowed) << c.version << " " << c.w << "x" << c.h;

    auto memory = std::make_shared<BitmapMemory>();
    // The budget is 80,000 bytes, enough for exactly two 100x100 pictures at 4 bytes per pixel.
    memory->limit = 100 * 100 * 4 * 2;
    auto first = ScriptBitmap::create(memory, 100, 100, true, 0);
    auto second = ScriptBitmap::create(memory, 100, 100, true, 0);
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(ScriptBitmap::create(memory, 1, 1, true, 0)) << "the budget is spent";
    second->dispose();
    EXPECT_TRUE(ScriptBitmap::create(memory, 10, 10, true, 0)) << "disposing gives the memory back";
    first.reset();
    // With second disposed and first released, no more than one picture's 40,000 bytes may still
    // be counted.
    EXPECT_LE(memory->used, std::uint64_t(100 * 100 * 4));
}

namespace {

// These are the action codes this part of the file needs.
enum : int { GetVariable = 0x1C, SetVariable = 0x1D, Trace = 0x26, Pop = 0x17, GetMember = 0x4E, SetMember = 0x4F, CallMethod = 0x52,
             NewMethod = 0x53, InitArray = 0x42, CallFunction = 0x3D };
constexpr int kDoAction = 12;

// name = new flash.<pkg>.<cls>(args...)
void New(ActionWriter& a, const char* name, const char* pkg, const char* cls, std::initializer_list<P> args)
{
    // The variable name goes on first, so it stays under everything else until SetVariable pops
    // it.
    a.push({name});
    std::vector<P> reversed(args);
    // Arguments are pushed last to first, so the first argument sits just below the count, which
    // is the order NewMethod pops them.
    for (auto it = reversed.rbegin(); it != reversed.rend(); ++it)
        a.push({*it});
    // The count comes next, then the flash object, its package member, and the class name that
    // NewMethod looks up and constructs.
    a.push({int(args.size()), "flash"}).op(GetVariable).push({pkg}).op(GetMember).push({cls}).op(NewMethod).op(SetVariable);
}

// Leaves target.method(args...) on the stack.
void Call(ActionWriter& a, const char* target, const char* method, std::initializer_list<P> args)
{
    std::vector<P> reversed(args);
    for (auto it = reversed.rbegin(); it != reversed.rend(); ++it)
        a.push({*it});
    // The stack layout matches New, with the target variable as the object and CallMethod in place
    // of NewMethod.
    a.push({int(args.size()), target}).op(GetVariable).push({method}).op(CallMethod);
}

// Leaves target.member on the stack.
void Get(ActionWriter& a, const char* target, const char* member) { a.push({target}).op(GetVariable).push({member}).op(GetMember); }

// Builds a one-frame movie from the script and runs a single advance, so frame 1's script runs
// once. The trace stays empty if the movie fails to load.
QStringList RunScript(const ActionWriter& a, int version = 8)
{
    SwfWriter w(100, 100, 12, version);
    w.tag(kDoAction, DoAction(a));
    w.showFrame();
    QStringList trace;
    auto movie = flash::movie::Movie::Load(w.finish());
    if (!movie)
        return trace;
    flash::host::Stepper s(movie);
    s.setTraceHandler([&trace](const QString& line) { trace << line; });
    s.advance();
    return trace;
}

}  // namespace

TEST(BitmapScript, ArgumentsOfAnyKindNeverCrash)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    ActionWriter a;
    // 100000 on each side exceeds the version 8 limit tested above. The width read back should be
    // the first traced value, "-1".
    New(a, "big", "display", "BitmapData", {100000, 100000});
    Get(a, "big", "width");
    a.op(Trace);
    New(a, "b", "display", "BitmapData", {8, 8, P::boolean(true), 0});
    // Hostile numbers everywhere: none of them may crash or hang.
    for (const char* method : {"setPixel32", "getPixel32", "floodFill", "scroll", "noise", "setPixel"}) {
        // Each result is popped so the stack stays level across the many calls.
        Call(a, "b", method, {nan, -2147483647.0, 1e300});
        a.op(Pop);
        Call(a, "b", method, {1e300, nan, nan});
        a.op(Pop);
    }
    Call(a, "b", "perlinNoise", {nan, 1e-300, 100000000, nan, P::boolean(true), P::boolean(true), 15});
    a.op(Pop);
    // Every method with nothing, with NaN everywhere, and with names where objects belong.
    for (const char* method : {"getPixel", "getPixel32", "setPixel", "setPixel32", "copyChannel", "fillRect", "clone", "floodFill",
                               "noise", "colorTransform", "getColorBoundsRect", "perlinNoise", "applyFilter", "draw", "hitTest",
                               "generateFilterRect", "copyPixels", "merge", "paletteMap", "pixelDissolve", "scroll", "threshold",
                               "compare"}) {
        // Every method is called three ways: with no arguments, with nine NaNs, and with eight
        // copies of a name where pictures or rectangles are expected.
        Call(a, "b", method, {});
        a.op(Pop);
        Call(a, "b", method, {nan, nan, nan, nan, nan, nan, nan, nan, nan});
        a.op(Pop);
        Call(a, "b", method, {"b", "b", "b", "b", "b", "b", "b", "b"});
        a.op(Pop);
    }
    Call(a, "b", "copyPixels", {"b", P::undefined(), P::null()});
    a.op(Trace);  // the source is a name, not a picture
    // After dispose, the width reads as -1, the last expected trace.
    Call(a, "b", "dispose", {});
    a.op(Pop);
    Get(a, "b", "width");
    a.op(Trace);
    const QStringList trace = RunScript(a);
    EXPECT_EQ(trace, (QStringList{"-1", "-2", "-1"}));
}

TEST(BitmapScript, FilterPropertiesAreClampedAndCopied)
{
    ActionWriter a;
    // Out-of-range values are clamped: blurX 300 becomes 255, blurY -5 becomes 0, quality 40
    // becomes 15.
    New(a, "f", "filters", "BlurFilter", {300, -5, 40});
    for (const char* p : {"blurX", "blurY", "quality"}) {
        Get(a, "f", p);
        a.op(Trace);
    }
    // A clip's filters come back as copies.
    a.push({"_root"}).op(GetVariable).push({"filters", "f"}).op(GetVariable).push({1}).op(InitArray).op(SetMember);
    a.push({"_root"}).op(GetVariable).push({"filters"}).op(GetMember).push({0}).op(GetMember).push({"blurX", 1}).op(SetMember);
    a.push({"_root"}).op(GetVariable).push({"filters"}).op(GetMember).push({0}).op(GetMember).push({"blurX"}).op(GetMember).op(Trace);
    New(a, "g", "filters", "GlowFilter", {});
    // A GlowFilter built with no arguments defaults to red, 0xFF0000, which prints as 16711680.
    Get(a, "g", "color");
    a.op(Trace);
    const QStringList trace = RunScript(a);
    EXPECT_EQ(trace, (QStringList{"255", "0", "15", "255", "16711680"}));
}

TEST(BitmapScript, AttachedPictureRedrawsWhenItChanges)
{
    // Frame 1: a red picture attached to the root; frame 2 paints its left half blue.
    ActionWriter first;
    New(first, "b", "display", "BitmapData", {40, 40, P::boolean(false), 0xFF0000});
    // Calls _root.attachBitmap(b, 1). The arguments are pushed last first, so b is the first
    // argument.
    first.push({1, "b"}).op(GetVariable).push({2, "_root"}).op(GetVariable).push({"attachBitmap"}).op(CallMethod).op(Pop);
    ActionWriter second;
    New(second, "r", "geom", "Rectangle", {0, 0, 20, 40});
    // Fills x 0..19 of the 40x40 picture with blue through b.fillRect(r, 0x0000FF).
    second.push({0x0000FF, "r"}).op(GetVariable).push({2, "b"}).op(GetVariable).push({"fillRect"}).op(CallMethod).op(Pop);
    second.op(0x07);  // stop

    SwfWriter w(40, 40, 12, 8);
    w.tag(kDoAction, DoAction(first));
    w.showFrame();
    w.tag(kDoAction, DoAction(second));
    w.showFrame();
    auto movie = flash::movie::Movie::Load(w.finish());
    ASSERT_TRUE(movie);
    flash::host::Stepper s(movie);
    // After frame 1 both sample points show red. After the second advance only the left one turns
    // blue, so the rendered output followed the change.
    s.advance();
    QImage picture = s.render(QSize(40, 40), flash::render::Quality::Low);
    EXPECT_EQ(picture.pixel(5, 20) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(picture.pixel(35, 20) & 0xFFFFFF, 0xFF0000u);
    s.advance();
    picture = s.render(QSize(40, 40), flash::render::Quality::Low);
    EXPECT_EQ(picture.pixel(5, 20) & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(picture.pixel(35, 20) & 0xFFFFFF, 0xFF0000u);
}

TEST(BitmapScript, DrawRendersClipsAndPicturesThroughTheRenderer)
{
    ActionWriter a;
    Call(a, "_root", "createEmptyMovieClip", {"c", 1});
    a.op(Pop);
    Call(a, "c", "beginFill", {0x00FF00});
    a.op(Pop);
    Call(a, "c", "moveTo", {0, 0});
    a.op(Pop);
    for (auto [x, y] : {std::pair{10, 0}, std::pair{10, 10}, std::pair{0, 10}, std::pair{0, 0}}) {
        Call(a, "c", "lineTo", {x, y});
        a.op(Pop);
    }
    Call(a, "c", "endFill", {});
    a.op(Pop);
    // The clip's own position is ignored: only draw's matrix places it.
    a.push({"c"}).op(GetVariable).push({"_x", 50}).op(SetMember);
    New(a, "b", "display", "BitmapData", {20, 20, P::boolean(false), 0xFF0000});
    New(a, "m", "geom", "Matrix", {1, 0, 0, 1, 5, 5});
    // Pushing m, then c, then the count and b gives b.draw(c, m). The 10x10 green square lands at
    // 5..15, so (7,7) is green (65280) and (2,2) stays red.
    a.push({"m"}).op(GetVariable).push({"c"}).op(GetVariable).push({2, "b"}).op(GetVariable).push({"draw"}).op(CallMethod).op(Pop);
    Call(a, "b", "getPixel", {7, 7});
    a.op(Trace);
    Call(a, "b", "getPixel", {2, 2});
    a.op(Trace);
    // A picture drawn into another, scaled by two.
    New(a, "d", "display", "BitmapData", {40, 40, P::boolean(true), 0});
    New(a, "s", "geom", "Matrix", {2, 0, 0, 2, 0, 0});
    // Scaling by two maps d's (16,16) to b's (8,8), which is green, and (2,2) to b's red (1,1).
    // getPixel32 prints as signed 32-bit values: 0xFF00FF00 is -16711936 and 0xFFFF0000 is -65536.
    a.push({"s"}).op(GetVariable).push({"b"}).op(GetVariable).push({2, "d"}).op(GetVariable).push({"draw"}).op(CallMethod).op(Pop);
    Call(a, "d", "getPixel32", {16, 16});
    a.op(Trace);
    Call(a, "d", "getPixel32", {2, 2});
    a.op(Trace);
    // A picture drawn into itself reads itself as it was before the call.
    New(a, "t", "geom", "Matrix", {1, 0, 0, 1, 10, 0});
    // Shifting right by 10 carries b's green at (7,7) to (17,7), which then reads 65280.
    a.push({"t"}).op(GetVariable).push({"b"}).op(GetVariable).push({2, "b"}).op(GetVariable).push({"draw"}).op(CallMethod).op(Pop);
    Call(a, "b", "getPixel", {17, 7});
    a.op(Trace);
    const QStringList trace = RunScript(a);
    EXPECT_EQ(trace, (QStringList{"65280", "16711680", "-16711936", "-65536", "65280"}));
}
