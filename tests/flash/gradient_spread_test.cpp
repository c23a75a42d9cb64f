// Gradients beyond their square and around a focal point: pad, reflect and repeat, blended in
// sRGB or in linear light, sampled at known points of a drawn fill.
#include "flash/movie/Movie.h"
#include "flash/player/Player.h"
#include "flash/render/QPainterRenderer.h"
#include "tests/flash/SwfWriter.h"

#include <QImage>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

using namespace tessaly::test;

namespace {

constexpr int kShape = 32, kPlace2 = 26;
constexpr Rgba kBlack{0, 0, 0, 255}, kWhite{255, 255, 255, 255}, kRed{255, 0, 0, 255}, kBlue{0, 0, 255, 255};

// A 256 x 256 stage filled by one gradient whose square spans `span` pixels around (cx, cy).
QImage Fill(int type, int spread, int interpolation, double focal, const std::vector<std::pair<int, Rgba>>& stops, double span,
    double cx, double cy)
{
    ShapeBuilder b;
    const int f = b.gradient(type, span * 20 / 32768.0, cx * 20, cy * 20, stops, spread, interpolation, focal);
    b.moveTo(0, 0).style(0, f).lineTo(5120, 0).lineTo(5120, 5120).lineTo(0, 5120).lineTo(0, 0);
    SwfWriter s(256, 256);
    s.background({255, 255, 255});
    s.tag(kShape, b.define(1));
    Place p;
    p.character = 1;
    s.tag(kPlace2, PlaceObject2(p));
    s.showFrame();
    auto movie = flash::movie::Movie::Load(s.finish());
    if (!movie)
        return {};
    flash::player::Player player(movie);
    player.advanceFrame();
    QImage image(256, 256, QImage::Format_ARGB32_Premultiplied);
    flash::render::PaintCache cache;
    flash::render::QPainterRenderer r(image, QRectF(player.movie().stageTwips()), flash::render::Quality::High, cache);
    r.begin(Qt::white);
    player.render(r);
    r.end();
    return image;
}

int Distance(QRgb a, QRgb b)
{
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

}  // namespace

// A black-to-white linear gradient 64 pixels long starting at x = 32, sampled along a row.
// Repeat starts each period afresh, reflect runs every other period backwards, pad holds the
// end colours. Linear light puts a quarter of the way at 139 and three quarters at 225 (sRGB
// mixing: 66 and 191).
TEST(GradientSpread, LinearPadReflectRepeatInBothColourSpaces)
{
    struct Case {
        const char* name;
        int spread, interpolation;
        std::vector<std::pair<int, int>> grey;  // x, expected grey
    };
    // x = 48 is a quarter into the first period, 112 a quarter into the second, 176 the third;
    // x = 16 lies a quarter before the start.
    const std::vector<Case> cases = {
        {"pad", 0, 0, {{10, 0}, {48, 66}, {112, 255}, {200, 255}}},
        {"reflect", 1, 0, {{16, 62}, {48, 66}, {112, 191}, {176, 66}}},
        {"repeat", 2, 0, {{16, 191}, {48, 66}, {112, 66}, {144, 191}}},
        {"repeat, linear light", 2, 1, {{16, 225}, {48, 139}, {112, 139}, {144, 225}}},
        {"reflect, linear light", 1, 1, {{48, 139}, {112, 225}, {176, 139}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage img = Fill(0x10, c.spread, c.interpolation, 0, {{0, kBlack}, {255, kWhite}}, 64, 64, 128);
        ASSERT_FALSE(img.isNull());
        for (const auto& [x, grey] : c.grey)
            EXPECT_LE(Distance(img.pixel(x, 20), qRgb(grey, grey, grey)), 5) << "x " << x << std::hex << " got " << img.pixel(x, 20);
    }
}

// A red-to-blue radial gradient of radius 64 around (128, 128), its focal point half way to the
// right edge (x = 160). The focal point is red; halfway from it to the left edge (x = 112) the
// ramp is halfway, purple, where a centred gradient would be only a quarter of the way. Past the
// right edge by half the focal point's distance to it, pad shows blue and repeat starts over.
TEST(GradientSpread, FocalRadialFromTheFocalPointToTheEdge)
{
    const QRgb purple = qRgb(128, 0, 127);
    struct Case {
        const char* name;
        int spread;
        double focal;
        std::vector<std::pair<int, QRgb>> at;  // x on row 128, expected colour
    };
    const std::vector<Case> cases = {
        {"focal, pad", 0, 0.5, {{160, qRgb(255, 0, 0)}, {111, purple}, {254, qRgb(0, 0, 255)}, {208, qRgb(0, 0, 255)}}},
        {"focal, repeat", 2, 0.5, {{160, qRgb(255, 0, 0)}, {111, purple}, {208, purple}}},
        {"centred", 0, 0, {{128, qRgb(255, 0, 0)}, {64, qRgb(0, 0, 255)}, {96, purple}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage img = Fill(c.focal != 0 ? 0x13 : 0x12, c.spread, 0, c.focal, {{0, kRed}, {255, kBlue}}, 128, 128, 128);
        ASSERT_FALSE(img.isNull());
        for (const auto& [x, want] : c.at)
            EXPECT_LE(Distance(img.pixel(x, 128), want), 6) << "x " << x << std::hex << " got " << img.pixel(x, 128);
    }
}
