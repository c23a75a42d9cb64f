/*
 * Apply a colour matrix to each pixel in place: unpremultiply, multiply by the matrix, clamp, then
 * premultiply again. A one-pixel cache skips the work for runs of equal pixels.
 */
#include "flash/render/filters/Filters.h"

#include <algorithm>
#include <cmath>

namespace flash::filters {

void ApplyColorMatrix(QImage& img, const float m[20])
{
    if (img.isNull() || !m)
        return;
    if (img.format() != QImage::Format_ARGB32_Premultiplied)
        img.convertTo(QImage::Format_ARGB32_Premultiplied);
    float k[20];
    // Non-finite entries count as zero, so a NaN or infinity in the matrix cannot spread into
    // every channel.
    for (int i = 0; i < 20; ++i)
        k[i] = std::isfinite(m[i]) ? m[i] : 0.f;
    const auto to8 = [](float v) { return int(std::lround(std::clamp(v, 0.f, 255.f))); };
    // Neighbouring pixels are often equal: remember the last one.
    QRgb lastIn = 0;
    QRgb lastOut = 0;
    bool haveLast = false;
    for (int y = 0; y < img.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const QRgb p = line[x];
            // The output depends only on the raw input pixel and the matrix, so repeating the last
            // result is exact.
            if (haveLast && p == lastIn) {
                line[x] = lastOut;
                continue;
            }
            // The matrix works on straight colour.
            const int a = qAlpha(p);
            float r = 0, g = 0, b = 0;
            if (a > 0) {
                // A transparent pixel keeps zero colour. The min bounds colour that exceeds alpha:
                // red 200 at alpha 100 would otherwise give 510.
                r = std::min(255.f, qRed(p) * 255.f / a);
                g = std::min(255.f, qGreen(p) * 255.f / a);
                b = std::min(255.f, qBlue(p) * 255.f / a);
            }
            const float fa = float(a);
            const int nr = to8(k[0] * r + k[1] * g + k[2] * b + k[3] * fa + k[4]);
            const int ng = to8(k[5] * r + k[6] * g + k[7] * b + k[8] * fa + k[9]);
            const int nb = to8(k[10] * r + k[11] * g + k[12] * b + k[13] * fa + k[14]);
            const int na = to8(k[15] * r + k[16] * g + k[17] * b + k[18] * fa + k[19]);
            // Premultiply with rounding: red 255 at alpha 128 gives (32640 + 127) / 255 = 128.
            const QRgb out = qRgba((nr * na + 127) / 255, (ng * na + 127) / 255, (nb * na + 127) / 255, na);
            lastIn = p;
            lastOut = out;
            haveLast = true;
            line[x] = out;
        }
    }
}

}  // namespace flash::filters
