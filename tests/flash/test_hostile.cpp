// The engine against movies made to attack it: huge stages, shapes with very many edges at one
// point, filter storms, huge bitmaps, frames that cost more than a frame may.
#include "flash/geom/ShapeGeometry.h"
#include "flash/host/Stepper.h"
#include "flash/media/VideoDecoder.h"
#include "flash/movie/Movie.h"
#include "flash/player/Player.h"
#include "flash/render/QPainterRenderer.h"
#include "tests/flash/SwfWriter.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <gtest/gtest.h>

#include <cmath>

using namespace tessaly::test;
using flash::render::Quality;
using flash::render::WorkBudget;

namespace {

constexpr int kDefineShape3 = 32, kPlaceObject2 = 26, kDefineBitsLossless2 = 36;

// A movie header with the stage given in twips, as a hostile file may state it.
QByteArray MovieWithStage(std::int64_t xmin, std::int64_t xmax, std::int64_t ymin, std::int64_t ymax)
{
    BitWriter rect;
    rect.ub(31, 5);
    for (std::int64_t v : {xmin, xmax, ymin, ymax})
        rect.sb(std::int32_t(v), 31);
    rect.align();
    QByteArray body = rect.data();
    body += QByteArray("\x00\x18\x01\x00", 4);  // 24 fps, one frame
    body += QByteArray("\x40\x00\x00\x00", 4);  // ShowFrame, End
    QByteArray file("FWS\x0a", 4);
    const std::uint32_t size = std::uint32_t(8 + body.size());
    for (int i = 0; i < 4; ++i)
        file += char((size >> (8 * i)) & 0xff);
    return file + body;
}

// Renders the current frame of `player` with a given work limit; the budget as it ended.
QImage RenderWithLimit(const flash::player::Player& player, QSize size, std::uint64_t limit, WorkBudget* budget = nullptr)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    flash::render::PaintCache cache;
    flash::render::QPainterRenderer r(image, QRectF(player.movie().stageTwips()), Quality::High, cache);
    r.setWorkLimit(limit);
    r.begin(player.movie().background());
    player.render(r);
    if (budget)
        *budget = r.workBudget();
    r.end();
    return image;
}

// `count` squares side by side, each under `filters` blurs of 15 passes.
QByteArray FilterStorm(int count, int filters)
{
    SwfWriter w(400, 100);
    w.background({255, 255, 255});
    w.tag(kDefineShape3, Square(1, {200, 0, 0}, 0, 0, 200, 200));
    QByteArray list(1, char(filters));
    for (int i = 0; i < filters; ++i)
        list += BlurFilterList(4, 4, 15).mid(1);
    for (int i = 0; i < count; ++i) {
        Place p;
        p.depth = i + 1;
        p.character = 1;
        p.tx = 20.0 * (i % 40) * 10;
        p.ty = 20.0 * 40 * (i / 40);
        p.filters = list;
        w.tag(70, PlaceObject2(p));
    }
    w.showFrame();
    return w.finish();
}

int RedPixels(const QImage& img)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += qRed(img.pixel(x, y)) > 150 && qGreen(img.pixel(x, y)) < 100;
    return n;
}

}  // namespace

TEST(FlashHostile, HugeStagesKeepTheirShapeInPixels)
{
    const std::int64_t half = std::int64_t(1) << 30;
    const struct {
        std::int64_t xmin, xmax, ymin, ymax;
        QSize expected;
    } cases[] = {
        {0, 11000, 0, 8000, QSize(550, 400)},
        {-half, half - 1, -half, half - 1, QSize(8192, 8192)},  // 2^31 - 1 twips each way
        {-half, half - 1, 0, 8000, QSize(8192, 1)},
        {0, 4'000'000, 0, 8000, QSize(8192, 16)},
    };
    for (const auto& c : cases) {
        auto movie = flash::movie::Movie::Load(MovieWithStage(c.xmin, c.xmax, c.ymin, c.ymax));
        ASSERT_TRUE(movie) << c.xmax;
        EXPECT_EQ(movie->stagePixels(), c.expected) << c.xmin << " " << c.xmax << " " << c.ymax;
    }
    const QString hostile = HostileDir();
    if (!hostile.isEmpty()) {
        auto movie = flash::movie::Movie::LoadFile(hostile + QStringLiteral("/stage_2p31.swf"));
        ASSERT_TRUE(movie);
        EXPECT_EQ(movie->stagePixels().width(), 8192);
    }
}

TEST(FlashHostile, ManyEdgesAtOnePointJoinAndTheWorkStaysBounded)
{
    // Triangles fanning out of one centre: every one of them starts and ends at (0, 0).
    const auto fan = [](int triangles) {
        flash::swf::Shape shape;
        shape.styleSets.resize(1);
        shape.styleSets[0].fills.resize(1);
        flash::swf::ShapeRecord style;
        style.hasFill1 = true;
        style.fill1 = 1;
        style.hasMove = true;
        shape.records.push_back(style);
        for (int i = 0; i < triangles; ++i) {
            const double a = 2 * M_PI * i / triangles;
            const int x = int(std::lround(std::cos(a) * 4000)), y = int(std::lround(std::sin(a) * 4000));
            flash::swf::ShapeRecord e;
            e.kind = flash::swf::ShapeRecord::Straight;
            for (const auto& [dx, dy] : {std::pair{x, y}, std::pair{1, 1}, std::pair{-x - 1, -y - 1}}) {
                e.x = dx;
                e.y = dy;
                shape.records.push_back(e);
            }
        }
        return flash::geom::BuildShape(shape, false);
    };
    // 100,000 triangles: 300,000 edges, 100,000 of them leaving the centre. Every edge is
    // joined into a contour that closes where it began.
    const flash::geom::ShapeGeometry many = fan(100'000);
    ASSERT_EQ(many.layers.size(), 1u);
    ASSERT_EQ(many.layers[0].fills.size(), 1u);
    EXPECT_FALSE(many.truncated);
    const QPainterPath& path = many.layers[0].fills[0].path;
    int lines = 0, contours = 0, open = 0;
    QPointF start;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (e.isMoveTo()) {
            ++contours;
            start = e;
        } else {
            ++lines;
        }
        const bool last = i + 1 == path.elementCount() || path.elementAt(i + 1).isMoveTo();
        open += last && QPointF(e) != start;
    }
    EXPECT_EQ(lines, 300'000);
    EXPECT_GT(contours, 0);
    EXPECT_EQ(open, 0);

    // Beyond the work a shape may cost, the rest is left out.
    const flash::geom::ShapeGeometry huge = fan(int(flash::geom::kMaxShapeWork / 3));
    EXPECT_TRUE(huge.truncated);
    EXPECT_LE(huge.elements, flash::geom::kMaxShapeWork);
    EXPECT_GT(huge.elements, flash::geom::kMaxShapeWork / 4);
}

TEST(FlashHostile, FilterStormsDrawLessTheSameWayEveryTime)
{
    // Within the budget nothing is cut: one blurred square.
    {
        auto movie = flash::movie::Movie::Load(FilterStorm(1, 1));
        ASSERT_TRUE(movie);
        flash::player::Player player(movie);
        player.advanceFrame();
        WorkBudget budget;
        RenderWithLimit(player, QSize(400, 100), WorkBudget::kUnitsPerFrame, &budget);
        EXPECT_FALSE(budget.anyCut()) << budget.summary().toStdString();
        EXPECT_GT(budget.used(), 0u);
    }
    // 80 squares under 32 blurs of 15 passes each, with room for a few dozen passes: filters
    // are cut down, then left out, layers refused, and every square is still drawn.
    auto movie = flash::movie::Movie::Load(FilterStorm(80, 32));
    ASSERT_TRUE(movie);
    flash::player::Player player(movie);
    player.advanceFrame();
    const std::uint64_t limit = 20'000'000;
    WorkBudget first, second;
    const QImage a = RenderWithLimit(player, QSize(400, 100), limit, &first);
    const QImage b = RenderWithLimit(player, QSize(400, 100), limit, &second);
    EXPECT_EQ(a, b) << "the same frame under the same budget must give the same picture";
    EXPECT_LE(first.used(), limit);
    EXPECT_GT(first.cuts(WorkBudget::FilterDropped), 0);
    EXPECT_GT(first.cuts(WorkBudget::Layer), 0);
    EXPECT_EQ(first.cuts(WorkBudget::Shape), 0) << first.summary().toStdString();
    EXPECT_EQ(first.summary(), second.summary());
    EXPECT_TRUE(first.summary().contains(QLatin1String("left out"))) << first.summary().toStdString();
    // Each square is 10 x 10 pixels at this scale; the last column's squares are all there.
    EXPECT_GT(RedPixels(a), 80 * 10 * 10 / 2);
}

TEST(FlashHostile, HugeBitmapsAreKeptSmallerAndDecodedOnce)
{
    // A 3000 x 3000 lossless bitmap, left half red and right half blue, filling the stage.
    const int side = 3000;
    QByteArray argb;
    argb.reserve(side * side * 4);
    QByteArray row;
    for (int x = 0; x < side; ++x)
        row += x < side / 2 ? QByteArray("\xff\xff\x00\x00", 4) : QByteArray("\xff\x00\x00\xff", 4);
    for (int y = 0; y < side; ++y)
        argb += row;
    BitWriter bmp;
    bmp.u16(7);
    bmp.u8(5);
    bmp.u16(side);
    bmp.u16(side);
    bmp.bytes(qCompress(argb).mid(4));
    SwfWriter w(300, 300);
    w.tag(kDefineBitsLossless2, bmp.data());
    ShapeBuilder b;
    const int f = b.bitmap(0x41, 7, 2);  // one bitmap pixel is 2 twips: 3000 pixels are 300 stage pixels
    b.moveTo(0, 0).style(0, f).lineTo(6000, 0).lineTo(6000, 6000).lineTo(0, 6000).lineTo(0, 0);
    w.tag(kDefineShape3, b.define(1));
    Place place;
    place.character = 1;
    w.tag(kPlaceObject2, PlaceObject2(place));
    w.showFrame();
    auto movie = flash::movie::Movie::Load(w.finish());
    ASSERT_TRUE(movie);

    std::uint64_t decoded = 0;
    const auto first = movie->bitmap(7, true, &decoded);
    EXPECT_EQ(decoded, std::uint64_t(side) * side);
    EXPECT_EQ(first.size, QSize(side, side));
    EXPECT_LE(qint64(first.image.width()) * first.image.height(), flash::movie::Movie::kMaxKeptBitmapPixels);
    EXPECT_EQ(first.image.width(), first.image.height());
    const auto again = movie->bitmap(7, true, &decoded);
    EXPECT_EQ(decoded, 0u);
    EXPECT_EQ(again.image.cacheKey(), first.image.cacheKey());

    // Drawn over the bitmap's own size: the colour boundary stays in the middle of the stage.
    flash::host::Stepper stepper(movie);
    stepper.advance();
    const QImage img = stepper.render(QSize(300, 300), Quality::High);
    EXPECT_EQ(img.pixel(140, 150), qRgb(255, 0, 0));
    EXPECT_EQ(img.pixel(160, 150), qRgb(0, 0, 255));
    EXPECT_EQ(img.pixel(290, 290), qRgb(0, 0, 255));
}

TEST(FlashHostile, VideoFramesBeyondTheStreamAreRefused)
{
    const QString hostile = HostileDir();
    if (hostile.isEmpty())
        GTEST_SKIP() << "the hostile movies are not available (set TESSALY_HOSTILE)";
    // Frames that claim 8192 x 8192 are refused before they are decoded.
    auto movie = flash::movie::Movie::LoadFile(hostile + QStringLiteral("/video_h263_8192.swf"));
    ASSERT_TRUE(movie);
    int streams = 0;
    for (int id = 0; id < 65536; ++id) {
        const auto* c = movie->character(std::uint16_t(id));
        if (!c || c->kind != flash::movie::CharKind::Video)
            continue;
        ++streams;
        const auto* v = static_cast<const flash::movie::VideoChar*>(c);
        flash::media::VideoStreamDecoder decoder(v->codec, v->width, v->height);
        for (const auto& [number, frame] : v->frames)
            EXPECT_TRUE(decoder.decode(frame).isNull()) << number;
    }
    EXPECT_EQ(streams, 1);
}
