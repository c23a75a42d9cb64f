/*
 * Keeps pictures that outlive one frame: recoloured and edge-padded copies of bitmaps, each in a
 * list ordered newest first and trimmed to a byte cap, plus a small pool of spare layer images
 * reused by size. bitmap() forwards to the lookup callback and charges its decoding to a
 * WorkBudget. recoloured() and padded() first look for a matching entry and move a hit to the
 * front. On a miss they pay for the copy from the budget, build it, push it to the front and trim
 * from the back, so the least recently used pictures go first.
 */
#include "flash/render/PaintCache.h"

#include <algorithm>

namespace flash::render {

namespace {

constexpr qint64 kMaxCacheBytes = 128 * 1024 * 1024;

// Drops the least recently used pictures beyond a total size (the newest always stays).
template <typename List>
void TrimTo(List& list, qint64 maxBytes)
{
    // Sums the whole list on every call; entries sit newest first, so popping the back drops the
    // least recently used.
    qint64 total = 0;
    for (const auto& e : list)
        total += e.image.sizeInBytes();
    // size() > 1 keeps the front entry even when it alone is over the cap, so a single 200 MiB
    // picture stays.
    while (total > maxBytes && list.size() > 1) {
        total -= list.back().image.sizeInBytes();
        list.pop_back();
    }
}

}  // namespace

PaintCache::Bitmap PaintCache::bitmap(std::uint16_t id, WorkBudget* budget, const void* library) const
{
    // Without a lookup callback, every bitmap comes back with a null image and an empty size.
    if (!m_lookup)
        return {};
    std::uint64_t decoded = 0;
    // With no budget, decoding is always allowed; otherwise it is allowed only while the Decoding
    // share has something left.
    const bool mayDecode = !budget || budget->left(WorkBudget::Decoding) > 0;
    Bitmap b = m_lookup(library, id, mayDecode, &decoded);
    // mayDecode is false only when a budget exists, so budget is non-null here; a picture missing
    // because decoding was refused is recorded as a cut.
    if (!mayDecode && b.image.isNull())
        budget->cut(WorkBudget::BitmapDecode);
    // Decoded pixels are charged after the decode. When the charge fails, all that is left of the
    // Decoding share is spent, so later calls in this frame see mayDecode false.
    if (budget && decoded > 0 && !budget->spend(decoded * WorkBudget::kPerDecodedPixel, WorkBudget::Decoding)) {
        // One decode may run over; none follows in this frame.
        budget->spend(budget->left(WorkBudget::Decoding), WorkBudget::Decoding);
    }
    return b;
}

QImage ApplyColorTransform(const QImage& src, const swf::ColorTransform& cx)
{
    // Premultiplied ARGB32 makes each pixel one QRgb word that the loop rewrites in place; an
    // identity transform returns just this converted copy.
    QImage out = src.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (cx.isIdentity())
        return out;
    // QImage shares data implicitly, and converting to the same format may share src's pixels;
    // detach makes the writes land only in out.
    out.detach();
    for (int y = 0; y < out.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const QRgb p = row[x];
            const int a = qAlpha(p);
            swf::Rgba c;
            // A fully transparent pixel has no colour to recover, so it enters the transform as
            // transparent black.
            if (a == 0) {
                c = swf::Rgba{0, 0, 0, 0};
            } else {
                // Undoes premultiplication: stored red 64 at alpha 128 gives 64*255/128 = 127; min
                // keeps a channel stored above its alpha at 255.
                c = swf::Rgba{std::uint8_t(std::min(255, qRed(p) * 255 / a)), std::uint8_t(std::min(255, qGreen(p) * 255 / a)),
                              std::uint8_t(std::min(255, qBlue(p) * 255 / a)), std::uint8_t(a)};
            }
            const swf::Rgba o = cx.apply(c);
            // The transformed straight colour is premultiplied again so the picture stays
            // premultiplied on the way out.
            row[x] = qPremultiply(qRgba(o.r, o.g, o.b, o.a));
        }
    }
    return out;
}

QImage PaintCache::recoloured(std::uint16_t id, const QImage& source, const swf::ColorTransform& cx, WorkBudget* budget)
{
    // Linear search. A hit needs the same id, the same source pixels (QImage::cacheKey changes
    // when the pixels change) and an equal transform; splice moves the node to the front without
    // copying its image.
    for (auto it = m_recoloured.begin(); it != m_recoloured.end(); ++it) {
        if (it->id == id && it->cacheKey == source.cacheKey() && it->cx == cx) {
            m_recoloured.splice(m_recoloured.begin(), m_recoloured, it);
            return it->image;
        }
    }
    // The copy costs every source pixel at kPerCopiedPixel. When that fails, a null image is
    // returned and nothing is stored, so a later frame tries again.
    const std::uint64_t pixels = std::uint64_t(source.width()) * std::uint64_t(source.height());
    if (budget && !budget->spend(pixels * WorkBudget::kPerCopiedPixel)) {
        budget->cut(WorkBudget::BitmapCopy);
        return {};
    }
    // TrimTo never removes the front entry, so front() is the copy just made.
    m_recoloured.push_front(Entry{id, source.cacheKey(), cx, ApplyColorTransform(source, cx)});
    TrimTo(m_recoloured, kMaxCacheBytes);
    return m_recoloured.front().image;
}

QImage PaintCache::padded(const QImage& src, int l, int t, int r, int b, WorkBudget* budget)
{
    // Only an entry for the same picture with exactly the same margins is returned; the caller
    // offsets the brush by the left and top margins it asked for.
    for (auto it = m_padded.begin(); it != m_padded.end(); ++it) {
        if (it->cacheKey == src.cacheKey() && it->l >= l && it->t >= t && it->r >= r && it->b >= b) {
            // A larger margin serves as well, but the caller's offsets must match: only
            // reuse exact margins.
            if (it->l == l && it->t == t && it->r == r && it->b == b) {
                m_padded.splice(m_padded.begin(), m_padded, it);
                return it->image;
            }
        }
    }
    const QImage in = src.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int w = in.width(), h = in.height();
    // For example, 4000x4000 with no margins is exactly 16,000,000 pixels and is still copied.
    // Bigger pads and empty pictures return the unpadded picture, which the caller recognises by
    // its unchanged size.
    if (qint64(w + l + r) * (h + t + b) > 16'000'000 || w == 0 || h == 0)
        return in;  // too big to copy: the picture tiles beyond its edges instead
    // A refused charge also returns the unpadded picture, and no cut is recorded.
    if (budget && !budget->spend(std::uint64_t(w + l + r) * std::uint64_t(h + t + b) * WorkBudget::kPerCopiedPixel))
        return in;
    QImage out(w + l + r, h + t + b, QImage::Format_ARGB32_Premultiplied);
    // A failed allocation gives a null image; the unpadded picture is returned instead.
    if (out.isNull())
        return in;
    for (int y = 0; y < out.height(); ++y) {
        // Rows above the picture read row 0 and rows below read row h-1; columns repeat srow[0] to
        // the left and srow[w-1] to the right, so each corner gets its corner pixel. With t = 2,
        // output rows 0, 1 and 2 all read source row 0.
        const auto* srow = reinterpret_cast<const QRgb*>(in.constScanLine(std::clamp(y - t, 0, h - 1)));
        auto* drow = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < l; ++x)
            drow[x] = srow[0];
        std::copy(srow, srow + w, drow + l);
        for (int x = l + w; x < out.width(); ++x)
            drow[x] = srow[w - 1];
    }
    m_padded.push_front(Padded{src.cacheKey(), l, t, r, b, out});
    TrimTo(m_padded, kMaxCacheBytes);
    return out;
}

// The first pooled image of exactly this size is removed from the pool and returned. Pooled images
// keep their old pixels, so both paths hand out a fully transparent picture.
QImage PaintCache::takeLayer(QSize size)
{
    for (std::size_t i = 0; i < m_layers.size(); ++i) {
        if (m_layers[i].size() == size) {
            QImage img = std::move(m_layers[i]);
            m_layers.erase(m_layers.begin() + long(i));
            img.fill(Qt::transparent);
            return img;
        }
    }
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    return img;
}

void PaintCache::giveLayer(QImage image)
{
    // Counts the pooled bytes together with the new image. The pool takes it only while it holds
    // fewer than 8 images and stays within the cap; otherwise the image is let go when the
    // parameter goes out of scope.
    qint64 total = image.sizeInBytes();
    for (const QImage& l : m_layers)
        total += l.sizeInBytes();
    if (m_layers.size() < 8 && total <= kMaxCacheBytes)
        m_layers.push_back(std::move(image));
}

}  // namespace flash::render
