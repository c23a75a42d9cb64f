#include "flash/render/filters/BlurKernel.h"
#include "flash/render/filters/Filters.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace flash::filters {

namespace detail {

namespace {

constexpr double kMaxBlur = 255.0;
constexpr int kMaxPasses = 15;

// A centred box `width` pixels wide: 2 * half + 1 whole pixels plus one partly weighted pixel
// on each side for the fraction, so the total weight is exactly `width` and nothing shifts.
// Weights are in 1/256ths; division by the total is a multiplication by its reciprocal.
struct BoxKernel {
    bool active = false;
    int half = 0;
    int edge = 0;
    quint64 total = 256;
    quint64 inverse = 0;
};

BoxKernel MakeKernel(double width)
{
    BoxKernel k;
    if (!(width > 1.0))  // also false for NaN
        return k;
    width = std::min(width, kMaxBlur);
    k.half = int((width - 1.0) / 2.0);
    const double frac = (width - (2 * k.half + 1)) / 2.0;
    k.edge = int(std::lround(frac * 256.0));
    if (k.half == 0 && k.edge == 0)
        return k;
    k.active = true;
    k.total = quint64(2 * k.half + 1) * 256 + quint64(2 * k.edge);
    k.inverse = ((quint64(1) << 32) + k.total - 1) / k.total;
    return k;
}

template <int C>
void BlurLine(const uchar* in, uchar* out, int n, qsizetype outStep, const BoxKernel& k)
{
    int sum[C] = {};
    for (int i = 0; i <= std::min(k.half, n - 1); ++i)
        for (int c = 0; c < C; ++c)
            sum[c] += in[i * C + c];
    const quint64 round = k.total / 2;
    for (int x = 0; x < n; ++x) {
        const int before = x - k.half - 1;
        const int after = x + k.half + 1;
        for (int c = 0; c < C; ++c) {
            int e = 0;
            if (before >= 0)
                e += in[before * C + c];
            if (after < n)
                e += in[after * C + c];
            const quint64 value = quint64(sum[c]) * 256 + quint64(e) * quint64(k.edge);
            out[x * outStep + c] = uchar(((value + round) * k.inverse) >> 32);
        }
        if (after < n)
            for (int c = 0; c < C; ++c)
                sum[c] += in[after * C + c];
        if (x - k.half >= 0)
            for (int c = 0; c < C; ++c)
                sum[c] -= in[(x - k.half) * C + c];
    }
}

template <int C>
void BlurPlaneT(uchar* bits, int w, int h, qsizetype bpl, double blurX, double blurY, int passes)
{
    const BoxKernel kx = MakeKernel(blurX);
    const BoxKernel ky = MakeKernel(blurY);
    passes = std::clamp(passes, 0, kMaxPasses);
    if (w <= 0 || h <= 0 || (!kx.active && !ky.active))
        return;
    std::vector<uchar> line(size_t(std::max(w, h)) * C);
    for (int pass = 0; pass < passes; ++pass) {
        if (kx.active) {
            for (int y = 0; y < h; ++y) {
                uchar* row = bits + bpl * y;
                std::memcpy(line.data(), row, size_t(w) * C);
                BlurLine<C>(line.data(), row, w, C, kx);
            }
        }
        if (ky.active) {
            for (int x = 0; x < w; ++x) {
                uchar* column = bits + qsizetype(x) * C;
                for (int y = 0; y < h; ++y)
                    std::memcpy(&line[size_t(y) * C], column + bpl * y, C);
                BlurLine<C>(line.data(), column, h, bpl, ky);
            }
        }
    }
}

}  // namespace

void BlurPlane(uchar* bits, int width, int height, qsizetype bytesPerLine, int bytesPerPixel,
    double blurX, double blurY, int passes)
{
    if (bytesPerPixel == 4)
        BlurPlaneT<4>(bits, width, height, bytesPerLine, blurX, blurY, passes);
    else if (bytesPerPixel == 1)
        BlurPlaneT<1>(bits, width, height, bytesPerLine, blurX, blurY, passes);
}

}  // namespace detail

void BoxBlur(QImage& img, double blurX, double blurY, int passes)
{
    if (img.isNull())
        return;
    if (img.format() != QImage::Format_ARGB32_Premultiplied)
        img.convertTo(QImage::Format_ARGB32_Premultiplied);
    // Each channel of a premultiplied pixel blurs alone; averaging keeps colour <= alpha.
    detail::BlurPlane(img.bits(), img.width(), img.height(), img.bytesPerLine(), 4, blurX, blurY,
        passes);
}

}  // namespace flash::filters
