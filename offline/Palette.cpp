/*
 * Reduces a movie's pictures to one shared palette. add() counts every pixel into a 32768-bin
 * histogram of 5-bit channels. build() splits that histogram by median cut and averages each box
 * into one colour. map() turns a picture into Indexed8 with that palette, building one first if
 * there is none. It caches each bin's nearest colour in m_lookup, which build() resets.
 */
#include "offline/Palette.h"

#include <algorithm>

namespace offline {

namespace {

// Packs the top five bits of red, green and blue into 15 bits: (255, 128, 0) gives 31<<10 | 16<<5
// | 0 = 32256.
inline int Bin(QRgb c)
{
    return (qRed(c) >> 3) << 10 | (qGreen(c) >> 3) << 5 | (qBlue(c) >> 3);
}

struct Box {
    std::vector<int> bins;  // non-empty histogram bins
    std::uint64_t weight = 0;
};

}  // namespace

Palette::Palette() : m_histogram(32768, 0) {}

void Palette::add(const QImage& picture)
{
    for (int y = 0; y < picture.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        for (int x = 0; x < picture.width(); ++x) {
            std::uint32_t& h = m_histogram[std::size_t(Bin(row[x]))];
            // Counts stop at the 32-bit maximum instead of wrapping to zero.
            if (h < 0xFFFFFFFFu)
                ++h;
        }
    }
}

void Palette::build(int colours)
{
    std::vector<Box> boxes(1);
    for (int b = 0; b < 32768; ++b) {
        if (m_histogram[std::size_t(b)]) {
            boxes[0].bins.push_back(b);
            boxes[0].weight += m_histogram[std::size_t(b)];
        }
    }
    // With no pixels added, a placeholder bin 0 keeps the box non-empty, so build() still yields
    // one colour.
    if (boxes[0].bins.empty())
        boxes[0].bins.push_back(0);
    auto channel = [](int bin, int c) { return (bin >> (10 - 5 * c)) & 31; };
    // Split the box with the widest channel range (weighted by its pixels) at its median.
    while (int(boxes.size()) < colours) {
        int best = -1;
        int bestChannel = 0;
        std::uint64_t bestScore = 0;
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            // A one-bin box cannot be split; when every box is like that, best stays -1 and the
            // loop ends with fewer colours than asked.
            if (boxes[i].bins.size() < 2)
                continue;
            for (int c = 0; c < 3; ++c) {
                int lo = 31, hi = 0;
                for (int b : boxes[i].bins) {
                    lo = std::min(lo, channel(b, c));
                    hi = std::max(hi, channel(b, c));
                }
                // The score is range times weight plus one, so a box whose bins hold no pixels can
                // still win; the >= lets later boxes and channels win ties.
                const std::uint64_t score = std::uint64_t(hi - lo) * (boxes[i].weight + 1);
                if (hi > lo && score >= bestScore) {
                    bestScore = score;
                    best = int(i);
                    bestChannel = c;
                }
            }
        }
        if (best < 0)
            break;
        Box& box = boxes[std::size_t(best)];
        std::sort(box.bins.begin(), box.bins.end(), [&](int a, int b) { return channel(a, bestChannel) < channel(b, bestChannel); });
        std::uint64_t half = 0;
        std::size_t cut = 0;
        // Takes sorted bins until they hold at least half the weight: weights 5,1,1,3 stop after
        // the first bin (5 of 10), leaving one bin and three bins.
        while (cut + 1 < box.bins.size() && half * 2 < box.weight)
            half += m_histogram[std::size_t(box.bins[cut++])];
        cut = std::clamp<std::size_t>(cut, 1, box.bins.size() - 1);
        Box other;
        other.bins.assign(box.bins.begin() + std::ptrdiff_t(cut), box.bins.end());
        box.bins.resize(cut);
        box.weight = 0;
        for (int b : box.bins)
            box.weight += m_histogram[std::size_t(b)];
        for (int b : other.bins)
            other.weight += m_histogram[std::size_t(b)];
        boxes.push_back(std::move(other));
    }
    m_colours.clear();
    for (const Box& box : boxes) {
        double r = 0, g = 0, b = 0, w = 0;
        for (int bin : box.bins) {
            // Each bin stands for its cell's centre (channel*8+4, so 31 gives 252), weighted by
            // its count; the tiny addend keeps w above zero for the placeholder bin.
            const double n = double(m_histogram[std::size_t(bin)]) + 1e-9;
            r += n * (channel(bin, 0) * 8 + 4);
            g += n * (channel(bin, 1) * 8 + 4);
            b += n * (channel(bin, 2) * 8 + 4);
            w += n;
        }
        m_colours << qRgb(std::clamp(int(r / w + 0.5), 0, 255), std::clamp(int(g / w + 0.5), 0, 255), std::clamp(int(b / w + 0.5), 0, 255));
    }
    // A new palette makes every cached answer stale.
    m_lookup.assign(32768, -1);
}

QImage Palette::map(const QImage& picture)
{
    if (m_colours.isEmpty())
        build();
    QImage out(picture.size(), QImage::Format_Indexed8);
    out.setColorTable(m_colours);
    for (int y = 0; y < picture.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        uchar* dst = out.scanLine(y);
        for (int x = 0; x < picture.width(); ++x) {
            const int bin = Bin(row[x]);
            std::int16_t& idx = m_lookup[std::size_t(bin)];
            // Nearest colour by weighted squared distance (green 4, blue 3, red 2), found once per
            // bin and reused for later pixels and pictures.
            if (idx < 0) {
                const int r = (bin >> 10) * 8 + 4, g = ((bin >> 5) & 31) * 8 + 4, b = (bin & 31) * 8 + 4;
                int best = 0, bestD = 1 << 30;
                for (int i = 0; i < m_colours.size(); ++i) {
                    const int dr = qRed(m_colours[i]) - r, dg = qGreen(m_colours[i]) - g, db = qBlue(m_colours[i]) - b;
                    const int dist = 2 * dr * dr + 4 * dg * dg + 3 * db * db;
                    if (dist < bestD) {
                        bestD = dist;
                        best = i;
                    }
                }
                idx = std::int16_t(best);
            }
            dst[x] = uchar(idx);
        }
    }
    return out;
}

}  // namespace offline
