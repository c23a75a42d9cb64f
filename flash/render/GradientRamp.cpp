/*
 * Turns an SWF gradient into QGradient stops. Ratios keep their file order, and a ratio equal to
 * the one before is moved a band past it. The range 0..255 is cut at every clamped ratio, each
 * piece is coloured by the stop pair found at its midpoint, and its ends are appended as stops.
 * Pieces between two distinct linear-RGB stops get 16 sub-steps mixed in linear light by Lerp;
 * append keeps positions increasing, turning a colour change at one position into a tiny step.
 */
#include "flash/render/GradientRamp.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace flash::render {

namespace {

double ToLinear(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }
double ToSrgb(double v) { return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055; }

QColor Lerp(const QColor& a, const QColor& b, double t, bool linearRgb)
{
    auto mix = [t, linearRgb](int x, int y) {
        double v;
        if (linearRgb)
            v = ToSrgb(ToLinear(x / 255.0) * (1 - t) + ToLinear(y / 255.0) * t) * 255;
        else
            v = x * (1 - t) + y * t;
        return std::clamp(int(std::lround(v)), 0, 255);
    };
    // Alpha is always mixed straight, even for linear-RGB gradients.
    return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()),
                  std::clamp(int(std::lround(a.alpha() * (1 - t) + b.alpha() * t)), 0, 255));
}

}  // namespace

QGradientStops GradientRamp(const swf::Gradient& g, const swf::ColorTransform& cx)
{
    QGradientStops out;
    const std::size_t n = g.stops.size();
    if (n == 0)
        return out;
    std::vector<double> ratio(n);
    std::vector<QColor> colour(n);
    std::vector<bool> repeat(n, false);
    for (std::size_t i = 0; i < n; ++i) {
        ratio[i] = g.stops[i].ratio;
        if (i > 0 && g.stops[i].ratio == g.stops[i - 1].ratio) {
            // The k-th repeat of ratio r takes the ramp's entry r + k + 1: a band one entry wide.
            repeat[i] = true;
            // Ratios 100, 100, 100 become 100, 101.5 and 102.5: the first repeat adds 0.5 + 1,
            // each later one adds 1.
            ratio[i] = (repeat[i - 1] ? ratio[i - 1] : ratio[i - 1] + 0.5) + 1;
        }
        const swf::Rgba c = cx.apply(g.stops[i].color);
        colour[i] = QColor(c.r, c.g, c.b, c.a);
    }
    // A single stop colours the whole ramp.
    if (n == 1)
        return {{0.0, colour[0]}, {1.0, colour[0]}};

    // The ramp is linear between consecutive breakpoints (every ratio, clamped to the ramp).
    std::vector<double> cuts{0.0, 255.0};
    for (double r : ratio)
        cuts.push_back(std::clamp(r, 0.0, 255.0));
    std::sort(cuts.begin(), cuts.end());
    // Duplicate cuts are removed so no piece has zero width.
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());

    const bool linearRgb = g.interpolation == 1;
    auto colourAt = [&](double t, std::size_t j) {
        if (j == 0)
            return colour[0];
        if (j >= n)
            return colour[n - 1];
        const double span = ratio[j] - ratio[j - 1];
        // A repeated stop shows the colour of the stop before it across its band.
        if (repeat[j])
            return colour[j - 1];
        // A falling ratio leaves no span to mix over, so the later colour shows at once.
        if (span <= 0)
            return colour[j];
        return Lerp(colour[j - 1], colour[j], std::clamp((t - ratio[j - 1]) / span, 0.0, 1.0), linearRgb);
    };
    auto append = [&](double t, const QColor& c) {
        double pos = t / 255.0;
        if (!out.isEmpty() && pos <= out.back().first) {
            if (out.back().second == c)
                return;
            // A stop at 0.4 red followed by blue at 0.4 puts blue at 0.400001.
            pos = std::min(1.0, out.back().first + 1e-6);  // a step in the ramp
        }
        out.append({pos, c});
    };
    for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
        const double a = cuts[k], b = cuts[k + 1];
        const double mid = (a + b) / 2;
        std::size_t j = 0;
        // j becomes the first stop whose ratio is at least the midpoint, or n beyond every ratio,
        // which colourAt maps to the last colour.
        while (j < n && mid > ratio[j])
            ++j;
        // Pieces half an entry wide or less, and repeated or end stops, stay single segments.
        const int steps = linearRgb && j > 0 && j < n && !repeat[j] && b - a > 0.5 ? 16 : 1;
        for (int s = 0; s <= steps; ++s) {
            const double t = a + (b - a) * s / steps;
            append(t, colourAt(t, j));
        }
    }
    return out;
}

}  // namespace flash::render
