#pragma once

#include "flash/render/FilterCache.h"
#include "flash/render/GlyphCache.h"
#include "flash/render/WorkBudget.h"
#include "flash/swf/Records.h"

#include <QImage>
#include <functional>
#include <list>

namespace flash::render {

// Pictures that outlive one frame: recoloured bitmaps per (bitmap, colour transform), and
// spare layer images. Owned by whoever renders repeatedly; used on one thread.
class PaintCache {
public:
    // A bitmap's picture and the bitmap's own size in pixels (the picture may be kept smaller).
    struct Bitmap {
        QImage image;
        QSize size;
    };
    // Finds a bitmap of a library (a shape's bitmapLibrary, null for the default one); decodes it
    // only when mayDecode, and reports the pixels it decoded.
    using BitmapLookup = std::function<Bitmap(const void* library, std::uint16_t id, bool mayDecode, std::uint64_t* decodedPixels)>;
    explicit PaintCache(BitmapLookup lookup = {}) : m_lookup(std::move(lookup)) {}

    // Decoding is paid from `budget`: once it is spent, only pictures decoded before are drawn.
    Bitmap bitmap(std::uint16_t id, WorkBudget* budget = nullptr, const void* library = nullptr) const;
    // The bitmap with the transform applied to every pixel (premultiplied in and out). A copy
    // not made yet is paid from `budget`; null when it does not fit.
    QImage recoloured(std::uint16_t id, const QImage& source, const swf::ColorTransform& cx, WorkBudget* budget = nullptr);

    // The picture with its edge pixels repeated outwards by the given margins (a copy not made
    // yet is paid from `budget`; the picture as it is when that does not fit).
    QImage padded(const QImage& source, int left, int top, int right, int bottom, WorkBudget* budget = nullptr);

    QImage takeLayer(QSize size);
    void giveLayer(QImage image);

    // Finished pictures of bitmap-cached clips.
    FilterCache& clipPictures() { return m_clipPictures; }
    // Hinted outlines of glyphs drawn with advanced anti-aliasing.
    GlyphCache& glyphs() { return m_glyphs; }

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
    FilterCache m_clipPictures;
    GlyphCache m_glyphs;
};

QImage ApplyColorTransform(const QImage& premultiplied, const swf::ColorTransform& cx);

}  // namespace flash::render
