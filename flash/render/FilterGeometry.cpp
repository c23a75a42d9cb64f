/*
 * Works out, in device pixels, how far filters grow and move a picture. Small helpers sort filter
 * types into blurring and offsetting ones, turn non-finite values into zero, clamp magnitudes to
 * 1e6 and limit passes to 1..15 so the growth table is always indexed in range. BoxWidth sizes a
 * blur pass; FilterDrawsAnything uses it to skip empty plain blurs; FilterOutputRect and
 * FilterSpread combine the pass-dependent growth, box widths and shadow or bevel offsets into a
 * rectangle and a reach.
 */
#include "flash/render/FilterGeometry.h"

#include <algorithm>
#include <cmath>

namespace flash::render {

namespace {

// Growth of the picture per pixel of blur, by the number of passes, as the player sizes it.
constexpr double kPassGrowth[15] = {0.5, 1.05, 1.35, 1.55, 1.75, 1.9, 2.0, 2.15, 2.2, 2.3, 2.5, 3.0, 3.0, 3.5, 3.5};

bool Blurs(const swf::Filter& f)
{
    switch (f.type) {
    case swf::Filter::Blur:
    case swf::Filter::DropShadow:
    case swf::Filter::Glow:
    case swf::Filter::GradientGlow:
    case swf::Filter::Bevel:
    case swf::Filter::GradientBevel:
        return true;
    default:
        return false;
    }
}

bool Offsets(const swf::Filter& f)
{
    return f.type == swf::Filter::DropShadow || f.type == swf::Filter::Bevel || f.type == swf::Filter::GradientBevel;
}

double Finite(double v, double limit) { return std::isfinite(v) ? std::clamp(v, -limit, limit) : 0.0; }

// Zero or negative passes count as one; the result indexes the table at Passes - 1, from 0 to 14.
int Passes(const swf::Filter& f) { return std::clamp(f.passes, 1, 15); }

}  // namespace

double BoxWidth(double blur, double scale)
{
    // A blur of exactly 1 returns 0 at any scale.
    if (!(blur > 1.0) || !(scale > 0))  // also false for NaN
        return 0;
    const double width = std::min(blur, 1e6) * std::min(scale, 1e6);
    // A scaled width of 1 or less does nothing too: blur 4 at scale 0.25 gives exactly 1 and
    // returns 0.
    return width > 1.0 ? std::min(width, 1e6) : 0;
}

bool FilterDrawsAnything(const swf::Filter& f, double scale)
{
    if (f.type == swf::Filter::Blur)
        return f.passes > 0 && (BoxWidth(f.blurX, scale) > 1 || BoxWidth(f.blurY, scale) > 1);
    return true;
}

QRectF FilterOutputRect(const QRectF& in, const swf::Filter& f, double scale)
{
    if (!Blurs(f) || in.isEmpty())
        return in;
    const double growth = kPassGrowth[Passes(f) - 1];
    const double x = std::max(0.0, growth * Finite(f.blurX * scale, 1e6));
    const double y = std::max(0.0, growth * Finite(f.blurY * scale, 1e6));
    // The blur grows the rectangle on both sides of each axis.
    QRectF out = in.adjusted(-x, -y, x, y);
    if (Offsets(f)) {
        const double d = Finite(f.distance * scale, 1e6);
        const double dx = Finite(std::cos(Finite(f.angle, 1e6)) * d, 1e6);
        const double dy = Finite(std::sin(Finite(f.angle, 1e6)) * d, 1e6);
        if (f.type == swf::Filter::DropShadow) {
            // The shadow adds a copy shifted by the offset; the source picture keeps its own area.
            out = out.united(out.translated(dx, dy));
        } else {
            // Bevels light one side and shade the other.
            out = out.united(out.translated(dx, dy)).united(out.translated(-dx, -dy));
        }
    }
    return out;
}

double FilterSpread(const swf::Filter& f, double scale)
{
    if (!Blurs(f))
        return 0;
    const double boxX = BoxWidth(f.blurX, scale), boxY = BoxWidth(f.blurY, scale);
    const double half = std::max(std::max(boxX, boxY) - 1, 0.0) / 2;
    // Blur 5 at scale 1 with 2 passes: box 5, half 2, spread 2 × 3 = 6, then raised to the growth
    // estimate if that is larger.
    double spread = Passes(f) * (half + 1);
    spread = std::max(spread, kPassGrowth[Passes(f) - 1] * std::max(Finite(f.blurX * scale, 1e6), Finite(f.blurY * scale, 1e6)));
    if (Offsets(f))
        spread += std::abs(Finite(f.distance * scale, 1e6));
    return std::min(spread, 1e6);
}

}  // namespace flash::render
