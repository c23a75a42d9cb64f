// Drop shadow, glow and bevel: each blurs the object's alpha, shifts and strengthens it, then
// composites it with the object (behind, inside, or instead of it).
#include "flash/render/filters/BlurKernel.h"
#include "flash/render/filters/Filters.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace flash::filters {

namespace {

// Left uninitialised, so every use builds it from all four values.
struct Premul {
    float r, g, b, a;  // 0..1, colour already multiplied by alpha
};

Premul FromColor(const QColor& c)
{
    // An invalid colour gets alpha 0, so its tint adds nothing. The colour channels are scaled by
    // that 0 as well.
    const float a = float(c.isValid() ? c.alphaF() : 0.0);
    return {float(c.redF()) * a, float(c.greenF()) * a, float(c.blueF()) * a, a};
}

// The image is premultiplied, so these channels are already multiplied by alpha.
Premul FromPixel(QRgb p)
{
    return {qRed(p) / 255.f, qGreen(p) / 255.f, qBlue(p) / 255.f, qAlpha(p) / 255.f};
}

// Rounds to 8 bits and caps the colour at alpha, keeping the pixel a valid premultiplied one.
QRgb ToPixel(const Premul& p)
{
    const auto to8 = [](float v) { return int(std::clamp(v, 0.f, 1.f) * 255.f + 0.5f); };
    const int a = to8(p.a);
    return qRgba(std::min(to8(p.r), a), std::min(to8(p.g), a), std::min(to8(p.b), a), a);
}

Premul Scaled(const Premul& p, float k)
{
    return {p.r * k, p.g * k, p.b * k, p.a * k};
}

Premul Sum(const Premul& x, const Premul& y)
{
    return {x.r + y.r, x.g + y.g, x.b + y.b, x.a + y.a};
}

float SafeStrength(double s)
{
    return std::isfinite(s) ? float(std::clamp(s, 0.0, 255.0)) : 0.f;
}

int PixelOffset(double v)
{
    return std::isfinite(v) ? int(std::lround(std::clamp(v, -32768.0, 32768.0))) : 0;
}

// The source's alpha, blurred; reads outside the image are transparent.
class BlurredAlpha {
public:
    // Packs the alpha of a 32-bit image into one byte per pixel, then blurs that plane once, up
    // front. at() then only reads it.
    BlurredAlpha(const QImage& src, double blurX, double blurY, int passes)
        : m_w(src.width()), m_h(src.height()), m_alpha(size_t(m_w) * size_t(m_h))
    {
        for (int y = 0; y < m_h; ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(src.constScanLine(y));
            for (int x = 0; x < m_w; ++x)
                m_alpha[size_t(y) * m_w + x] = uchar(qAlpha(line[x]));
        }
        detail::BlurPlane(m_alpha.data(), m_w, m_h, m_w, 1, blurX, blurY, passes);
    }
    float at(int x, int y) const
    {
        if (x < 0 || y < 0 || x >= m_w || y >= m_h)
            return 0.f;
        return m_alpha[size_t(y) * m_w + x] / 255.f;
    }

private:
    int m_w, m_h;
    std::vector<uchar> m_alpha;
};

QImage Premultiplied(const QImage& src)
{
    return src.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The shared body of drop shadow and glow: the shadow is the blurred alpha moved by (dx, dy).
QImage Shadow(const QImage& input, const QColor& color, double blurX, double blurY, int passes,
    double strength, int dx, int dy, bool inner, bool knockout, bool hideObject)
{
    if (input.isNull())
        return {};
    const QImage src = Premultiplied(input);
    const BlurredAlpha blurred(src, blurX, blurY, passes);
    const Premul tint = FromColor(color);
    const float k = SafeStrength(strength);
    QImage out(src.size(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < src.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(src.constScanLine(y));
        auto* o = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < src.width(); ++x) {
            const Premul d = FromPixel(in[x]);
            // Sampling at (x - dx, y - dy) moves the shadow by +dx, +dy.
            float cover = blurred.at(x - dx, y - dy);
            // An inner shadow is strong where the shifted, blurred shape is thin, which is just
            // inside the object's edges.
            if (inner)
                cover = 1.f - cover;
            // Strength above 1 widens the solid part. For example, cover 0.4 with k = 2 gives 0.8,
            // while cover 0.6 with k = 2 caps at 1.
            const float amount = std::min(1.f, cover * k);
            Premul result;
            if (inner) {
                // Inside the object only; the object shows through where the shadow is thin.
                const Premul shade = Scaled(tint, amount * d.a);
                // The object is scaled by 1 - amount × tint.a, which is source-over with the shade
                // on top.
                result = (knockout || hideObject) ? shade : Sum(shade, Scaled(d, 1.f - amount * tint.a));
            } else if (hideObject && !knockout) {
                // hideObject without knockout draws the shadow alone, unclipped by the object.
                result = Scaled(tint, amount);
            } else {
                // Behind the object: covered by it, or cut out where it stands (knockout).
                const Premul shade = Scaled(tint, amount * (1.f - d.a));
                result = knockout ? shade : Sum(shade, d);
            }
            o[x] = ToPixel(result);
        }
    }
    return out;
}

}  // namespace

QImage DropShadow(const QImage& src, const DropShadowParams& p)
{
    // A non-finite angle falls back to 0, along +x.
    const double angle = std::isfinite(p.angleRadians) ? p.angleRadians : 0.0;
    return Shadow(src, p.color, p.blurX, p.blurY, p.passes, p.strength,
        PixelOffset(std::cos(angle) * p.distance), PixelOffset(std::sin(angle) * p.distance),
        p.inner, p.knockout, p.hideObject);
}

QImage Glow(const QImage& src, const GlowParams& p)
{
    // A glow is a shadow with no offset, and it never hides the object.
    return Shadow(src, p.color, p.blurX, p.blurY, p.passes, p.strength, 0, 0, p.inner,
        p.knockout, false);
}

QImage Bevel(const QImage& input, const BevelParams& p)
{
    if (input.isNull())
        return {};
    const QImage src = Premultiplied(input);
    const BlurredAlpha blurred(src, p.blurX, p.blurY, p.passes);
    const double angle = std::isfinite(p.angleRadians) ? p.angleRadians : 0.0;
    const int dx = PixelOffset(std::cos(angle) * p.distance);
    const int dy = PixelOffset(std::sin(angle) * p.distance);
    const Premul highlight = FromColor(p.highlightColor);
    const Premul shadow = FromColor(p.shadowColor);
    const float k = SafeStrength(p.strength);
    QImage out(src.size(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < src.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(src.constScanLine(y));
        auto* o = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < src.width(); ++x) {
            const Premul d = FromPixel(in[x]);
            // Edges facing the light (the object continues away from it) take the highlight;
            // the opposite edges take the shadow.
            const float toward = blurred.at(x - dx, y - dy);
            const float away = blurred.at(x + dx, y + dy);
            // Where the shape continues away from the light, away exceeds toward and the pixel
            // takes the highlight. On the opposite side it takes the shadow. The difference is
            // scaled by strength and capped at 1.
            const float lit = std::clamp((away - toward) * k, 0.f, 1.f);
            const float dark = std::clamp((toward - away) * k, 0.f, 1.f);
            // At most one of lit and dark is nonzero, so the two colours are not summed at the
            // same pixel.
            const Premul edge = Sum(Scaled(highlight, lit), Scaled(shadow, dark));
            Premul result;
            // onTop lays the edge over the object everywhere. Inner clips the edge to the object's
            // alpha under source-over. Otherwise the edge sits behind the object. In every case,
            // knockout drops the object's own pixels.
            if (p.onTop)
                result = p.knockout ? edge : Sum(edge, Scaled(d, 1.f - edge.a));
            else if (p.inner)
                result = p.knockout ? Scaled(edge, d.a) : Sum(Scaled(edge, d.a), Scaled(d, 1.f - edge.a));
            else
                result = p.knockout ? Scaled(edge, 1.f - d.a) : Sum(d, Scaled(edge, 1.f - d.a));
            o[x] = ToPixel(result);
        }
    }
    return out;
}

}  // namespace flash::filters
