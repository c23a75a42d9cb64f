#include "flash/render/filters/BlurKernel.h"
#include "flash/render/filters/Filters.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace flash::filters {

namespace detail {

namespace {

// The player limits blurs to 255 stage pixels; at a zoomed or supersampled scale the same blur
// is wider in device pixels. This bound only keeps the sums below 2^31.
constexpr double kMaxBlur = 4096.0;
constexpr int kMaxPasses = 15;

// A centred box `width` pixels wide: 2 * half + 1 whole pixels plus one partly weighted pixel
// on each side for the fraction, so the total weight is exactly `width` and nothing shifts.
// Weights are in 1/256ths. A float reciprocal divides the sums closely enough, and float
// rounding is monotonic, so premultiplied colour never comes out above alpha.
struct BoxKernel {
    bool active = false;
    int half = 0;
    int edge = 0;
    float inverse = 1.f;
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
    k.inverse = float(1.0 / double((2 * k.half + 1) * 256 + 2 * k.edge));
    return k;
}

inline uchar Scale(int sum, int edgeSum, const BoxKernel& k)
{
    return uchar(float(sum * 256 + edgeSum * k.edge) * k.inverse + 0.5f);
}

// One row: `line` holds the row's pixels with half + 1 transparent pixels on either side.
template <int C>
void BlurRow(const uchar* line, uchar* out, int n, const BoxKernel& k)
{
    const uchar* in = line + (k.half + 1) * C;  // pixel 0
    int sum[C] = {};
    for (int i = -k.half; i <= k.half; ++i)
        for (int c = 0; c < C; ++c)
            sum[c] += in[i * C + c];
    for (int x = 0; x < n; ++x) {
        const uchar* before = in + (x - k.half - 1) * C;
        const uchar* after = in + (x + k.half + 1) * C;
        const uchar* leaving = in + (x - k.half) * C;
        for (int c = 0; c < C; ++c) {
            out[x * C + c] = Scale(sum[c], before[c] + after[c], k);
            sum[c] += after[c] - leaving[c];
        }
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
    const size_t rowBytes = size_t(w) * C;
    std::vector<uchar> line(rowBytes + size_t(2 * (kx.half + 1)) * C, 0);
    // The vertical pass runs down all columns at once, row by row, so memory is read in order.
    std::vector<uchar> copy(ky.active ? rowBytes * size_t(h) : 0);
    std::vector<int> sums(ky.active ? rowBytes : 0);
    const std::vector<uchar> zeros(rowBytes, 0);
    for (int pass = 0; pass < passes; ++pass) {
        if (kx.active) {
            for (int y = 0; y < h; ++y) {
                uchar* row = bits + bpl * y;
                std::memcpy(line.data() + (kx.half + 1) * C, row, rowBytes);
                BlurRow<C>(line.data(), row, w, kx);
            }
        }
        if (ky.active) {
            for (int y = 0; y < h; ++y)
                std::memcpy(&copy[rowBytes * size_t(y)], bits + bpl * y, rowBytes);
            const auto source = [&](int y) {
                return (y < 0 || y >= h) ? zeros.data() : &copy[rowBytes * size_t(y)];
            };
            std::fill(sums.begin(), sums.end(), 0);
            for (int y = -ky.half; y <= ky.half; ++y) {
                const uchar* r = source(y);
                for (size_t i = 0; i < rowBytes; ++i)
                    sums[i] += r[i];
            }
            for (int y = 0; y < h; ++y) {
                const uchar* before = source(y - ky.half - 1);
                const uchar* after = source(y + ky.half + 1);
                const uchar* leaving = source(y - ky.half);
                uchar* out = bits + bpl * y;
                for (size_t i = 0; i < rowBytes; ++i) {
                    out[i] = Scale(sums[i], before[i] + after[i], ky);
                    sums[i] += after[i] - leaving[i];
                }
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
