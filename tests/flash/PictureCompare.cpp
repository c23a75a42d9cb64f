/*
 * Scores how closely a rendered image matches a reference image. Both images are composited over
 * white at the reference's size, box-blurred and compared pixel by pixel: a pixel is good when its
 * largest channel difference is 16 or less. The reference's most frequent colour is taken as
 * background. The same good-pixel share is then computed over the remaining ink pixels only, so
 * thin strokes still count when they cover little of the image.
 */
#include "tests/flash/PictureCompare.h"

#include <QPainter>
#include <algorithm>
#include <map>
#include <vector>

namespace tessaly::test {

namespace {

// Over white, blurred; 3 ints per pixel.
std::vector<int> Prepare(const QImage& src, QSize size)
{
    // The canvas has the target size and the source is drawn at the origin, so a larger source is
    // cropped and a smaller one leaves white margins.
    QImage img(size, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        QPainter p(&img);
        p.drawImage(0, 0, src);
    }
    const int w = size.width(), h = size.height();
    std::vector<int> out(std::size_t(w) * h * 3);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            int sum[3] = {0, 0, 0};
            for (int dy = -1; dy <= 1; ++dy) {
                // Clamping the row and column replicates edge pixels, so at x = 0 the left
                // neighbour is the pixel itself.
                const auto* row = reinterpret_cast<const QRgb*>(img.constScanLine(std::clamp(y + dy, 0, h - 1)));
                for (int dx = -1; dx <= 1; ++dx) {
                    const QRgb p = row[std::clamp(x + dx, 0, w - 1)];
                    sum[0] += qRed(p);
                    sum[1] += qGreen(p);
                    sum[2] += qBlue(p);
                }
            }
            // Adding 4 before dividing by 9 rounds to nearest: a sum of 13 gives 1 and a sum of 14
            // gives 2.
            for (int c = 0; c < 3; ++c)
                out[(std::size_t(y) * w + x) * 3 + c] = (sum[c] + 4) / 9;
        }
    }
    return out;
}

}  // namespace

PictureMatch ComparePictures(const QImage& rendered, const QImage& reference)
{
    const QSize size = reference.size();
    const std::vector<int> a = Prepare(rendered, size), b = Prepare(reference, size);
    const std::size_t n = std::size_t(size.width()) * size.height();
    // An empty reference returns both shares as zero, which never passes.
    if (n == 0)
        return {};
    // The reference's most common colour, to tell ink from background.
    std::map<std::uint32_t, std::size_t> counts;
    // The colour count uses the unblurred composite, but the ink test below compares against the
    // blurred reference values.
    const QImage refWhite = [&] {
        QImage img(size, QImage::Format_RGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        p.drawImage(0, 0, reference);
        return img;
    }();
    for (int y = 0; y < size.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(refWhite.constScanLine(y));
        for (int x = 0; x < size.width(); ++x)
            ++counts[row[x] & 0xffffff];
    }
    // std::map visits keys in ascending order and the strict comparison keeps the first maximum,
    // so a tie goes to the lowest RGB value.
    std::uint32_t common = 0;
    std::size_t best = 0;
    for (const auto& [c, k] : counts)
        if (k > best) {
            best = k;
            common = c;
        }
    const int cr = int((common >> 16) & 0xff), cg = int((common >> 8) & 0xff), cb = int(common & 0xff);
    std::size_t good = 0, ink = 0, goodInk = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const int* pa = &a[i * 3];
        const int* pb = &b[i * 3];
        const int d = std::max({std::abs(pa[0] - pb[0]), std::abs(pa[1] - pb[1]), std::abs(pa[2] - pb[2])});
        const bool ok = d <= 16;
        good += ok;
        const int di = std::max({std::abs(pb[0] - cr), std::abs(pb[1] - cg), std::abs(pb[2] - cb)});
        if (di > 16) {
            ++ink;
            goodInk += ok;
        }
    }
    PictureMatch m;
    m.match = double(good) / double(n);
    // A reference with no ink pixels counts as a full ink match.
    m.ink = ink ? double(goodInk) / double(ink) : 1.0;
    return m;
}

}  // namespace tessaly::test
