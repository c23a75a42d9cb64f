#pragma once

#include <QImage>
#include <QList>
#include <array>
#include <cstdint>
#include <vector>

namespace offline {

// One palette for a whole movie: a histogram of every picture's colours (five bits a channel),
// cut by median into at most 256 colours, then each picture mapped to its nearest colours.
class Palette {
public:
    Palette();
    void add(const QImage& picture);  // ARGB32 premultiplied or RGB32, opaque
    void build(int colours = 256);
    QImage map(const QImage& picture);  // Indexed8 with the palette as its colour table
    const QList<QRgb>& colours() const { return m_colours; }

private:
    std::vector<std::uint32_t> m_histogram;  // 32768 bins
    QList<QRgb> m_colours;
    std::vector<std::int16_t> m_lookup;      // bin -> palette index, -1 until first asked
};

}  // namespace offline
