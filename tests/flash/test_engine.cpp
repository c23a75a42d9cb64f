// The engine on small movies written by SwfWriter: reading, shapes, display list, time.
#include "flash/host/FlashControl.h"
#include "flash/host/Stepper.h"
#include "flash/movie/Movie.h"
#include "tests/flash/SwfWriter.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

#include <thread>

using namespace tessaly::test;
using flash::render::Quality;

namespace {

constexpr int kDefineShape3 = 32, kDefineShape4 = 83, kPlaceObject2 = 26, kPlaceObject3 = 70, kRemoveObject2 = 28,
              kDefineSprite = 39, kDefineMorphShape = 46;

QImage Render(const QByteArray& file, int frames, Quality q = Quality::High, QSize size = {})
{
    auto movie = flash::movie::Movie::Load(file);
    if (!movie)
        return {};
    flash::host::Stepper s(movie);
    for (int i = 0; i < frames; ++i)
        s.advance();
    return s.render(size.isEmpty() ? movie->stagePixels() : size, q);
}

// One frame with one shape placed at depth 1, on white.
QByteArray OneShape(const QByteArray& defineBody, int tagCode = kDefineShape3, int w = 100, int h = 100)
{
    SwfWriter w_(w, h);
    w_.background({255, 255, 255});
    w_.tag(tagCode, defineBody);
    w_.tag(kPlaceObject2, PlaceAt(1, 1));
    w_.showFrame();
    return w_.finish();
}

QRgb Px(const QImage& img, int x, int y) { return img.pixel(x, y); }

bool Near(QRgb a, QRgb b, int tol = 2)
{
    return std::abs(qRed(a) - qRed(b)) <= tol && std::abs(qGreen(a) - qGreen(b)) <= tol && std::abs(qBlue(a) - qBlue(b)) <= tol;
}

}  // namespace

TEST(FlashReading, ContainersGiveTheSamePicture)
{
    SwfWriter w(40, 30);
    w.background({10, 20, 30});
    w.tag(kDefineShape3, Square(1, {200, 0, 0}, 200, 200, 600, 400));
    w.tag(kPlaceObject2, PlaceAt(1, 1));
    w.showFrame();
    const QImage plain = Render(w.finish('F'), 1);
    ASSERT_FALSE(plain.isNull());
    EXPECT_EQ(plain.size(), QSize(40, 30));
    EXPECT_TRUE(Near(Px(plain, 1, 1), qRgb(10, 20, 30)));
    EXPECT_TRUE(Near(Px(plain, 20, 15), qRgb(200, 0, 0)));
    for (char sig : {'F', 'C', 'Z'}) {
        EXPECT_EQ(Render(w.finish(sig), 1), plain) << sig;
        // A wrong length in the file header is only a claim: the movie still plays.
        QByteArray lying = w.finish(sig);
        lying[4] = 1;
        lying[5] = lying[6] = lying[7] = 0;
        EXPECT_EQ(Render(lying, 1), plain) << sig;
    }
    EXPECT_EQ(flash::movie::Movie::Load(QByteArray("GIF89a........")), nullptr);
}

TEST(FlashReading, TruncatedAndCorruptFilesNeverCrash)
{
    SwfWriter w(50, 50);
    ShapeBuilder b;
    const int g = b.gradient(0x12, 0.05, 500, 500, {{0, {255, 0, 0}}, {255, {0, 0, 255}}});
    const int l = b.line(40, {0, 0, 0});
    b.moveTo(100, 100).style(0, g, l).curveTo(500, 0, 900, 100).lineTo(900, 900).lineTo(100, 900).lineTo(100, 100);
    w.tag(kDefineShape3, b.define(1));
    w.tag(kPlaceObject2, PlaceAt(1, 1));
    Place mask;
    mask.depth = 2;
    mask.character = 1;
    mask.clipDepth = 5;
    w.tag(kPlaceObject2, PlaceObject2(mask));
    w.showFrame();
    for (char sig : {'F', 'C', 'Z'}) {
        const QByteArray file = w.finish(sig);
        for (int n = 0; n < file.size(); ++n)
            Render(file.left(n), 2, Quality::Low, QSize(20, 20));
        // Flip bits all over the file, one at a time.
        for (int n = 8; n < file.size(); ++n) {
            QByteArray bad = file;
            bad[n] = char(bad[n] ^ 0x5a);
            Render(bad, 2, Quality::High, QSize(20, 20));
        }
    }
}

TEST(FlashReading, HostileCountsAndNestingStayBounded)
{
    // A sprite that places itself: nesting must stop, not recurse forever.
    SwfWriter w(20, 20);
    w.tag(kDefineShape3, Square(1, {0, 0, 0}, 0, 0, 100, 100));
    BitWriter sprite;
    sprite.u16(2);
    sprite.u16(1);
    QByteArray inner;
    for (int d = 1; d <= 3; ++d) {
        const QByteArray po = PlaceAt(d, d == 1 ? 1 : 2);
        inner.append(char(((kPlaceObject2 << 6) | po.size()) & 0xff));
        inner.append(char(((kPlaceObject2 << 6) | po.size()) >> 8));
        inner += po;
    }
    inner.append(char(0x40));
    inner.append(char(0x00));  // ShowFrame
    inner.append(char(0));
    inner.append(char(0));
    sprite.bytes(inner);
    w.tag(kDefineSprite, sprite.data());
    w.tag(kPlaceObject2, PlaceAt(1, 2));
    // A tag that claims far more bytes than the file holds.
    w.tag(kDefineShape3, QByteArray("\x05\x00", 2));
    w.showFrame();
    QByteArray file = w.finish();
    file.append("\xff\xff\xff\xff\xff\xff", 6);
    auto movie = flash::movie::Movie::Load(file);
    ASSERT_TRUE(movie);
    flash::host::Stepper s(movie);
    for (int i = 0; i < 3; ++i)
        s.advance();
    EXPECT_FALSE(s.render(QSize(20, 20), Quality::High).isNull());
}

TEST(FlashShapes, SharedEdgesHolesAndWinding)
{
    struct Case {
        const char* name;
        QByteArray body;
        int tag;
        QPoint probe;
        QRgb expect;
    };
    std::vector<Case> cases;
    {
        // Two halves share one edge drawn once with fill0 = right, fill1 = left: no background
        // shows through along it.
        ShapeBuilder b;
        const int red = b.solid({255, 0, 0}), blue = b.solid({0, 0, 255});
        b.moveTo(1000, 200).style(blue, red).lineTo(1000, 1800);
        b.style(0, red).lineTo(200, 1800).lineTo(200, 200).lineTo(1000, 200);
        b.moveTo(1000, 1800).style(blue, 0).lineTo(1800, 1800).lineTo(1800, 200).lineTo(1000, 200);
        cases.push_back({"shared edge left", b.define(1), kDefineShape3, QPoint(30, 50), qRgb(255, 0, 0)});
        cases.push_back({"shared edge right", b.define(1), kDefineShape3, QPoint(70, 50), qRgb(0, 0, 255)});
    }
    {
        // A square with a square hole: fill1 outside contour, fill0 inner contour.
        ShapeBuilder b;
        const int f = b.solid({0, 128, 0});
        b.moveTo(200, 200).style(0, f).lineTo(1800, 200).lineTo(1800, 1800).lineTo(200, 1800).lineTo(200, 200);
        b.moveTo(700, 700).style(f, 0).lineTo(1300, 700).lineTo(1300, 1300).lineTo(700, 1300).lineTo(700, 700);
        cases.push_back({"hole is empty", b.define(1), kDefineShape3, QPoint(50, 50), qRgb(255, 255, 255)});
        cases.push_back({"ring is filled", b.define(1), kDefineShape3, QPoint(20, 50), qRgb(0, 128, 0)});
    }
    {
        // A self-intersecting five-point star: even-odd leaves the centre empty; DefineShape4's
        // nonzero rule fills it.
        ShapeBuilder b;
        const int f = b.solid({0, 0, 0});
        const int pts[5][2] = {{1000, 100}, {1530, 1730}, {140, 720}, {1860, 720}, {470, 1730}};
        b.moveTo(pts[0][0], pts[0][1]).style(0, f);
        for (int i = 1; i <= 5; ++i)
            b.lineTo(pts[i % 5][0], pts[i % 5][1]);
        cases.push_back({"star even-odd", b.define(1, 4, false), kDefineShape4, QPoint(50, 55), qRgb(255, 255, 255)});
        cases.push_back({"star nonzero", b.define(1, 4, true), kDefineShape4, QPoint(50, 55), qRgb(0, 0, 0)});
    }
    {
        // Degenerate gradients: a zero matrix shows the last colour; no stops, nothing.
        ShapeBuilder b;
        const int g = b.gradient(0x10, 0, 0, 0, {{0, {255, 0, 0}}, {255, {0, 0, 255}}});
        b.moveTo(0, 0).style(0, g).lineTo(2000, 0).lineTo(2000, 2000).lineTo(0, 2000).lineTo(0, 0);
        cases.push_back({"zero gradient matrix", b.define(1), kDefineShape3, QPoint(50, 50), qRgb(0, 0, 255)});
        ShapeBuilder e;
        const int g2 = e.gradient(0x12, 1, 0, 0, {});
        e.moveTo(0, 0).style(0, g2).lineTo(2000, 0).lineTo(2000, 2000).lineTo(0, 2000).lineTo(0, 0);
        cases.push_back({"gradient without stops", e.define(1), kDefineShape3, QPoint(50, 50), qRgb(255, 255, 255)});
    }
    {
        // A zero-width stroke is still a one-pixel line.
        ShapeBuilder b;
        const int l = b.line(0, {0, 0, 0});
        b.moveTo(200, 1010).style(0, 0, l).lineTo(1800, 1010);
        cases.push_back({"hairline", b.define(1), kDefineShape3, QPoint(50, 50), qRgb(0, 0, 0)});
    }
    {
        // A gradient's colours follow its square of +-16384 twips, mapped by the matrix.
        ShapeBuilder b;
        const int g = b.gradient(0x10, 2000.0 / 32768, 1000, 1000, {{0, {255, 0, 0}}, {255, {0, 0, 255}}});
        b.moveTo(0, 0).style(0, g).lineTo(2000, 0).lineTo(2000, 2000).lineTo(0, 2000).lineTo(0, 0);
        cases.push_back({"gradient left end", b.define(1), kDefineShape3, QPoint(1, 50), qRgb(253, 0, 2)});
        cases.push_back({"gradient right end", b.define(1), kDefineShape3, QPoint(98, 50), qRgb(3, 0, 252)});
    }
    for (const Case& c : cases) {
        const QImage img = Render(OneShape(c.body, c.tag), 1);
        ASSERT_FALSE(img.isNull()) << c.name;
        const QRgb got = Px(img, c.probe.x(), c.probe.y());
        EXPECT_TRUE(Near(got, c.expect, 8)) << c.name << ": got " << std::hex << got << " want " << c.expect;
    }
    // At best quality the two colours meet along a shared edge that splits a pixel with no
    // white in between.
    ShapeBuilder b;
    const int red = b.solid({255, 0, 0}), blue = b.solid({0, 0, 255});
    b.moveTo(1010, 200).style(blue, red).lineTo(1010, 1800);
    b.style(0, red).lineTo(200, 1800).lineTo(200, 200).lineTo(1010, 200);
    b.moveTo(1010, 1800).style(blue, 0).lineTo(1800, 1800).lineTo(1800, 200).lineTo(1010, 200);
    const QImage edge = Render(OneShape(b.define(1)), 1, Quality::Best);
    for (int y = 15; y < 85; y += 10) {
        const QRgb p = Px(edge, 50, y);
        EXPECT_LE(qGreen(p), 8) << "background shows through the shared edge at y=" << y;
        EXPECT_GE(qRed(p) + qBlue(p), 245) << y;
    }
}

TEST(FlashShapes, AliasedEdgesThroughPixelCentresFallLeftAndUp)
{
    // At low quality a pixel whose centre lies on an edge belongs to the shape on its left or
    // top edge only: a one-pixel line centred on x = 23 fills column 22, and a square from
    // 10.5 to 20.5 pixels fills columns and rows 10 to 19.
    ShapeBuilder b;
    const int l = b.line(20, {0, 0, 0});
    const int f = b.solid({0, 0, 255});
    b.moveTo(460, 1200).style(0, 0, l).lineTo(460, 1800);
    b.moveTo(210, 210).style(0, f, 0).lineTo(410, 210).lineTo(410, 410).lineTo(210, 410).lineTo(210, 210);
    const QImage img = Render(OneShape(b.define(1)), 1, Quality::Low);
    EXPECT_EQ(Px(img, 22, 70), qRgb(0, 0, 0));
    EXPECT_EQ(Px(img, 23, 70), qRgb(255, 255, 255));
    for (int i : {10, 19})
        EXPECT_EQ(Px(img, i, i), qRgb(0, 0, 255)) << i;
    for (int i : {9, 20}) {
        EXPECT_EQ(Px(img, i, 15), qRgb(255, 255, 255)) << i;
        EXPECT_EQ(Px(img, 15, i), qRgb(255, 255, 255)) << i;
    }
}

TEST(FlashFilters, BlurBoxIsTheBlurScaledToTheScreen)
{
    // A black square from 10 to 30 stage pixels drawn at twice the stage size: a blur of one
    // stage pixel leaves it sharp even zoomed; two stage pixels make a box four device pixels
    // wide, its outermost pixels weighted half.
    struct Case {
        double blur;
        int red[5];  // device pixels 18 to 22; the square starts at 20
    };
    for (const Case& c : {Case{1, {255, 255, 0, 0, 0}}, Case{2, {223, 159, 96, 32, 0}}}) {
        SwfWriter w(40, 40);
        w.background({255, 255, 255});
        w.tag(kDefineShape3, Square(1, {0, 0, 0}, 200, 200, 600, 600));
        Place p;
        p.character = 1;
        p.filters = BlurFilterList(c.blur, c.blur, 1);
        w.tag(kPlaceObject3, PlaceObject2(p));
        w.showFrame();
        const QImage img = Render(w.finish(), 1, Quality::High, QSize(80, 80));
        ASSERT_FALSE(img.isNull());
        EXPECT_NEAR(qRed(Px(img, 17, 40)), 255, 2) << c.blur;
        for (int i = 0; i < 5; ++i)
            EXPECT_NEAR(qRed(Px(img, 18 + i, 40)), c.red[i], 2) << c.blur << " pixel " << 18 + i;
    }
}

TEST(FlashShapes, LinesHaveTheirOwnStartAndEndCaps)
{
    // A line 10 pixels wide from x = 30 to 70: caps reach 5 pixels beyond each end, or not.
    struct Case {
        int startCap, endCap;
        bool beforeStart, afterEnd;
    };
    for (const Case& c : {Case{1, 2, false, true}, Case{2, 1, true, false}, Case{0, 1, true, false}, Case{1, 1, false, false}}) {
        ShapeBuilder b;
        const int l = b.line(200, {0, 0, 0}, 0, c.startCap, c.endCap);
        b.moveTo(600, 1000).style(0, 0, l).lineTo(1400, 1000);
        const QImage img = Render(OneShape(b.define(1, 4), kDefineShape4), 1, Quality::Low);
        EXPECT_EQ(Px(img, 50, 50), qRgb(0, 0, 0));
        EXPECT_EQ(Px(img, 27, 50) == qRgb(0, 0, 0), c.beforeStart) << c.startCap << "/" << c.endCap;
        EXPECT_EQ(Px(img, 72, 50) == qRgb(0, 0, 0), c.afterEnd) << c.startCap << "/" << c.endCap;
        // A square cap fills the corner a round one leaves out.
        EXPECT_EQ(Px(img, 25, 45) == qRgb(0, 0, 0), c.startCap == 2) << c.startCap << "/" << c.endCap;
    }
    // noClose: an outline that ends where it began gets caps there instead of a join.
    ShapeBuilder b;
    const int l = b.line(200, {0, 0, 0}, 2, 1, 1, true);
    b.moveTo(400, 400).style(0, 0, l).lineTo(1600, 400).lineTo(1600, 1600).lineTo(400, 1600).lineTo(400, 400);
    const QImage img = Render(OneShape(b.define(1, 4), kDefineShape4), 1, Quality::Low);
    EXPECT_EQ(Px(img, 84, 15), qRgb(0, 0, 0));        // a mitered corner
    EXPECT_EQ(Px(img, 16, 16), qRgb(255, 255, 255));  // the starting corner, not joined
    EXPECT_EQ(Px(img, 25, 19), qRgb(0, 0, 0));
}

TEST(FlashShapes, ClosedOutlinesJoinWhereTheyStarted)
{
    // A square outline 10 pixels wide with mitered joins, drawn from its top-left corner: that
    // corner is a join like the others, not two round caps.
    ShapeBuilder b;
    const int l = b.line(200, {0, 0, 0}, 2);
    b.moveTo(400, 400).style(0, 0, l).lineTo(1600, 400).lineTo(1600, 1600).lineTo(400, 1600).lineTo(400, 400);
    const QImage img = Render(OneShape(b.define(1, 4), kDefineShape4), 1, Quality::Low);
    for (const QPoint& corner : {QPoint(15, 15), QPoint(84, 15), QPoint(84, 84), QPoint(15, 84)})
        EXPECT_EQ(Px(img, corner.x(), corner.y()), qRgb(0, 0, 0)) << corner.x() << "," << corner.y();
    EXPECT_EQ(Px(img, 50, 50), qRgb(255, 255, 255));
}

TEST(FlashShapes, ClippedBitmapFillsRepeatTheirEdges)
{
    // A 2 x 2 lossless bitmap (red, green / blue, white), each pixel 10 stage pixels wide,
    // filling a 60 x 60 square: beyond the picture its edge pixels continue; it never tiles.
    BitWriter bmp;
    bmp.u16(7);
    bmp.u8(5);
    bmp.u16(2);
    bmp.u16(2);
    const QByteArray argb("\xff\xff\x00\x00" "\xff\x00\xff\x00" "\xff\x00\x00\xff" "\xff\xff\xff\xff", 16);
    QByteArray z = qCompress(argb);
    bmp.bytes(z.mid(4));  // qCompress puts a length before the zlib stream
    for (int fill : {0x43, 0x42}) {
        SwfWriter w(100, 100);
        w.background({0, 0, 0});
        w.tag(36, bmp.data());  // DefineBitsLossless2
        ShapeBuilder b;
        const int f = b.bitmap(fill, 7, 200);
        b.moveTo(0, 0).style(0, f).lineTo(1200, 0).lineTo(1200, 1200).lineTo(0, 1200).lineTo(0, 0);
        const QByteArray body = b.define(1);
        w.tag(kDefineShape3, body);
        w.tag(kPlaceObject2, PlaceAt(1, 1));
        w.showFrame();
        const QImage img = Render(w.finish(), 1, Quality::High);
        EXPECT_TRUE(Near(Px(img, 5, 5), qRgb(255, 0, 0))) << fill;
        EXPECT_TRUE(Near(Px(img, 15, 15), qRgb(255, 255, 255))) << fill;
        if (fill == 0x43) {
            EXPECT_TRUE(Near(Px(img, 45, 5), qRgb(0, 255, 0))) << std::hex << Px(img, 45, 5);
            EXPECT_TRUE(Near(Px(img, 5, 45), qRgb(0, 0, 255)));
            EXPECT_TRUE(Near(Px(img, 45, 45), qRgb(255, 255, 255)));
        } else {
            EXPECT_TRUE(Near(Px(img, 25, 25), qRgb(255, 0, 0)));  // repeating: tiles
        }
        EXPECT_EQ(Px(img, 70, 70), qRgb(0, 0, 0));  // outside the shape
    }
}

TEST(FlashDisplayList, ColourTransformsMasksSpritesAndLooping)
{
    SwfWriter w(100, 100);
    w.background({255, 255, 255});
    w.tag(kDefineShape3, Square(1, {128, 64, 32}, 0, 0, 2000, 2000));  // whole stage
    w.tag(kDefineShape3, Square(2, {0, 0, 0}, 0, 0, 1000, 2000));      // left half
    // Frame 1: colour-transformed square, masked to the left half.
    Place mask;
    mask.depth = 1;
    mask.character = 2;
    mask.clipDepth = 2;
    w.tag(kPlaceObject2, PlaceObject2(mask));
    Place p;
    p.depth = 2;
    p.character = 1;
    p.hasCx = true;
    p.mult[0] = 128;  // red x 0.5
    p.add[1] = 100;   // green + 100
    p.mult[2] = 512;  // blue x 2
    w.tag(kPlaceObject2, PlaceObject2(p));
    w.showFrame();
    // Frame 2: the square moves right by 50 pixels, the mask goes.
    w.tag(kRemoveObject2, QByteArray("\x01\x00", 2));
    Place mv;
    mv.depth = 2;
    mv.move = true;
    mv.tx = 1000;
    w.tag(kPlaceObject2, PlaceObject2(mv));
    w.showFrame();
    const QByteArray file = w.finish();

    const QImage f1 = Render(file, 1);
    EXPECT_EQ(Px(f1, 25, 50), qRgb(64, 164, 64));  // exact: multiply, then add, clamped
    EXPECT_EQ(Px(f1, 75, 50), qRgb(255, 255, 255));  // outside the mask
    const QImage f2 = Render(file, 2);
    EXPECT_EQ(Px(f2, 25, 50), qRgb(255, 255, 255));
    EXPECT_EQ(Px(f2, 75, 50), qRgb(64, 164, 64));
    // The main timeline loops: frame 3 is frame 1 again.
    EXPECT_EQ(Render(file, 3), f1);
}

TEST(FlashDisplayList, SpritesAdvanceWithTheirParentAndMorphsFollowTheRatio)
{
    SwfWriter w(100, 100);
    w.background({255, 255, 255});
    w.tag(kDefineShape3, Square(1, {255, 0, 0}, 0, 0, 400, 400));
    // A sprite of three frames moving the square 20 pixels right each frame.
    BitWriter sprite;
    sprite.u16(2);
    sprite.u16(3);
    QByteArray tags;
    auto addTag = [&tags](int code, const QByteArray& body) {
        tags.append(char(((code << 6) | body.size()) & 0xff));
        tags.append(char(((code << 6) | body.size()) >> 8));
        tags += body;
    };
    addTag(kPlaceObject2, PlaceAt(1, 1));
    addTag(1, {});
    for (int f = 1; f < 3; ++f) {
        Place mv;
        mv.move = true;
        mv.tx = 400.0 * f;
        addTag(kPlaceObject2, PlaceObject2(mv));
        addTag(1, {});
    }
    tags.append(char(0));
    tags.append(char(0));
    sprite.bytes(tags);
    w.tag(kDefineSprite, sprite.data());
    w.tag(kPlaceObject2, PlaceAt(1, 2));
    w.showFrame();
    const QByteArray file = w.finish();
    // The main timeline has one frame and stays; the sprite runs 1, 2, 3, 1.
    const int redX[] = {10, 30, 50, 10}, whiteX[] = {30, 10, 10, 50};
    for (int n = 1; n <= 4; ++n) {
        const QImage img = Render(file, n);
        EXPECT_EQ(Px(img, redX[n - 1], 10), qRgb(255, 0, 0)) << "frame " << n;
        EXPECT_EQ(Px(img, whiteX[n - 1], 10), qRgb(255, 255, 255)) << "frame " << n;
    }

    // A morph from a square at the left to one at the right, shown at three ratios.
    ShapeBuilder from, to;
    from.moveTo(0, 0).style(0, 1).lineTo(400, 0).lineTo(400, 400).lineTo(0, 400).lineTo(0, 0);
    to.moveTo(1600, 0).lineTo(2000, 0).lineTo(2000, 400).lineTo(1600, 400).lineTo(1600, 0);
    BitWriter m;
    m.u16(5);
    for (int k = 0; k < 2; ++k) {  // start and end bounds
        m.ub(16, 5);
        m.sb(0, 16);
        m.sb(2000, 16);
        m.sb(0, 16);
        m.sb(400, 16);
        m.align();
    }
    const QByteArray startEdges = from.shapeRecords();
    QByteArray styles;
    styles.append(char(1));  // one morph fill
    styles.append(char(0));  // solid
    styles.append("\x00\x00\xff\xff", 4);  // start: blue
    styles.append("\x00\x80\x00\xff", 4);  // end: green
    styles.append(char(0));  // no lines
    m.u32(std::uint32_t(styles.size() + startEdges.size()));
    m.bytes(styles + startEdges + to.shapeRecords());
    for (int ratio : {0, 32768, 65535}) {
        SwfWriter mw(100, 20);
        mw.background({255, 255, 255});
        mw.tag(kDefineMorphShape, m.data());
        Place mp;
        mp.character = 5;
        mp.ratio = ratio;
        mw.tag(kPlaceObject2, PlaceObject2(mp));
        mw.showFrame();
        const QImage img = Render(mw.finish(), 1);
        const int x = ratio == 0 ? 10 : ratio == 32768 ? 50 : 90;
        const QRgb want = ratio == 0 ? qRgb(0, 0, 255) : ratio == 65535 ? qRgb(0, 128, 0) : qRgb(0, 64, 128);
        EXPECT_TRUE(Near(Px(img, x, 10), want, 2)) << "ratio " << ratio << std::hex << " got " << Px(img, x, 10);
        EXPECT_EQ(Px(img, ratio == 0 ? 90 : 10, 10), qRgb(255, 255, 255)) << "ratio " << ratio;
    }
}

TEST(FlashDisplayList, StaticTextDrawsEmbeddedGlyphs)
{
    // DefineFont with one square glyph on a 1024 em, and a DefineText of two of them in blue,
    // 20 pixels high, 25 pixels apart.
    ShapeBuilder glyph;
    glyph.moveTo(0, 0).style(0, 1).lineTo(1024, 0).lineTo(1024, 1024).lineTo(0, 1024).lineTo(0, 0);
    BitWriter font;
    font.u16(3);
    font.u16(2);  // offset table: one glyph
    font.bytes(glyph.shapeRecords());
    BitWriter text;
    text.u16(4);
    text.ub(1, 5);
    text.sb(0, 1);
    text.sb(0, 1);
    text.sb(0, 1);
    text.sb(0, 1);
    text.align();
    text.bytes(MatrixBytes(1, 0, 0));
    text.u8(8);   // glyph bits
    text.u8(16);  // advance bits
    text.u8(0x8f);
    text.u16(3);
    text.u8(0);
    text.u8(0);
    text.u8(200);
    text.u16(200);  // x
    text.u16(600);  // y
    text.u16(400);  // height
    text.u8(2);
    for (int i = 0; i < 2; ++i) {
        text.ub(0, 8);
        text.sb(500, 16);
    }
    text.align();
    text.u8(0);
    SwfWriter w(100, 100);
    w.background({255, 255, 255});
    w.tag(10, font.data());  // DefineFont
    w.tag(11, text.data());  // DefineText
    w.tag(kPlaceObject2, PlaceAt(1, 4));
    w.showFrame();
    const QImage img = Render(w.finish(), 1);
    EXPECT_EQ(Px(img, 20, 40), qRgb(0, 0, 200));
    EXPECT_EQ(Px(img, 32, 40), qRgb(255, 255, 255));
    EXPECT_EQ(Px(img, 45, 40), qRgb(0, 0, 200));
    EXPECT_EQ(Px(img, 20, 55), qRgb(255, 255, 255));
}

TEST(FlashHost, RealTimeDriverAndStepperAgree)
{
    SwfWriter w(60, 40, 50);
    w.background({0, 0, 80});
    for (int f = 0; f < 4; ++f) {
        w.tag(kDefineShape3, Square(10 + f, {60 * f, 255, 0}, 0, 0, 300, 300));
        Place p;
        p.depth = 1;
        p.character = 10 + f;
        p.move = f > 0;
        p.tx = 200.0 * f;
        w.tag(kPlaceObject2, PlaceObject2(p));
        w.showFrame();
    }
    const QString dir = MakeTempDir("engine");
    const QString path = dir + QStringLiteral("/movie.swf");
    ASSERT_TRUE(WriteFile(path, w.finish('C')));

    flash::host::FlashControl control;
    EXPECT_FALSE(control.Movie(dir + QStringLiteral("/missing.swf")));
    ASSERT_TRUE(control.Movie(path));
    EXPECT_TRUE(control.isPlaying());
    EXPECT_EQ(control.stageSize(), QSize(60, 40));
    // The clock advances the movie by itself (50 frames a second); wait for a few frames.
    QTRY_VERIFY_WITH_TIMEOUT(control.framesShown() >= 3, 5000);
    control.StopPlay();
    EXPECT_FALSE(control.isPlaying());
    const int shown = control.framesShown();
    const int stable = control.framesShown();
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(control.framesShown(), stable) << "StopPlay stops the clock";

    // Draw into a larger rectangle of another picture: show-all scaling, background around.
    QImage canvas(200, 100, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::red);
    {
        QPainter painter(&canvas);
        control.Draw(painter, QRect(0, 0, 200, 100));
    }
    auto movie = flash::movie::Movie::LoadFile(path);
    flash::host::Stepper stepper(movie);
    for (int i = 0; i < shown; ++i)
        stepper.advance();
    EXPECT_EQ(canvas, stepper.render(QSize(200, 100), Quality::High));
    EXPECT_EQ(Px(canvas, 5, 50), qRgb(0, 0, 80));  // the band beside the stage is background

    // Paced from the owner's thread instead: frames come only through Pump().
    flash::host::FlashControl owned;
    owned.setOwnThread(false);
    ASSERT_TRUE(owned.Movie(path));
    EXPECT_EQ(owned.framesShown(), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(owned.framesShown(), 1);
    EXPECT_GE(owned.Pump(), 1);
    EXPECT_GE(owned.framesShown(), 2);
    owned.StopPlay();
    EXPECT_EQ(owned.Pump(), 0);

    QDir(dir).removeRecursively();
}

TEST(FlashTools, RenderToolWritesTheListedFrames)
{
    SwfWriter w(40, 30);
    w.background({0, 0, 0});
    for (int f = 0; f < 3; ++f) {
        w.tag(kDefineShape3, Square(1 + f, {80 * (f + 1), 0, 0}, 0, 0, 400, 300));
        Place p;
        p.character = 1 + f;
        p.move = f > 0;
        w.tag(kPlaceObject2, PlaceObject2(p));
        w.showFrame();
    }
    const QString dir = MakeTempDir("render");
    const QString movie = dir + QStringLiteral("/m.swf");
    ASSERT_TRUE(WriteFile(movie, w.finish('C')));
    auto run = [](const QStringList& args, QByteArray* out = nullptr) {
        QProcess p;
        p.start(QStringLiteral(TESSALY_RENDER_TOOL), args);
        p.waitForFinished(60000);
        if (out)
            *out = p.readAllStandardOutput();
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    };
    const QString out = dir + QStringLiteral("/out");
    EXPECT_EQ(run({movie, QStringLiteral("--frames"), QStringLiteral("1,3"), QStringLiteral("--out"), out, QStringLiteral("--size"),
                   QStringLiteral("80x60"), QStringLiteral("--quality"), QStringLiteral("low")}),
              0);
    const QImage f1(out + QStringLiteral("/frame-0001.png")), f3(out + QStringLiteral("/frame-0003.png"));
    ASSERT_FALSE(f1.isNull());
    ASSERT_FALSE(f3.isNull());
    EXPECT_FALSE(QFile::exists(out + QStringLiteral("/frame-0002.png")));
    EXPECT_EQ(f1.size(), QSize(80, 60));
    EXPECT_EQ(f1.pixel(20, 15), qRgb(80, 0, 0));
    EXPECT_EQ(f3.pixel(20, 15), qRgb(240, 0, 0));
    EXPECT_EQ(f3.pixel(79, 59), qRgb(0, 0, 0));

    EXPECT_EQ(run({movie, QStringLiteral("--frames"), QStringLiteral("2-1"), QStringLiteral("--out"), out}), 2);
    EXPECT_EQ(run({movie, QStringLiteral("--frames"), QStringLiteral("1"), QStringLiteral("--out"), out, QStringLiteral("--quality"),
                   QStringLiteral("ultra")}),
              2);
    EXPECT_EQ(run({dir + QStringLiteral("/missing.swf"), QStringLiteral("--bench")}), 1);
    QByteArray bench;
    EXPECT_EQ(run({movie, QStringLiteral("--bench")}, &bench), 0);
    EXPECT_TRUE(bench.contains("3 frames at 40x30")) << bench.constData();
    EXPECT_TRUE(bench.contains("frames per second")) << bench.constData();
    QDir(dir).removeRecursively();
}
