// How pictures are composed where the reference player has rules of its own: blend modes that
// act on an enclosing layer, the stage background.
#include "flash/host/Stepper.h"
#include "flash/movie/Movie.h"
#include "tests/flash/SwfWriter.h"

#include <QImage>
#include <cmath>
#include <gtest/gtest.h>

using namespace tessaly::test;

namespace {

constexpr int kDefineShape3 = 32, kDefineShape4 = 83, kPlaceObject2 = 26, kPlaceObject3 = 70, kDefineSprite = 39;
constexpr int kBlendLayer = 2, kBlendAlpha = 11, kBlendErase = 12;

QImage Render(const QByteArray& file)
{
    auto movie = flash::movie::Movie::Load(file);
    if (!movie)
        return {};
    flash::host::Stepper s(movie);
    s.advance();
    return s.render(movie->stagePixels(), flash::render::Quality::High);
}

void AddTag(QByteArray& to, int code, const QByteArray& body)
{
    to.append(char(((code << 6) | 0x3f) & 0xff));
    to.append(char(((code << 6) | 0x3f) >> 8));
    const std::uint32_t n = std::uint32_t(body.size());
    for (int i = 0; i < 4; ++i)
        to.append(char((n >> (8 * i)) & 0xff));
    to += body;
}

void PlaceTag(QByteArray& to, const Place& p) { AddTag(to, p.blendMode || !p.filters.isEmpty() ? kPlaceObject3 : kPlaceObject2, PlaceObject2(p)); }

// DefineSprite `id` of one frame holding `places` (tags already laid out).
QByteArray SpriteTag(int id, QByteArray places)
{
    AddTag(places, 1, {});
    places.append(char(0));
    places.append(char(0));
    BitWriter sprite;
    sprite.u16(id);
    sprite.u16(1);
    sprite.bytes(places);
    return sprite.data();
}

Place At(int depth, int character, int blendMode = 0)
{
    Place p;
    p.depth = depth;
    p.character = character;
    p.blendMode = blendMode;
    return p;
}

bool Near(QRgb a, QRgb b, int tol = 3)
{
    return std::abs(qRed(a) - qRed(b)) <= tol && std::abs(qGreen(a) - qGreen(b)) <= tol && std::abs(qBlue(a) - qBlue(b)) <= tol;
}

// On white: a red square over the whole 100 x 100 stage, and over its middle (20..80) a blue
// square at half alpha drawn with `childBlend`; both inside a sprite drawn with `spriteBlend`
// when `inSprite`, else straight on the stage.
QByteArray RedUnderBlended(int childBlend, bool inSprite, int spriteBlend)
{
    SwfWriter w(100, 100);
    w.background({255, 255, 255});
    w.tag(kDefineShape3, Square(1, {255, 0, 0}, 0, 0, 2000, 2000));
    w.tag(kDefineShape3, Square(2, {0, 0, 255, 128}, 400, 400, 1600, 1600));
    QByteArray inner;
    PlaceTag(inner, At(1, 1));
    PlaceTag(inner, At(2, 2, childBlend));
    if (!inSprite) {
        QByteArray root = inner;
        for (int at = 0; at < root.size();) {  // replay the tags on the main timeline
            const int code = (std::uint8_t(root[at]) | (std::uint8_t(root[at + 1]) << 8)) >> 6;
            const int n = int(std::uint8_t(root[at + 2]) | (std::uint8_t(root[at + 3]) << 8));
            w.tag(code, root.mid(at + 6, n));
            at += 6 + n;
        }
    } else {
        w.tag(kDefineSprite, SpriteTag(3, inner));
        const Place p = At(1, 3, spriteBlend);
        w.tag(p.blendMode ? kPlaceObject3 : kPlaceObject2, PlaceObject2(p));
    }
    w.showFrame();
    return w.finish();
}

}  // namespace

TEST(FlashBlendModes, AlphaAndEraseActOnTheEnclosingLayer)
{
    struct Case {
        const char* name;
        int childBlend;
        bool inSprite;
        int spriteBlend;
        QRgb middle, corner;
    };
    const Case cases[] = {
        // Inside a layer, erase takes the child's alpha out of what is below it in the layer,
        // and alpha keeps only as much of the layer as the child covers.
        {"erase in a layer", kBlendErase, true, kBlendLayer, qRgb(255, 127, 127), qRgb(255, 0, 0)},
        {"alpha in a layer", kBlendAlpha, true, kBlendLayer, qRgb(255, 127, 127), qRgb(255, 255, 255)},
        // With no layer around them they draw as normal.
        {"erase on the stage", kBlendErase, false, 0, qRgb(127, 0, 128), qRgb(255, 0, 0)},
        {"alpha on the stage", kBlendAlpha, false, 0, qRgb(127, 0, 128), qRgb(255, 0, 0)},
        {"erase in a plain sprite", kBlendErase, true, 0, qRgb(127, 0, 128), qRgb(255, 0, 0)},
    };
    for (const Case& c : cases) {
        const QImage img = Render(RedUnderBlended(c.childBlend, c.inSprite, c.spriteBlend));
        ASSERT_FALSE(img.isNull()) << c.name;
        EXPECT_TRUE(Near(img.pixel(50, 50), c.middle)) << c.name << ": middle " << std::hex << img.pixel(50, 50);
        EXPECT_TRUE(Near(img.pixel(5, 5), c.corner)) << c.name << ": corner " << std::hex << img.pixel(5, 5);
    }
}

TEST(FlashStage, FirstBackgroundColourHolds)
{
    SwfWriter w(20, 20);
    w.background({0, 128, 0});
    w.background({200, 0, 0});  // a second one is ignored
    w.showFrame();
    auto movie = flash::movie::Movie::Load(w.finish());
    ASSERT_TRUE(movie);
    EXPECT_EQ(movie->background(), QColor(0, 128, 0));
    EXPECT_EQ(Render(w.finish()).pixel(10, 10), qRgb(0, 128, 0));
}

namespace {

// PlaceObject2 of character 1 at depth 1 with scales of its own on each axis.
QByteArray PlaceScaled(double sx, double sy)
{
    BitWriter w;
    w.u8(0x06);  // has matrix, has character
    w.u16(1);
    w.u16(1);
    const std::int32_t x = std::int32_t(sx * 65536), y = std::int32_t(sy * 65536);
    const int n = std::max(BitWriter::SBits(x), BitWriter::SBits(y));
    w.ub(1, 1);
    w.ub(std::uint32_t(n), 5);
    w.sb(x, n);
    w.sb(y, n);
    w.ub(0, 1);  // no rotation
    w.ub(0, 5);  // no translation
    w.align();
    return w.data();
}

// Red pixels in a row.
int RedRun(const QImage& img, int y)
{
    int n = 0;
    for (int x = 0; x < img.width(); ++x)
        n += qRed(img.pixel(x, y)) > 200 && qGreen(img.pixel(x, y)) < 60;
    return n;
}

}  // namespace

TEST(FlashStrokes, LinesKeepTheirWidthOnTheAxesTheyAskFor)
{
    // A vertical 5-pixel line in a clip stretched four times across: its thickness follows
    // the horizontal scale unless the line keeps it there.
    struct Case {
        bool noH, noV;
        int width;
    };
    for (const Case c : {Case{false, false, 20}, Case{true, false, 5}, Case{false, true, 20}, Case{true, true, 5}}) {
        SwfWriter w(200, 100);
        w.background({255, 255, 255});
        ShapeBuilder b;
        const int l = b.lineKeepingWidth(100, {255, 0, 0}, c.noH, c.noV);
        b.moveTo(500, 200).style(0, 0, l).lineTo(500, 1800);
        w.tag(kDefineShape4, b.define(1, 4));
        w.tag(kPlaceObject2, PlaceScaled(4, 1));
        w.showFrame();
        const QImage img = Render(w.finish());
        ASSERT_FALSE(img.isNull());
        EXPECT_NEAR(RedRun(img, 50), c.width, 1) << "noHScale " << c.noH << " noVScale " << c.noV;
    }
}

TEST(FlashStage, ScaleModesAndAlignmentPlaceTheStage)
{
    using flash::render::ParseStageLayout;
    using flash::render::StageToDevice;
    // A 100 x 50 pixel stage in a 200 x 200 picture.
    const QRectF stage(0, 0, 2000, 1000);
    struct Case {
        const char* mode;
        const char* align;
        QRectF where;  // the stage's corners in the picture
    };
    const Case cases[] = {
        {"showAll", "", QRectF(0, 50, 200, 100)},
        {"SHOWALL", "T", QRectF(0, 0, 200, 100)},
        {"showAll", "B", QRectF(0, 100, 200, 100)},
        {"noBorder", "", QRectF(-100, 0, 400, 200)},
        {"noBorder", "L", QRectF(0, 0, 400, 200)},
        {"exactFit", "TL", QRectF(0, 0, 200, 200)},
        {"noScale", "", QRectF(50, 75, 100, 50)},
        {"noScale", "rb", QRectF(100, 150, 100, 50)},
        {"noScale", "TB", QRectF(50, 75, 100, 50)},  // opposite letters cancel out
        {"whatever", "", QRectF(0, 50, 200, 100)},
    };
    for (const Case& c : cases) {
        const QTransform t = StageToDevice(stage, QSize(200, 200), 1, ParseStageLayout(QString::fromLatin1(c.mode), QString::fromLatin1(c.align)));
        const QRectF got = t.mapRect(stage);
        EXPECT_NEAR(got.x(), c.where.x(), 1e-6) << c.mode << " " << c.align;
        EXPECT_NEAR(got.y(), c.where.y(), 1e-6) << c.mode << " " << c.align;
        EXPECT_NEAR(got.width(), c.where.width(), 1e-6) << c.mode << " " << c.align;
        EXPECT_NEAR(got.height(), c.where.height(), 1e-6) << c.mode << " " << c.align;
    }

    // Through the stepper: a red stage drawn unscaled in the top-left corner of a larger picture.
    SwfWriter w(20, 10);
    w.background({255, 0, 0});
    w.showFrame();
    auto movie = flash::movie::Movie::Load(w.finish());
    ASSERT_TRUE(movie);
    flash::host::Stepper s(movie);
    s.setStageLayout(ParseStageLayout(QStringLiteral("noScale"), QStringLiteral("TL")));
    s.advance();
    const QImage img = s.render(QSize(60, 40), flash::render::Quality::High);
    EXPECT_EQ(img.pixel(5, 5), qRgb(255, 0, 0));
    EXPECT_EQ(img.pixel(19, 9), qRgb(255, 0, 0));
    EXPECT_EQ(img.pixel(21, 5), img.pixel(50, 30));  // beyond the stage: what lies around it
}

namespace {

// A 40 x 40 pixel sprite: blue, with a red 5 px square in its top-left corner, a nine-slice grid
// 10..30 px when `grid`, placed at (10, 10) with its own scale and turn.
QImage NineSlice(bool grid, double sx, double sy, double degrees)
{
    constexpr int kDefineScalingGrid = 78;
    SwfWriter w(200, 200);
    w.background({255, 255, 255});
    w.tag(kDefineShape3, Square(1, {0, 0, 255}, 0, 0, 800, 800));
    w.tag(kDefineShape3, Square(2, {255, 0, 0}, 0, 0, 100, 100));
    QByteArray inner;
    PlaceTag(inner, At(1, 1));
    PlaceTag(inner, At(2, 2));
    w.tag(kDefineSprite, SpriteTag(3, inner));
    if (grid) {
        BitWriter g;
        g.u16(3);
        g.ub(11, 5);
        for (int v : {200, 600, 200, 600})
            g.sb(v, 11);
        g.align();
        w.tag(kDefineScalingGrid, g.data());
    }
    const double r = degrees * 3.14159265358979 / 180;
    BitWriter place;
    place.u8(0x06);
    place.u16(1);
    place.u16(3);
    place.bytes(MatrixBytes(sx * std::cos(r), sx * std::sin(r), -sy * std::sin(r), sy * std::cos(r), 200, 200));
    w.tag(kPlaceObject2, place.data());
    w.showFrame();
    return Render(w.finish());
}

}  // namespace

TEST(FlashNineSlice, CornersKeepTheirSizeAsTheClipScales)
{
    const QRgb red = qRgb(255, 0, 0), blue = qRgb(0, 0, 255), white = qRgb(255, 255, 255);
    struct Case {
        const char* name;
        bool grid;
        double sx, sy, degrees;
        QPoint at;
        QRgb expected;
    };
    const Case cases[] = {
        // Three times as wide: the red corner stays 5 px wide, the clip grows to 120 px.
        {"corner kept", true, 3, 3, 0, {13, 13}, red},
        {"beside the kept corner", true, 3, 3, 0, {22, 12}, blue},
        {"far edge", true, 3, 1, 0, {127, 30}, blue},
        {"past the far edge", true, 3, 1, 0, {132, 30}, white},
        // Without a grid the corner grows with the clip.
        {"no grid", false, 3, 3, 0, {22, 12}, red},
        // Halved, the corners still keep their size and the middle takes nothing.
        {"halved", true, 0.5, 0.5, 0, {13, 13}, red},
        // A turned clip scales normally.
        {"turned", true, 3, 3, 90, {-1, -1}, 0},
    };
    for (const Case& c : cases) {
        const QImage img = NineSlice(c.grid, c.sx, c.sy, c.degrees);
        ASSERT_FALSE(img.isNull()) << c.name;
        if (c.at.x() < 0) {
            // Turned 90 degrees about (10, 10): the corner lands left of it and is 15 px tall.
            EXPECT_TRUE(Near(img.pixel(5, 22), red)) << c.name << std::hex << " " << img.pixel(5, 22);
            continue;
        }
        EXPECT_TRUE(Near(img.pixel(c.at), c.expected, 8)) << c.name << std::hex << ": " << img.pixel(c.at);
    }
}

TEST(FlashBlendModes, AHalfTransparentLayerFadesAsOnePicture)
{
    // Two overlapping red squares in a sprite at half alpha over white: with a layer the overlap
    // looks like the rest; drawn normally, each square fades on its own and the overlap is darker.
    struct Case {
        const char* name;
        int blend;
        QRgb overlap;
    };
    const Case cases[] = {
        {"layer", kBlendLayer, qRgb(255, 127, 127)},
        {"normal", 0, qRgb(255, 63, 63)},
    };
    for (const Case& c : cases) {
        SwfWriter w(100, 100);
        w.background({255, 255, 255});
        w.tag(kDefineShape3, Square(1, {255, 0, 0}, 0, 0, 1200, 1200));
        w.tag(kDefineShape3, Square(2, {255, 0, 0}, 800, 800, 2000, 2000));
        QByteArray inner;
        PlaceTag(inner, At(1, 1));
        PlaceTag(inner, At(2, 2));
        w.tag(kDefineSprite, SpriteTag(3, inner));
        Place p = At(1, 3, c.blend);
        p.hasCx = true;
        p.mult[3] = 128;
        w.tag(p.blendMode ? kPlaceObject3 : kPlaceObject2, PlaceObject2(p));
        w.showFrame();
        const QImage img = Render(w.finish());
        ASSERT_FALSE(img.isNull()) << c.name;
        EXPECT_TRUE(Near(img.pixel(50, 50), c.overlap, 4)) << c.name << std::hex << ": overlap " << img.pixel(50, 50);
        EXPECT_TRUE(Near(img.pixel(20, 20), qRgb(255, 127, 127), 4)) << c.name << std::hex << ": single " << img.pixel(20, 20);
    }
}
