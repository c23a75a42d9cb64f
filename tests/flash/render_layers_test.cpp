// Layers of filtered and bitmap-cached clips: pictures sized to what they hold, the same pixels
// as a blur over the whole stage, reuse of finished pictures while a clip only moves, the clip's
// colour over its filtered picture, pixel snapping and opaque backgrounds.
#include "flash/movie/Movie.h"
#include "flash/player/Player.h"
#include "flash/render/FilterGeometry.h"
#include "flash/render/QPainterRenderer.h"
#include "flash/render/filters/Filters.h"
#include "tests/flash/SwfWriter.h"

#include <QPainter>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace tessaly::test;
using flash::render::PaintCache;
using flash::render::QPainterRenderer;
using flash::render::Quality;

namespace {

constexpr int kShape = 32, kPlace2 = 26, kPlace3 = 70, kSprite = 39;

QByteArray Rect(int id, Rgba c, int x0, int y0, int x1, int y1)
{
    ShapeBuilder b;
    const int f = b.solid(c);
    b.moveTo(x0, y0).style(0, f).lineTo(x1, y0).lineTo(x1, y1).lineTo(x0, y1).lineTo(x0, y0);
    return b.define(id);
}

// A one-frame sprite holding the given shapes at depth 1, 2, ...
QByteArray SpriteOf(int id, std::initializer_list<int> shapes)
{
    QByteArray tags;
    int depth = 1;
    for (int shape : shapes) {
        Place p;
        p.depth = depth++;
        p.character = shape;
        const QByteArray body = PlaceObject2(p);
        BitWriter h;
        h.u16((kPlace2 << 6) | 0x3f);
        h.u32(std::uint32_t(body.size()));
        tags += h.data() + body;
    }
    tags += QByteArray("\x40\x00\x00\x00", 4);  // ShowFrame, End
    BitWriter w;
    w.u16(id);
    w.u16(1);
    return w.data() + tags;
}

QByteArray GlowList(Rgba c, double blur, double strength)
{
    BitWriter w;
    w.u8(1);
    w.u8(2);  // glow
    for (int v : {c.r, c.g, c.b, c.a})
        w.u8(v);
    for (double v : {blur, blur})
        w.u32(std::uint32_t(std::lround(v * 65536)));
    w.u16(int(std::lround(strength * 256)));
    w.u8(0x20 | 1);  // composite source, one pass
    return w.data();
}

int PlaceTag(const Place& p)
{
    return p.filters.isEmpty() && !p.cacheAsBitmap && p.background < 0 && p.blendMode == 0 ? kPlace2 : kPlace3;
}

// A movie of one or more frames: sprite 2 (a 20 x 20 pixel square, shape 1) placed at depth 1
// as `first` says, then moved by each of `moves`.
QByteArray SquareMovie(int w, int h, const Place& first, const std::vector<Place>& moves = {})
{
    SwfWriter s(w, h);
    s.background({255, 255, 255});
    s.tag(kShape, Rect(1, {200, 0, 0}, 0, 0, 400, 400));
    s.tag(kSprite, SpriteOf(2, {1}));
    Place p = first;
    p.depth = 1;
    p.character = 2;
    s.tag(PlaceTag(p), PlaceObject2(p));
    s.showFrame();
    for (Place m : moves) {
        m.depth = 1;
        m.move = true;
        s.tag(PlaceTag(m), PlaceObject2(m));
        s.showFrame();
    }
    return s.finish();
}

QImage Render(const flash::player::Player& player, QSize size, PaintCache& cache, QColor background, QRectF stage = {},
              flash::render::WorkBudget* budget = nullptr)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    QPainterRenderer r(image, stage.isNull() ? QRectF(player.movie().stageTwips()) : stage, Quality::High, cache);
    r.begin(background);
    player.render(r);
    if (budget)
        *budget = r.workBudget();
    r.end();
    return image;
}

int MaxDifference(const QImage& a, const QImage& b)
{
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    return worst;
}

}  // namespace

// The filtered picture is what a blur over a canvas far larger than the stage gives, wherever
// the clip is, however it is scaled or turned, and when it lies partly off the stage: the layer
// is big enough and clipped only where nothing shows.
TEST(FlashLayers, FilteredPicturesMatchABlurOverTheWholeCanvas)
{
    struct Case {
        const char* name;
        double x, y, scale, rotation, blur;
        int passes;
        QSize size;
    } cases[] = {
        {"plain", 60, 40, 1, 0, 10, 1, {200, 150}},
        {"two passes, zoomed output", 60, 40, 1, 0, 8, 2, {400, 300}},
        {"scaled and turned", 90, 60, 1.5, 90, 12, 1, {200, 150}},
        {"partly off the stage", -12, 130, 1, 0, 16, 2, {200, 150}},
        {"large, partly off the stage", -70, 80, 6, 0, 16, 2, {200, 150}},
        {"turned 30 degrees", 100, 30, 1, 30, 6, 1, {200, 150}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Place filtered;
        filtered.tx = c.x * 20;
        filtered.ty = c.y * 20;
        filtered.scale = c.scale;
        filtered.rotation = c.rotation;
        filtered.filters = BlurFilterList(c.blur, c.blur, c.passes);
        Place plain = filtered;
        plain.filters.clear();
        auto movie = flash::movie::Movie::Load(SquareMovie(200, 150, filtered));
        auto plainMovie = flash::movie::Movie::Load(SquareMovie(200, 150, plain));
        ASSERT_TRUE(movie && plainMovie);
        flash::player::Player player(movie), plainPlayer(plainMovie);
        player.advanceFrame();
        plainPlayer.advanceFrame();

        PaintCache cache;
        const QImage ours = Render(player, c.size, cache, Qt::white);

        // The plain square on a canvas with a wide margin, blurred there, then cut to the stage.
        const double scale = c.size.width() / 200.0;
        const int margin = 100;
        const QRectF stage = QRectF(player.movie().stageTwips());
        const QRectF wide = stage.adjusted(-margin * 20 / scale, -margin * 20 / scale, margin * 20 / scale, margin * 20 / scale);
        PaintCache plainCache;
        QImage canvas = Render(plainPlayer, c.size + QSize(2 * margin, 2 * margin), plainCache, Qt::transparent, wide);
        const double box = flash::render::BoxWidth(c.blur, scale);
        flash::filters::BoxBlur(canvas, box, box, c.passes);
        QImage expected(c.size, QImage::Format_ARGB32_Premultiplied);
        expected.fill(Qt::white);
        QPainter(&expected).drawImage(-margin, -margin, canvas);

        // A turned square's bounds do not fall on whole pixels: it may snap by half a pixel.
        EXPECT_LE(MaxDifference(ours, expected), c.rotation == 30 ? 24 : 2);
    }
}

// A small clip under a filter, a blend mode or a mask, drawn at 1920 x 1080.
TEST(FlashLayers, ASmallLayerCostsWhatItCoversNotTheStage)
{
    for (const char* kind : {"filter", "blend", "mask"}) {
        SCOPED_TRACE(kind);
        SwfWriter s(640, 360);
        s.background({255, 255, 255});
        s.tag(kShape, Rect(1, {200, 0, 0}, 0, 0, 200, 200));  // 10 x 10 stage pixels
        s.tag(kSprite, SpriteOf(2, {1}));
        Place p;
        p.depth = 2;
        p.character = 2;
        p.tx = 300 * 20;
        p.ty = 150 * 20;
        if (kind == std::string("filter"))
            p.filters = BlurFilterList(8, 8, 2);
        if (kind == std::string("blend"))
            p.blendMode = 3;  // multiply
        if (kind == std::string("mask")) {
            Place m = p;
            m.depth = 1;
            m.character = 1;
            m.clipDepth = 2;
            s.tag(kPlace2, PlaceObject2(m));
        }
        s.tag(PlaceTag(p), PlaceObject2(p));
        s.showFrame();
        auto movie = flash::movie::Movie::Load(s.finish());
        ASSERT_TRUE(movie);
        flash::player::Player player(movie);
        player.advanceFrame();
        PaintCache cache;
        flash::render::WorkBudget budget;
        const QImage image = Render(player, QSize(1920, 1080), cache, Qt::white, {}, &budget);
        EXPECT_FALSE(budget.anyCut());
        EXPECT_NE(image.pixel(915, 465), qRgb(255, 255, 255)) << "drawn";
        // A layer over the whole picture alone would cost two units a pixel to clear and draw.
        EXPECT_LT(budget.used(), std::uint64_t(1920 * 1080)) << budget.used();
    }
}

// Frames: placed; moved 7 pixels; moved 3.4 pixels more with half its alpha; scaled.
TEST(FlashLayers, AClipThatOnlyMovesReusesItsFilteredPicture)
{
    Place first;
    first.tx = 40 * 20;
    first.ty = 30 * 20;
    first.filters = GlowList({0, 0, 255, 255}, 10, 2);
    Place moved = first;
    moved.filters.clear();
    moved.tx += 7 * 20;
    Place faded = moved;
    faded.tx += 3.4 * 20;
    faded.hasCx = true;
    faded.mult[3] = 128;
    Place scaled = faded;
    scaled.scale = 1.25;
    auto movie = flash::movie::Movie::Load(SquareMovie(200, 150, first, {moved, faded, scaled}));
    ASSERT_TRUE(movie);
    flash::player::Player player(movie);
    PaintCache cache;
    const auto& pictures = cache.clipPictures();

    player.advanceFrame();
    const QImage one = Render(player, QSize(200, 150), cache, Qt::white);
    EXPECT_EQ(pictures.misses(), 1u);
    EXPECT_EQ(pictures.hits(), 0u);

    player.advanceFrame();
    const QImage two = Render(player, QSize(200, 150), cache, Qt::white);
    EXPECT_EQ(pictures.hits(), 1u);
    EXPECT_EQ(two.copy(7, 0, 193, 150), one.copy(0, 0, 193, 150)) << "moved whole pixels: the same picture";
    {
        PaintCache fresh;
        EXPECT_EQ(Render(player, QSize(200, 150), fresh, Qt::white), two) << "as drawn afresh";
    }

    player.advanceFrame();
    const QImage three = Render(player, QSize(200, 150), cache, Qt::white);
    EXPECT_EQ(pictures.hits(), 2u) << "moving and fading keep the picture";
    // The glow fades with the clip: half as far from white beside the square.
    const int glowOne = 255 - qRed(one.pixel(40 - 3, 40));
    const int glowThree = 255 - qRed(three.pixel(50 - 3, 40));
    EXPECT_GT(glowOne, 40);
    EXPECT_NEAR(glowThree, glowOne / 2.0, 3);
    // Snapped to whole pixels: the square's left edge is sharp.
    EXPECT_EQ(qGreen(three.pixel(50, 40)), qGreen(three.pixel(52, 40)));

    player.advanceFrame();
    Render(player, QSize(200, 150), cache, Qt::white);
    EXPECT_EQ(pictures.misses(), 2u) << "a new scale draws the picture again";
}

TEST(FlashLayers, CachedPictureSnapsByWhatItsMasksLetShow)
{
    // A cached sprite at whole pixels whose outline starts half a pixel left of its origin,
    // and a masked square (as a scroll rectangle is drawn) whose content reaches far beyond
    // the mask. The picture's corner is the outline's, rounded: the outline lands whole on
    // column 40, not astride 39 and 40.
    for (Quality q : {Quality::High, Quality::Low}) {
        SwfWriter s(200, 150);
        s.background({255, 255, 255});
        const auto rect = [](int id, Rgba c, int x0, int y0, int x1, int y1) {
            ShapeBuilder b;
            const int f = b.solid(c);
            b.moveTo(x0, y0).style(0, f).lineTo(x1, y0).lineTo(x1, y1).lineTo(x0, y1).lineTo(x0, y0);
            return b.bounds(x0, y0, x1, y1).define(id);
        };
        s.tag(kShape, rect(1, {200, 0, 0}, -10, 0, 10, 400));           // x -0.5 to 0.5
        s.tag(kShape, rect(3, {0, 0, 0}, 100, 100, 300, 300));          // the mask
        s.tag(kShape, rect(4, {0, 0, 200}, -20000, -20000, 400, 400));  // far up and left
        BitWriter body;
        body.u16(2);
        body.u16(1);
        QByteArray inner;
        const auto place = [&](Place p) {
            const QByteArray b = PlaceObject2(p);
            BitWriter h;
            h.u16((kPlace2 << 6) | 0x3f);
            h.u32(std::uint32_t(b.size()));
            inner += h.data() + b;
        };
        Place outline;
        outline.depth = 1;
        outline.character = 1;
        place(outline);
        Place mask;
        mask.depth = 2;
        mask.character = 3;
        mask.clipDepth = 3;
        place(mask);
        Place masked;
        masked.depth = 3;
        masked.character = 4;
        place(masked);
        inner += QByteArray("\x40\x00\x00\x00", 4);  // ShowFrame, End
        s.tag(kSprite, body.data() + inner);
        Place p;
        p.character = 2;
        p.tx = 40 * 20;
        p.ty = 30 * 20;
        p.cacheAsBitmap = true;
        s.tag(kPlace3, PlaceObject2(p));
        s.showFrame();
        auto movie = flash::movie::Movie::Load(s.finish());
        ASSERT_TRUE(movie);
        flash::player::Player player(movie);
        player.advanceFrame();
        QImage image(200, 150, QImage::Format_ARGB32_Premultiplied);
        PaintCache cache;
        QPainterRenderer r(image, QRectF(player.movie().stageTwips()), q, cache);
        r.begin(Qt::white);
        player.render(r);
        r.end();
        SCOPED_TRACE(q == Quality::High ? "high" : "low");
        EXPECT_EQ(image.pixel(39, 40), qRgb(255, 255, 255));
        EXPECT_EQ(image.pixel(40, 40), qRgb(200, 0, 0));
        EXPECT_EQ(image.pixel(41, 40), qRgb(255, 255, 255));
        EXPECT_EQ(image.pixel(46, 36), qRgb(0, 0, 200)) << "the masked square shows";
    }
}

TEST(FlashLayers, CacheAsBitmapSnapsAndFillsItsOpaqueBackground)
{
    // Half a pixel off the grid: drawn plainly the square's edges are half covered; cached,
    // they land on whole pixels.
    for (bool cached : {false, true}) {
        Place p;
        p.tx = 40.5 * 20;
        p.ty = 30 * 20;
        p.cacheAsBitmap = cached;
        auto movie = flash::movie::Movie::Load(SquareMovie(200, 150, p));
        ASSERT_TRUE(movie);
        flash::player::Player player(movie);
        player.advanceFrame();
        PaintCache cache;
        const QImage image = Render(player, QSize(200, 150), cache, Qt::white);
        const int edge = qGreen(image.pixel(40, 40));
        if (cached) {
            EXPECT_TRUE(edge == 0 || edge == 255) << edge;
            EXPECT_EQ(qGreen(image.pixel(41, 40)), 0);
        } else {
            EXPECT_GT(edge, 60);
            EXPECT_LT(edge, 200);
        }
    }

    // Two squares far apart in one sprite: the background fills the bounds between them.
    SwfWriter s(200, 150);
    s.background({255, 255, 255});
    s.tag(kShape, Rect(1, {200, 0, 0}, 0, 0, 200, 200));
    s.tag(kShape, Rect(3, {200, 0, 0}, 1600, 1000, 1800, 1200));
    s.tag(kSprite, SpriteOf(2, {1, 3}));
    Place p;
    p.character = 2;
    p.tx = 20 * 20;
    p.ty = 20 * 20;
    p.background = 0x00ff00;
    s.tag(kPlace3, PlaceObject2(p));
    s.showFrame();
    auto movie = flash::movie::Movie::Load(s.finish());
    ASSERT_TRUE(movie);
    flash::player::Player player(movie);
    player.advanceFrame();
    PaintCache cache;
    const QImage image = Render(player, QSize(200, 150), cache, Qt::white);
    EXPECT_EQ(image.pixel(70, 50), qRgb(0, 255, 0));
    EXPECT_EQ(image.pixel(25, 25), qRgb(200, 0, 0));
    EXPECT_EQ(image.pixel(15, 50), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(120, 50), qRgb(255, 255, 255));
}
