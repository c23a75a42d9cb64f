// Gradient glow, gradient bevel and convolution: the filters whose colours come from a ramp or
// a kernel rather than from one colour.
#include "flash/render/filters/BlurKernel.h"
#include "flash/render/filters/Filters.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace flash::filters {

namespace {

// Turns a possibly non-finite distance into whole pixels: NaN or infinity gives 0, and clamping to
// ±32768 before rounding keeps lround within int. For example, 4.6 becomes 5 and 1e9 becomes
// 32768.
int Offset(double v)
{
    return std::isfinite(v) ? int(std::lround(std::clamp(v, -32768.0, 32768.0))) : 0;
}

// Limits the strength multiplier to 0..255, and any non-finite strength turns the effect off by
// becoming 0.
float Strength(double s)
{
    return std::isfinite(s) ? float(std::clamp(s, 0.0, 255.0)) : 0.f;
}

// One colour with floats in 0..1, where r, g and b are already multiplied by a.
struct Premul {
    float r = 0, g = 0, b = 0, a = 0;
};

// The filter's 256-entry ramp, premultiplied: between ratios the colours blend, before the
// first and after the last they hold.
std::vector<Premul> Ramp(const std::vector<QColor>& colors, const std::vector<int>& ratios)
{
    // All 256 entries start transparent black, so an empty colour or ratio list gives a ramp that
    // draws nothing.
    std::vector<Premul> ramp(256);
    // Colours or ratios beyond the shorter list are ignored.
    const std::size_t n = std::min(colors.size(), ratios.size());
    if (n == 0)
        return ramp;
    const auto premul = [](const QColor& c) {
        const float a = float(c.alphaF());
        return Premul{float(c.redF()) * a, float(c.greenF()) * a, float(c.blueF()) * a, a};
    };
    // For each entry e, j becomes the first stop whose ratio is at least e. With stops at 0 and
    // 255, e = 128 gives j = 1, which lies between the two stops.
    for (int e = 0; e < 256; ++e) {
        std::size_t j = 0;
        while (j < n && ratios[j] < e)
            ++j;
        if (j == 0) {
            ramp[std::size_t(e)] = premul(colors[0]);
        } else if (j >= n) {
            ramp[std::size_t(e)] = premul(colors[n - 1]);
        } else {
            const int span = ratios[j] - ratios[j - 1];
            // When two stops share a ratio, span is 0 and t = 1 takes the later colour. With
            // ratios 0 and 255 and e = 51, t = 0.2.
            const float t = span > 0 ? float(e - ratios[j - 1]) / float(span) : 1.f;
            const Premul a = premul(colors[j - 1]), b = premul(colors[j]);
            // Blending premultiplied values lets a transparent stop fade the other colour out
            // instead of tinting it with its own hue.
            ramp[std::size_t(e)] = {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
        }
    }
    return ramp;
}

// Copies the alpha of a 32-bit image into a packed byte plane one row of w bytes apart, then blurs
// that plane before returning it.
std::vector<uchar> BlurredAlpha(const QImage& src, double blurX, double blurY, int passes)
{
    const int w = src.width(), h = src.height();
    std::vector<uchar> alpha(std::size_t(w) * std::size_t(h));
    for (int y = 0; y < h; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(src.constScanLine(y));
        for (int x = 0; x < w; ++x)
            alpha[std::size_t(y) * w + x] = uchar(qAlpha(line[x]));
    }
    detail::BlurPlane(alpha.data(), w, h, w, 1, blurX, blurY, passes);
    return alpha;
}

// Rounds each clamped channel to 8 bits and caps the colour at alpha, so the pixel stays valid
// premultiplied data. For example, r = 0.9 with a = 0.5 gives 230, which is capped to 128.
QRgb ToPixel(float r, float g, float b, float a)
{
    const auto to8 = [](float v) { return int(std::clamp(v, 0.f, 1.f) * 255.f + 0.5f); };
    const int alpha = to8(a);
    return qRgba(std::min(to8(r), alpha), std::min(to8(g), alpha), std::min(to8(b), alpha), alpha);
}

// Places `edge` (premultiplied) against the object `d` as glows and bevels do: inner keeps it
// inside the object, outer behind it, full both; knockout leaves the object out.
QRgb Compose(const Premul& edge, QRgb object, bool inner, bool outer, bool knockout)
{
    // The object pixel is premultiplied, so dr, dg and db already include its alpha.
    const float da = qAlpha(object) / 255.f;
    const float dr = qRed(object) / 255.f, dg = qGreen(object) / 255.f, db = qBlue(object) / 255.f;
    // With inner only, the edge is weighted by the object's coverage da. With outer only, it is
    // weighted by 1 - da. With both, it shows fully.
    float k = 0;  // how much of the edge shows
    if (inner && outer)
        k = 1;
    else if (inner)
        k = da;
    else
        k = 1 - da;
    const Premul e{edge.r * k, edge.g * k, edge.b * k, edge.a * k};
    // Knockout returns the weighted edge alone, so the object's own pixels vanish.
    if (knockout)
        return ToPixel(e.r, e.g, e.b, e.a);
    // Source-over with the edge on top: the object shows through where the edge is thin.
    if (inner && !outer)  // over the object, inside it
        return ToPixel(e.r + dr * (1 - e.a), e.g + dg * (1 - e.a), e.b + db * (1 - e.a), e.a + da * (1 - e.a));
    if (inner && outer)  // a full edge lies over the object
        return ToPixel(e.r + dr * (1 - e.a), e.g + dg * (1 - e.a), e.b + db * (1 - e.a), e.a + da * (1 - e.a));
    // The outer case draws the object over the edge, so the edge only appears where the object is
    // not opaque.
    return ToPixel(dr + e.r * (1 - da), dg + e.g * (1 - da), db + e.b * (1 - da), da + e.a * (1 - da));
}

}  // namespace

// Builds a glow whose colours come from the ramp: it blurs the alpha, moves it by distance along
// the angle, scales it by strength, looks up a ramp colour and composes that with the object. A
// null input gives a null image.
QImage GradientGlow(const QImage& input, const GradientFilterParams& p)
{
    if (input.isNull())
        return {};
    const QImage src = input.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int w = src.width(), h = src.height();
    const std::vector<uchar> alpha = BlurredAlpha(src, p.blurX, p.blurY, p.passes);
    const std::vector<Premul> ramp = Ramp(p.colors, p.ratios);
    // A non-finite angle falls back to 0, which moves the glow along +x.
    const double angle = std::isfinite(p.angleRadians) ? p.angleRadians : 0.0;
    const int dx = Offset(std::cos(angle) * p.distance), dy = Offset(std::sin(angle) * p.distance);
    const float k = Strength(p.strength);
    const bool full = p.onTop;
    QImage out(src.size(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(src.constScanLine(y));
        auto* o = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            // Reading at (x - dx, y - dy) shifts the glow by +dx, +dy. Samples outside the image
            // count as transparent.
            const int sx = x - dx, sy = y - dy;
            float a = (sx < 0 || sy < 0 || sx >= w || sy >= h) ? 0.f : alpha[std::size_t(sy) * w + sx] / 255.f;
            // The inversion applies only when onTop is unset. With onTop set, the glow keeps the
            // outer shape and is composed over everything.
            if (p.inner && !full)
                a = 1.f - a;  // an inner glow grows in from the object's edges
            // The ramp index is the scaled coverage. For example, a = 0.3 with k = 2 gives 0.6 ×
            // 255 + 0.5 = 153.5, which truncates to 153. Coverage is clamped, so index 255 is the
            // highest reached.
            const int index = int(std::clamp(a * k, 0.f, 1.f) * 255.f + 0.5f);
            // onTop sets both the inner and outer flags; otherwise exactly one is set, depending
            // on p.inner.
            o[x] = Compose(ramp[std::size_t(index)], in[x], p.inner || full, !p.inner || full, p.knockout);
        }
    }
    return out;
}

// Builds a bevel from one ramp: each pixel's ramp position comes from how the blurred alpha
// differs between the two points offset along the angle. It then composes that colour like a glow.
QImage GradientBevel(const QImage& input, const GradientFilterParams& p)
{
    if (input.isNull())
        return {};
    const QImage src = input.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int w = src.width(), h = src.height();
    const std::vector<uchar> alpha = BlurredAlpha(src, p.blurX, p.blurY, p.passes);
    const std::vector<Premul> ramp = Ramp(p.colors, p.ratios);
    const double angle = std::isfinite(p.angleRadians) ? p.angleRadians : 0.0;
    const int dx = Offset(std::cos(angle) * p.distance), dy = Offset(std::sin(angle) * p.distance);
    const float k = Strength(p.strength);
    // Looks up blurred coverage in 0..1, with 0 outside the image.
    const auto at = [&](int x, int y) {
        return (x < 0 || y < 0 || x >= w || y >= h) ? 0.f : alpha[std::size_t(y) * w + x] / 255.f;
    };
    QImage out(src.size(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(src.constScanLine(y));
        auto* o = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            // The middle of the ramp is flat ground; towards its end the edges facing the
            // light, towards its start the edges turned away.
            const float lit = (at(x + dx, y + dy) - at(x - dx, y - dy)) * k;
            // lit ranges from -k to k, and the index maps it around the middle. lit = 0 gives 0.5
            // × 255 + 0.5 = 128, lit ≥ 1 gives 255, and lit ≤ -1 gives 0.
            const int index = int(std::clamp(0.5f + lit / 2.f, 0.f, 1.f) * 255.f + 0.5f);
            o[x] = Compose(ramp[std::size_t(index)], in[x], p.inner || p.onTop, !p.inner || p.onTop, p.knockout);
        }
    }
    return out;
}

// Applies a rows × columns kernel in place. It does nothing for a null image, non-positive
// dimensions or a kernel with fewer than columns × rows cells; extra cells are ignored.
void Convolve(QImage& img, const ConvolutionParams& p)
{
    if (img.isNull() || p.columns <= 0 || p.rows <= 0 || p.kernel.size() < std::size_t(p.columns) * std::size_t(p.rows))
        return;
    // After conversion every scan line can be read as premultiplied QRgb.
    if (img.format() != QImage::Format_ARGB32_Premultiplied)
        img.convertTo(QImage::Format_ARGB32_Premultiplied);
    // Every neighbour read comes from this copy, so pixels already overwritten in img never feed
    // into later ones.
    const QImage src = img.copy();
    const int w = src.width(), h = src.height();
    // A zero or non-finite divisor becomes 1, and a non-finite bias becomes 0.
    const float divisor = std::isfinite(p.divisor) && p.divisor != 0.f ? p.divisor : 1.f;
    const float bias = std::isfinite(p.bias) ? p.bias : 0.f;
    // An invalid default colour is treated as transparent black.
    const QRgb outside = p.defaultColor.isValid() ? p.defaultColor.rgba() : 0;
    // The kernel works on straight colour, its cells laid over the picture as they are stored
    // (no flip), centred on the pixel.
    const auto straight = [](QRgb px, float* c) {
        const int a = qAlpha(px);
        c[3] = float(a);
        for (int i = 0; i < 3; ++i) {
            const int v = i == 0 ? qRed(px) : i == 1 ? qGreen(px) : qBlue(px);
            // Un-premultiplies the channel back to 0..255. The min absorbs rounding above 255, and
            // a fully transparent pixel gives colour 0.
            c[i] = a > 0 ? std::min(255.f, v * 255.f / a) : 0.f;
        }
    };
    float outsideStraight[4];
    {
        // QColor::rgba is straight, not premultiplied, so these channels need no division.
        const QColor c = QColor::fromRgba(outside);
        outsideStraight[0] = float(c.red());
        outsideStraight[1] = float(c.green());
        outsideStraight[2] = float(c.blue());
        outsideStraight[3] = float(c.alpha());
    }
    // The centre cell is columns / 2. Three columns cover x-1..x+1, while four cover x-2..x+1, so
    // even kernels reach one pixel further left or up.
    const int cx = p.columns / 2, cy = p.rows / 2;
    std::vector<float> kernel(p.kernel.begin(), p.kernel.end());
    // Non-finite cells are zeroed, so they add nothing and are skipped below.
    for (float& k : kernel)
        if (!std::isfinite(k))
            k = 0.f;
    for (int y = 0; y < h; ++y) {
        auto* o = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            float sum[4] = {0, 0, 0, 0};
            for (int j = 0; j < p.rows; ++j) {
                for (int i = 0; i < p.columns; ++i) {
                    const float k = kernel[std::size_t(j) * p.columns + i];
                    // Zero cells are skipped without reading the pixel, so they never pull in
                    // outside colour.
                    if (k == 0.f)
                        continue;
                    int sx = x + i - cx, sy = y + j - cy;
                    float c[4];
                    if (sx < 0 || sy < 0 || sx >= w || sy >= h) {
                        // Without clamp, samples off the image take the default colour. With
                        // clamp, they repeat the nearest edge pixel.
                        if (!p.clamp) {
                            std::copy(outsideStraight, outsideStraight + 4, c);
                        } else {
                            sx = std::clamp(sx, 0, w - 1);
                            sy = std::clamp(sy, 0, h - 1);
                            straight(reinterpret_cast<const QRgb*>(src.constScanLine(sy))[sx], c);
                        }
                    } else {
                        straight(reinterpret_cast<const QRgb*>(src.constScanLine(sy))[sx], c);
                    }
                    for (int n = 0; n < 4; ++n)
                        sum[n] += k * c[n];
                }
            }
            float here[4];
            straight(reinterpret_cast<const QRgb*>(src.constScanLine(y))[x], here);
            int v[4];
            for (int n = 0; n < 4; ++n)
                v[n] = int(std::lround(std::clamp(sum[n] / divisor + bias, 0.f, 255.f)));
            // preserveAlpha keeps the source pixel's alpha and discards the convolved one.
            if (p.preserveAlpha)
                v[3] = int(here[3]);
            // The straight result is premultiplied again, because img holds premultiplied pixels.
            o[x] = qPremultiply(qRgba(v[0], v[1], v[2], v[3]));
        }
    }
}

}  // namespace flash::filters
