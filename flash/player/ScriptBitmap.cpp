/*
 * Pictures made by script are charged to a shared `BitmapMemory` budget at four bytes per pixel.
 * `create` and `fromImage` reserve the bytes before allocating. They hand the bytes back when
 * allocation fails or throws `bad_alloc`, and return null. A built picture records its charge in
 * `m_bytes` and gives it back in `dispose`, which the destructor also calls.
 */
#include "flash/player/ScriptBitmap.h"

#include <new>

namespace flash::player {

namespace {

// Four bytes per pixel in 64 bits: 100 × 50 gives 20000.
std::uint64_t BytesFor(std::int64_t width, std::int64_t height) { return std::uint64_t(width) * std::uint64_t(height) * 4u; }

bool Reserve(BitmapMemory* memory, std::uint64_t bytes)
{
    // A null budget means no limit, so the reservation always succeeds.
    if (!memory)
        return true;
    // Testing `bytes > limit` first keeps `limit - bytes` from wrapping below zero.
    if (bytes > memory->limit || memory->used > memory->limit - bytes)
        return false;
    memory->used += bytes;
    return true;
}

}  // namespace

bool ScriptBitmap::sizeAllowed(int swfVersion, std::int64_t width, std::int64_t height)
{
    if (width <= 0 || height <= 0)
        return false;
    if (swfVersion < 10)
        return width <= 2880 && height <= 2880;
    // From version 10, 4096 × 4096 = 16,777,216 pixels is refused, while 4095 × 4096 passes.
    return width <= 8191 && height <= 8191 && width * height <= 16'777'215;
}

ScriptBitmap::ScriptBitmap(std::shared_ptr<BitmapMemory> memory, QImage image, bool transparent)
    : m_memory(std::move(memory)), m_image(std::move(image)), m_transparent(transparent)
{
    // This matches the amount the factory reserved for an image of this size.
    m_bytes = BytesFor(m_image.width(), m_image.height());
}

ScriptBitmap::~ScriptBitmap() { dispose(); }

void ScriptBitmap::dispose()
{
    // `min` keeps `used` from wrapping below zero. Because `m_bytes` is then zero, a second
    // dispose gives back nothing.
    if (m_memory)
        m_memory->used -= std::min(m_memory->used, m_bytes);
    m_bytes = 0;
    m_image = QImage();
}

std::shared_ptr<ScriptBitmap> ScriptBitmap::create(const std::shared_ptr<BitmapMemory>& memory, int width, int height,
                                                   bool transparent, std::uint32_t argb)
{
    // This cap applies on its own, separately from `sizeAllowed`.
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384)
        return nullptr;
    const std::uint64_t bytes = BytesFor(width, height);
    if (!Reserve(memory.get(), bytes))
        return nullptr;
    QImage image;
    try {
        image = QImage(width, height, QImage::Format_ARGB32_Premultiplied);
    } catch (const std::bad_alloc&) {
        image = QImage();
    }
    if (image.isNull()) {
        if (memory)
            memory->used -= bytes;
        return nullptr;
    }
    // Premultiplied the way the player rounds: to the nearest step.
    const unsigned a = transparent ? argb >> 24 : 255u;
    // Rounds c·a/255 to the nearest integer: c = 128, a = 1 gives (256 + 255) / 510 = 1, where
    // truncation would give 0.
    const auto mul = [a](unsigned c) { return (c * a * 2 + 255) / 510; };
    const QRgb fill = qRgba(int(mul((argb >> 16) & 0xFF)), int(mul((argb >> 8) & 0xFF)), int(mul(argb & 0xFF)), int(a));
    image.fill(fill);
    return std::shared_ptr<ScriptBitmap>(new ScriptBitmap(memory, std::move(image), transparent));
}

std::shared_ptr<ScriptBitmap> ScriptBitmap::fromImage(const std::shared_ptr<BitmapMemory>& memory, const QImage& premultiplied,
                                                      bool transparent)
{
    if (premultiplied.isNull())
        return nullptr;
    const std::uint64_t bytes = BytesFor(premultiplied.width(), premultiplied.height());
    if (!Reserve(memory.get(), bytes))
        return nullptr;
    QImage copy;
    try {
        // `copy()` makes the picture's own pixels, since script writes change them in place.
        copy = premultiplied.format() == QImage::Format_ARGB32_Premultiplied ? premultiplied.copy()
                                                                              : premultiplied.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    } catch (const std::bad_alloc&) {
        copy = QImage();
    }
    if (copy.isNull()) {
        if (memory)
            memory->used -= bytes;
        return nullptr;
    }
    return std::shared_ptr<ScriptBitmap>(new ScriptBitmap(memory, std::move(copy), transparent));
}

}  // namespace flash::player
