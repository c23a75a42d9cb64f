// The blend modes QPainter has no composition mode for, on premultiplied pixels, following the
// separable blend formula: result = src * (1 - ab) + dst * (1 - as) + as * ab * B(Cb, Cs).
#include "flash/render/filters/Filters.h"

#include <algorithm>

namespace flash::filters {

namespace {

template <typename Blend>
void BlendInto(QImage& dst, const QImage& source, QPoint at, Blend blend)
{
    if (dst.isNull() || source.isNull())
        return;
    if (dst.format() != QImage::Format_ARGB32_Premultiplied)
        dst.convertTo(QImage::Format_ARGB32_Premultiplied);
    const QImage src = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QRect area = QRect(at, src.size()).intersected(dst.rect());
    for (int y = area.top(); y <= area.bottom(); ++y) {
        auto* d = reinterpret_cast<QRgb*>(dst.scanLine(y));
        const auto* s = reinterpret_cast<const QRgb*>(src.constScanLine(y - at.y()));
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb sp = s[x - at.x()];
            if (qAlpha(sp) == 0)
                continue;
            d[x] = blend(sp, d[x]);
        }
    }
}

inline int Div255(int v)
{
    return (v + 127) / 255;
}

}  // namespace

void BlendSubtract(QImage& dst, const QImage& src, QPoint at)
{
    BlendInto(dst, src, at, [](QRgb s, QRgb b) {
        const int as = qAlpha(s), ab = qAlpha(b);
        const int ao = as + ab - Div255(as * ab);
        // as * ab * max(0, Cb - Cs) in premultiplied terms is max(0, as * cb - ab * cs).
        const auto channel = [&](int cs, int cb) {
            const int v = cs * (255 - ab) + cb * (255 - as) + std::max(0, as * cb - ab * cs);
            return std::min(Div255(v), ao);
        };
        return qRgba(channel(qRed(s), qRed(b)), channel(qGreen(s), qGreen(b)),
            channel(qBlue(s), qBlue(b)), ao);
    });
}

void BlendInvert(QImage& dst, const QImage& src, QPoint at)
{
    BlendInto(dst, src, at, [](QRgb s, QRgb b) {
        const int as = qAlpha(s), ab = qAlpha(b);
        // B = 1 - Cb: as * ab * (1 - Cb) is as * (ab - cb). The background keeps its alpha.
        const auto channel = [&](int cb) { return std::min(Div255(cb * (255 - as) + as * std::max(0, ab - cb)), ab); };
        return qRgba(channel(qRed(b)), channel(qGreen(b)), channel(qBlue(b)), ab);
    });
}

}  // namespace flash::filters
