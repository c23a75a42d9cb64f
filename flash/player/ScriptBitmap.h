#pragma once

#include <QImage>
#include <cstdint>
#include <memory>

namespace flash::player {

// What all the script-made pictures of one movie may hold at once. Unlike decoded bitmaps,
// which can be dropped and decoded again, a script's pictures cannot be evicted: a picture
// that does not fit is refused.
struct BitmapMemory {
    std::uint64_t used = 0;
    std::uint64_t limit = 0;
};

// A picture made by script (BitmapData): premultiplied ARGB32 pixels that scripts change in
// place. Display objects, fills and draw() read `image` when they draw, so a change shows on
// the next frame without anything being rebuilt.
class ScriptBitmap {
public:
    // The player's limits on the size of one picture: up to 2880 pixels a side before SWF 10;
    // from SWF 10 up to 8191 a side and 16,777,215 pixels in all.
    static bool sizeAllowed(int swfVersion, std::int64_t width, std::int64_t height);

    // A picture filled with `argb` (straight colour, alpha ignored for opaque pictures). Null
    // when the size is not allowed or the memory budget would be exceeded.
    static std::shared_ptr<ScriptBitmap> create(const std::shared_ptr<BitmapMemory>& memory, int width, int height,
                                                bool transparent, std::uint32_t argb);
    // A picture holding a copy of `premultiplied` (any size, charged to the budget); null when
    // it does not fit.
    static std::shared_ptr<ScriptBitmap> fromImage(const std::shared_ptr<BitmapMemory>& memory, const QImage& premultiplied,
                                                   bool transparent);
    ~ScriptBitmap();
    ScriptBitmap(const ScriptBitmap&) = delete;
    ScriptBitmap& operator=(const ScriptBitmap&) = delete;

    int width() const { return m_image.width(); }
    int height() const { return m_image.height(); }
    bool transparent() const { return m_transparent; }
    bool disposed() const { return m_image.isNull(); }
    // Frees the pixels; the picture then draws as nothing.
    void dispose();

    // The pixels: Format_ARGB32_Premultiplied, alpha 255 throughout for opaque pictures.
    const QImage& image() const { return m_image; }
    QImage& pixels() { return m_image; }
    QRgb* row(int y) { return reinterpret_cast<QRgb*>(m_image.scanLine(y)); }
    const QRgb* row(int y) const { return reinterpret_cast<const QRgb*>(m_image.constScanLine(y)); }

private:
    ScriptBitmap(std::shared_ptr<BitmapMemory> memory, QImage image, bool transparent);

    std::shared_ptr<BitmapMemory> m_memory;
    QImage m_image;
    bool m_transparent;
    std::uint64_t m_bytes = 0;
};

}  // namespace flash::player
