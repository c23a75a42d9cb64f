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

}  // namespace
