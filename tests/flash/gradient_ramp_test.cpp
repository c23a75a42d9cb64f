// Gradient stops as the reference player reads them: in file order, repeats kept as bands.
#include "flash/render/GradientRamp.h"

#include <gtest/gtest.h>

namespace {

using flash::swf::Gradient;
using flash::swf::Rgba;

// The ramp's colour at ratio t (0..255), as QGradient interpolates its stops.
QRgb At(const QGradientStops& stops, double t)
{
    const double pos = t / 255.0;
    if (pos <= stops.front().first)
        return stops.front().second.rgba();
    for (qsizetype i = 1; i < stops.size(); ++i) {
        if (pos <= stops[i].first) {
            const double span = stops[i].first - stops[i - 1].first;
            const double k = span > 0 ? (pos - stops[i - 1].first) / span : 1;
            const QColor a = stops[i - 1].second, b = stops[i].second;
            return qRgba(int(a.red() + (b.red() - a.red()) * k + 0.5), int(a.green() + (b.green() - a.green()) * k + 0.5),
                         int(a.blue() + (b.blue() - a.blue()) * k + 0.5), int(a.alpha() + (b.alpha() - a.alpha()) * k + 0.5));
        }
    }
    return stops.back().second.rgba();
}

Gradient Make(std::initializer_list<std::pair<int, Rgba>> stops)
{
    Gradient g;
    for (const auto& [ratio, c] : stops)
        g.stops.push_back({std::uint8_t(ratio), c});
    return g;
}

constexpr Rgba kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlue{0, 0, 255, 255}, kCyan{0, 255, 255, 255},
    kYellow{255, 255, 0, 255}, kBlack{0, 0, 0, 255};

TEST(GradientRamp, StopsAreTakenInFileOrder)
{
    struct Probe {
        double t;
        QRgb want;
    };
    struct Case {
        const char* name;
        Gradient g;
        std::vector<Probe> probes;
    };
    const std::vector<Case> cases = {
        {"ordered", Make({{0, kRed}, {255, kBlue}}), {{0, qRgb(255, 0, 0)}, {127.5, qRgb(128, 0, 128)}, {255, qRgb(0, 0, 255)}}},
        // A falling ratio: before the first stop its own colour, past every ratio the last colour.
        {"falling", Make({{127, kRed}, {0, kGreen}}), {{60, qRgb(255, 0, 0)}, {126, qRgb(255, 0, 0)}, {129, qRgb(0, 255, 0)}}},
        // Between 80 and 100 the colour blends from cyan at 50 (not from green at 80) to blue.
        {"out of order",
         Make({{0, kRed}, {80, kGreen}, {50, kCyan}, {100, kBlue}, {200, kYellow}, {150, kBlack}}),
         {{40, qRgb(128, 128, 0)}, {90, qRgb(0, 51, 255)}, {150, qRgb(128, 128, 128)}, {210, qRgb(0, 0, 0)}}},
        // Repeated ratios each show as a band one step wide after the first.
        {"repeated",
         Make({{0, kGreen}, {100, kCyan}, {100, kRed}, {100, kBlue}, {100, kYellow}}),
         {{100, qRgb(0, 255, 255)}, {102, qRgb(255, 0, 0)}, {103, qRgb(0, 0, 255)}, {110, qRgb(255, 255, 0)}}},
    };
    for (const Case& c : cases) {
        const QGradientStops stops = flash::render::GradientRamp(c.g, {});
        ASSERT_FALSE(stops.isEmpty()) << c.name;
        for (qsizetype i = 1; i < stops.size(); ++i)
            EXPECT_GE(stops[i].first, stops[i - 1].first) << c.name << ": stops out of order";
        EXPECT_GE(stops.front().first, 0.0) << c.name;
        EXPECT_LE(stops.back().first, 1.0) << c.name;
        for (const Probe& p : c.probes) {
            const QRgb got = At(stops, p.t);
            const int d = std::max({std::abs(qRed(got) - qRed(p.want)), std::abs(qGreen(got) - qGreen(p.want)),
                                    std::abs(qBlue(got) - qBlue(p.want))});
            EXPECT_LE(d, 3) << c.name << " at " << p.t << ": got " << std::hex << got << " want " << p.want;
        }
    }
}

TEST(GradientRamp, ColourTransformAppliesToEveryStop)
{
    flash::swf::ColorTransform cx;
    cx.mr = 0;
    cx.ab = 255;
    const QGradientStops stops = flash::render::GradientRamp(Make({{0, kRed}, {255, kGreen}}), cx);
    EXPECT_EQ(At(stops, 0), qRgb(0, 0, 255));
    EXPECT_EQ(At(stops, 255), qRgb(0, 255, 255));
}

// Linear-light gradients: the player's table, filled forwards in file order and mixed in
// 8-bit linear light (entries as its pictures show them).
TEST(GradientRamp, LinearLightTableFillsForwards)
{
    constexpr Rgba kMagenta{255, 0, 255, 255};
    struct Case {
        const char* name;
        Gradient g;
        std::vector<std::pair<int, QRgb>> entries;
    };
    const std::vector<Case> cases = {
        // A falling ratio adds one entry of the colour before it; past the stops the last holds.
        {"out of order",
         Make({{31, kRed}, {80, kGreen}, {50, kCyan}, {100, kMagenta}, {200, kBlue}, {150, kYellow}}),
         {{0, qRgb(255, 0, 0)}, {80, qRgb(0, 255, 0)}, {81, qRgb(0, 255, 0)}, {200, qRgb(0, 0, 255)},
          {201, qRgb(0, 0, 255)}, {202, qRgb(255, 255, 0)}, {255, qRgb(255, 255, 0)},
          // One step from blue towards magenta is 2.55 in linear light, kept as 2.
          {199, qRgb(21, 0, 255)}}},
        // Repeated ratios: one entry each, the first repeat showing the colour before it.
        {"repeated",
         Make({{0, kGreen}, {100, kCyan}, {100, kRed}, {100, kBlue}, {100, kBlack}, {100, kYellow}}),
         {{100, qRgb(0, 255, 255)}, {101, qRgb(0, 255, 255)}, {102, qRgb(255, 0, 0)}, {103, qRgb(0, 0, 255)},
          {104, qRgb(0, 0, 0)}, {105, qRgb(255, 255, 0)}}},
        // Halfway between black and white in linear light is 188 in sRGB, not 128.
        {"mid grey", Make({{0, kBlack}, {254, Rgba{255, 255, 255, 255}}}), {{127, qRgb(187, 187, 187)}}},
        // A translucent stop comes back from linear light darker: alpha * sRGB(light / alpha).
        // Blue at 80% shows 225, not 255; an opaque stop keeps its colour.
        {"translucent", Make({{0, Rgba{0, 0, 255, 204}}, {255, Rgba{255, 0, 0, 255}}}),
         {{0, qRgba(0, 0, 225, 204)}, {255, qRgba(255, 0, 0, 255)}}},
    };
    for (const Case& c : cases) {
        const auto table = flash::render::LinearRgbTable(c.g, {});
        for (const auto& [e, want] : c.entries) {
            const QRgb got = table[std::size_t(e)];
            const int d = std::max({std::abs(qRed(got) - qRed(want)), std::abs(qGreen(got) - qGreen(want)),
                                    std::abs(qBlue(got) - qBlue(want)), std::abs(qAlpha(got) - qAlpha(want))});
            EXPECT_LE(d, 1) << c.name << " entry " << e << ": got " << std::hex << got << " want " << want;
        }
    }
}

}  // namespace
