#pragma once

#include "flash/swf/Records.h"

#include <QImage>
#include <functional>
#include <list>

namespace flash::render {

// Pictures that outlive one frame: recoloured bitmaps per (bitmap, colour transform), and
// spare layer images. Owned by whoever renders repeatedly; used on one thread.
class PaintCache {
public:
    using BitmapLookup = std::function<QImage(std::uint16_t)>;
    explicit PaintCache(BitmapLookup lookup = {}) : m_lookup(std::move(lookup)) {}

    QImage bitmap(std::uint16_t id) const { return m_lookup ? m_lookup(id) : QImage(); }
    // The bitmap with the transform applied to every pixel (premultiplied in and out).
    QImage recoloured(std::uint16_t id, const QImage& source, const swf::ColorTransform& cx);

    // The picture with its edge pixels repeated outwards by the given margins.
    QImage padded(const QImage& source, int left, int top, int right, int bottom);

    QImage takeLayer(QSize size);
    void giveLayer(QImage image);

private:
    struct Entry {
        std::uint16_t id;
        qint64 cacheKey;
        swf::ColorTransform cx;
        QImage image;
    };
    BitmapLookup m_lookup;
    std::list<Entry> m_recoloured;
    struct Padded {
        qint64 cacheKey;
        int l, t, r, b;
        QImage image;
    };
    std::list<Padded> m_padded;
    std::vector<QImage> m_layers;
};

QImage ApplyColorTransform(const QImage& premultiplied, const swf::ColorTransform& cx);

}  // namespace flash::render
