// The ramp of a gradient that blends in linear light, built entry by entry as the reference
// player builds its 256-entry table.
#include "flash/render/GradientRamp.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace flash::render {

namespace {

double ToLinear(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }
double ToSrgb(double v) { return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055; }

}  // namespace

std::array<QRgb, 256> LinearRgbTable(const swf::Gradient& g, const swf::ColorTransform& cx)
{
    std::array<QRgb, 256> table{};
    const std::size_t n = g.stops.size();
    if (n == 0)
        return table;
    std::vector<std::array<double, 4>> light(n);  // linear r, g, b and straight alpha, 0..1
    for (std::size_t i = 0; i < n; ++i) {
        const swf::Rgba c = cx.apply(g.stops[i].color);
        light[i] = {ToLinear(c.r / 255.0), ToLinear(c.g / 255.0), ToLinear(c.b / 255.0), c.a / 255.0};
    }
    const auto put = [&](int e, const std::array<double, 4>& c) {
        // The mix is kept in 8-bit linear light, its fraction dropped: dark ends stay darker
        // than an exact mix would make them.
        // The way back to sRGB takes the mixed light as if already multiplied by its alpha: a
        // translucent entry shows alpha * sRGB(light / alpha), darker than its stop colour.
        const double a = std::clamp(c[3], 0.0, 1.0);
        const auto channel = [a](double l) {
            const double kept = std::floor(std::clamp(l, 0.0, 1.0) * 255 + 1e-9) / 255;
            const double shown = a > 0 ? a * ToSrgb(kept / a) : ToSrgb(kept);
            return std::clamp(int(std::lround(shown * 255)), 0, 255);
        };
        table[std::size_t(e)] = qRgba(channel(c[0]), channel(c[1]), channel(c[2]), std::clamp(int(std::lround(a * 255)), 0, 255));
    };
    // The table fills forwards only. Each pair of stops in file order fills from the last entry
    // written up to its second ratio; a pair that does not go past that entry (a repeated or
    // falling ratio) adds one entry of its first colour instead.
    int last = g.stops[0].ratio;
    for (int e = 0; e <= last; ++e)
        put(e, light[0]);
    for (std::size_t i = 1; i < n && last < 255; ++i) {
        const int from = g.stops[i - 1].ratio, to = g.stops[i].ratio;
        if (to <= last) {
            put(++last, light[i - 1]);
            continue;
        }
        for (int e = last + 1; e <= to; ++e) {
            const double t = to > from ? std::clamp(double(e - from) / (to - from), 0.0, 1.0) : 1.0;
            std::array<double, 4> c;
            for (int k = 0; k < 4; ++k)
                c[k] = light[i - 1][k] * (1 - t) + light[i][k] * t;
            put(e, c);
        }
        last = to;
    }
    for (int e = last + 1; e < 256; ++e)
        put(e, light[n - 1]);
    return table;
}

QGradientStops LinearRgbRamp(const swf::Gradient& g, const swf::ColorTransform& cx, bool linearShape)
{
    const std::array<QRgb, 256> table = LinearRgbTable(g, cx);
    // Each entry holds its colour across its whole width: two stops an entry, runs merged. A
    // point exactly on a boundary takes the later entry, as a floor does.
    // QPainter looks linear gradients up in its 1024-entry colour table rounded to the nearest
    // entry (radial ones are not rounded): start each band half an entry early for them so a
    // point on a boundary still lands in the later band.
    const double kLead = linearShape ? 0.5 / 1024 : 0.0;
    QGradientStops out;
    for (int e = 0; e < 256; ++e) {
        const QColor c = QColor::fromRgba(table[std::size_t(e)]);
        const bool sameAsBefore = e > 0 && table[std::size_t(e)] == table[std::size_t(e - 1)];
        const bool sameAsAfter = e < 255 && table[std::size_t(e)] == table[std::size_t(e + 1)];
        if (!sameAsBefore)
            out.append({std::max(0.0, e / 256.0 - kLead), c});
        if (!sameAsAfter)
            out.append({e == 255 ? 1.0 : (e + 1) / 256.0 - kLead - 1e-6, c});
    }
    return out;
}

}  // namespace flash::render
