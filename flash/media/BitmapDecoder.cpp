#include "flash/media/BitmapDecoder.h"

#include <QBuffer>
#include <QImageReader>

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace flash::media {

namespace {

// Deflate cannot expand data by more than about 1032:1; a declared size beyond that is a lie.
constexpr qsizetype kMaxInflateRatio = 1100;

// Even a one-colour JPEG spends at least a bit on each 8x8 block of its first component, so a
// stream of n bytes cannot hold more than 512 * n pixels. The slack keeps tiny images clear of it.
constexpr qint64 kMaxJpegPixelsPerByte = 1024;
constexpr qint64 kJpegPixelSlack = 1 << 16;

enum class ImageKind { Jpeg, Png, Gif, Unknown };

ImageKind DetectKind(const QByteArray& data)
{
    const auto* b = reinterpret_cast<const uchar*>(data.constData());
    const qsizetype n = data.size();
    if (n >= 2 && b[0] == 0xFF && (b[1] == 0xD8 || b[1] == 0xD9))
        return ImageKind::Jpeg;
    static const uchar png[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (n >= 8 && std::memcmp(b, png, 8) == 0)
        return ImageKind::Png;
    if (n >= 6 && std::memcmp(b, "GIF89a", 6) == 0)
        return ImageKind::Gif;
    // Some encoders wrote the older GIF signature; the reader handles both the same way.
    if (n >= 6 && std::memcmp(b, "GIF87a", 6) == 0)
        return ImageKind::Gif;
    return ImageKind::Unknown;
}

// Rebuilds a JPEG stream as one clean image: a single SOI, then every header segment in order
// without the EOI/SOI pairs that the movie format leaves between its tables and image data
// (and the erroneous FF D9 FF D8 header of old files), then the scans as they stand.
QByteArray NormalizeJpeg(const QByteArray& in)
{
    const auto* b = reinterpret_cast<const uchar*>(in.constData());
    const qsizetype n = in.size();
    QByteArray out;
    out.reserve(n + 4);
    out.append("\xFF\xD8", 2);
    qsizetype p = 0;
    while (p + 1 < n) {
        if (b[p] != 0xFF)
            return {};
        const uchar m = b[p + 1];
        if (m == 0xFF) {  // fill byte before a marker
            ++p;
            continue;
        }
        if (m == 0xD8 || m == 0xD9 || m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {
            p += 2;  // markers without a length; SOI/EOI here are the glue Flash ignores
            continue;
        }
        if (p + 3 >= n)
            return {};
        const int len = (b[p + 2] << 8) | b[p + 3];
        if (len < 2 || p + 2 + len > n)
            return {};
        if (m == 0xDA) {
            // Start of scan: entropy-coded data (and any further scans) follow as they are.
            out.append(in.constData() + p, n - p);
            if (!out.endsWith("\xFF\xD9"))
                out.append("\xFF\xD9", 2);  // some encoders drop the final EOI
            return out;
        }
        out.append(in.constData() + p, 2 + len);
        p += 2 + len;
    }
    return {};
}

bool SizeAcceptable(const QSize& s)
{
    return s.width() > 0 && s.height() > 0 && s.width() <= kMaxBitmapSide
        && s.height() <= kMaxBitmapSide;
}

QImage ReadWithQt(const QByteArray& data, const char* format)
{
    QBuffer buffer;
    buffer.setData(data);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&buffer, format);
    reader.setDecideFormatFromContent(false);
    reader.setAutoTransform(false);
    const QSize size = reader.size();
    if (!SizeAcceptable(size))
        return {};
    if (qstrcmp(format, "jpeg") == 0
        && qint64(size.width()) * size.height()
            > qint64(data.size()) * kMaxJpegPixelsPerByte + kJpegPixelSlack)
        return {};
    QImage image = reader.read();
    if (image.isNull() || !SizeAcceptable(image.size()))
        return {};
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage DecodeJpegStream(const QByteArray& raw)
{
    const QByteArray clean = NormalizeJpeg(raw);
    if (clean.isEmpty())
        return {};
    return ReadWithQt(clean, "jpeg");
}

QImage DecodeAny(const QByteArray& data, ImageKind kind)
{
    switch (kind) {
    case ImageKind::Jpeg:
        return DecodeJpegStream(data);
    case ImageKind::Png:
        return ReadWithQt(data, "png");
    case ImageKind::Gif:
        return ReadWithQt(data, "gif");
    case ImageKind::Unknown:
        break;
    }
    return {};
}

inline uchar Clamp8(int v, int hi)
{
    return uchar(v > hi ? hi : v);
}

}  // namespace

namespace {

// Inflates into a buffer the caller owns; the bytes produced (less on a short or damaged stream).
qsizetype InflateInto(const char* data, qsizetype size, uchar* out, qsizetype capacity)
{
    if (!data || size <= 0 || !out || capacity <= 0)
        return 0;
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK)
        return 0;
    qsizetype produced = 0;
    qsizetype inLeft = size;
    for (;;) {
        const uInt inChunk = uInt(std::min<qsizetype>(inLeft, 1 << 30));
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data + (size - inLeft)));
        zs.avail_in = inChunk;
        const uInt outChunk = uInt(std::min<qsizetype>(capacity - produced, 1 << 30));
        zs.next_out = out + produced;
        zs.avail_out = outChunk;
        const int rc = inflate(&zs, Z_NO_FLUSH);
        inLeft -= inChunk - zs.avail_in;
        produced += outChunk - zs.avail_out;
        if (rc == Z_STREAM_END || (rc != Z_OK && rc != Z_BUF_ERROR) || produced >= capacity)
            break;
        if (inLeft == 0 || rc == Z_BUF_ERROR)
            break;
    }
    inflateEnd(&zs);
    return produced;
}

}  // namespace

QByteArray InflateBounded(const char* data, qsizetype size, qsizetype maxOut)
{
    QByteArray out;
    if (!data || size <= 0 || maxOut <= 0)
        return out;
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK)
        return out;
    // Grow the output as data actually arrives, so a lying header cannot make us reserve
    // more than the stream produces.
    qsizetype produced = 0;
    out.resize(std::min<qsizetype>(maxOut, std::max<qsizetype>(size * 4, 4096)));
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    qsizetype inLeft = size;
    for (;;) {
        const uInt inChunk = uInt(std::min<qsizetype>(inLeft, 1 << 30));
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data + (size - inLeft)));
        zs.avail_in = inChunk;
        const uInt outChunk = uInt(std::min<qsizetype>(out.size() - produced, 1 << 30));
        zs.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
        zs.avail_out = outChunk;
        const int rc = inflate(&zs, Z_NO_FLUSH);
        inLeft -= inChunk - zs.avail_in;
        produced += outChunk - zs.avail_out;
        if (rc == Z_STREAM_END || (rc != Z_OK && rc != Z_BUF_ERROR))
            break;
        if (produced == out.size()) {
            if (produced >= maxOut)
                break;
            out.resize(std::min<qsizetype>(maxOut, out.size() * 2));
            continue;
        }
        if (inLeft == 0 || rc == Z_BUF_ERROR)
            break;  // input exhausted without the stream's end: keep what we have
    }
    inflateEnd(&zs);
    out.resize(produced);
    return out;
}

QImage DecodeJpegWithTables(const QByteArray& jpegTables, const QByteArray& imageData)
{
    if (imageData.isEmpty())
        return {};
    // Tables and image each carry their own SOI/EOI; NormalizeJpeg drops the inner pair.
    return DecodeJpegStream(jpegTables + imageData);
}

QImage DecodeJpeg2(const QByteArray& data)
{
    return DecodeAny(data, DetectKind(data));
}

QImage DecodeJpeg3(const QByteArray& imageData, const QByteArray& zlibAlpha)
{
    const ImageKind kind = DetectKind(imageData);
    QImage image = DecodeAny(imageData, kind);
    if (image.isNull() || kind != ImageKind::Jpeg || zlibAlpha.isEmpty())
        return image;  // PNG and GIF data carry their own transparency

    const int w = image.width();
    const int h = image.height();
    const qsizetype want = qsizetype(w) * h;
    const QByteArray alpha = InflateBounded(zlibAlpha.constData(), zlibAlpha.size(), want);
    if (alpha.size() < want)
        return image;  // a damaged alpha plane: show the picture opaque rather than nothing

    const auto* a = reinterpret_cast<const uchar*>(alpha.constData());
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        const uchar* arow = a + qsizetype(y) * w;
        for (int x = 0; x < w; ++x) {
            // The colours are stored already multiplied by alpha; lossy compression can push
            // them above it, which the player clamps.
            const int av = arow[x];
            const QRgb p = line[x];
            line[x] = qRgba(Clamp8(qRed(p), av), Clamp8(qGreen(p), av), Clamp8(qBlue(p), av), av);
        }
    }
    return image;
}

QImage DecodeLossless(int version, const QByteArray& body)
{
    if (version != 1 && version != 2)
        return {};
    const auto* b = reinterpret_cast<const uchar*>(body.constData());
    const qsizetype n = body.size();
    if (n < 5)
        return {};
    const int format = b[0];
    const int w = b[1] | (b[2] << 8);
    const int h = b[3] | (b[4] << 8);
    if (!SizeAcceptable(QSize(w, h)))
        return {};
    const bool hasAlpha = version == 2;

    qsizetype headerSize = 5;
    qsizetype tableBytes = 0;
    int tableEntries = 0;
    qsizetype stride = 0;
    qsizetype lastRow = 0;  // bytes of the last row without its padding
    switch (format) {
    case 3:
        if (n < 6)
            return {};
        tableEntries = b[5] + 1;
        headerSize = 6;
        tableBytes = qsizetype(tableEntries) * (hasAlpha ? 4 : 3);
        stride = (qsizetype(w) + 3) & ~qsizetype(3);
        lastRow = w;
        break;
    case 4:
        stride = (qsizetype(w) * 2 + 3) & ~qsizetype(3);
        lastRow = qsizetype(w) * 2;
        break;
    case 5:
        stride = qsizetype(w) * 4;
        lastRow = stride;
        break;
    default:
        return {};
    }
    const qsizetype full = tableBytes + stride * h;
    const qsizetype need = tableBytes + stride * (h - 1) + lastRow;
    const qsizetype packed = n - headerSize;
    if (packed <= 0 || packed * kMaxInflateRatio + 1024 < need)
        return {};
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    if (format == 5 && image.bytesPerLine() == stride) {
        // 32-bit pixels inflate straight into the picture and are converted where they lie:
        // a huge bitmap then needs its picture's memory once, not twice.
        uchar* bits = image.bits();
        if (InflateInto(body.constData() + headerSize, packed, bits, full) < need)
            return {};
        for (int y = 0; y < h; ++y) {
            uchar* row = bits + stride * y;
            auto* line = reinterpret_cast<QRgb*>(row);
            for (int x = 0; x < w; ++x) {
                const uchar* p = row + 4 * x;
                // Version 1 stores a reserved byte where version 2 keeps premultiplied alpha.
                const int a = hasAlpha ? p[0] : 255;
                line[x] = qRgba(Clamp8(p[1], a), Clamp8(p[2], a), Clamp8(p[3], a), a);
            }
        }
        return image;
    }
    const QByteArray raw = InflateBounded(body.constData() + headerSize, packed, full);
    if (raw.size() < need)
        return {};
    const auto* d = reinterpret_cast<const uchar*>(raw.constData());

    if (format == 3) {
        // Palette entries in version 2 are premultiplied RGBA; colours above alpha would break
        // premultiplied compositing, so they are clamped. Indices past the table are empty.
        QRgb table[256];
        const QRgb missing = hasAlpha ? qRgba(0, 0, 0, 0) : qRgba(0, 0, 0, 255);
        std::fill(std::begin(table), std::end(table), missing);
        for (int i = 0; i < tableEntries; ++i) {
            if (hasAlpha) {
                const uchar* e = d + i * 4;
                table[i] = qRgba(Clamp8(e[0], e[3]), Clamp8(e[1], e[3]), Clamp8(e[2], e[3]), e[3]);
            } else {
                const uchar* e = d + i * 3;
                table[i] = qRgba(e[0], e[1], e[2], 255);
            }
        }
        for (int y = 0; y < h; ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            const uchar* row = d + tableBytes + stride * y;
            for (int x = 0; x < w; ++x)
                line[x] = table[row[x]];
        }
    } else if (format == 4) {
        for (int y = 0; y < h; ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            const uchar* row = d + stride * y;
            for (int x = 0; x < w; ++x) {
                const int v = (row[2 * x] << 8) | row[2 * x + 1];
                const auto expand = [](int c) { return (c * 255 + 15) / 31; };
                line[x] = qRgba(expand((v >> 10) & 31), expand((v >> 5) & 31), expand(v & 31), 255);
            }
        }
    } else {
        for (int y = 0; y < h; ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            const uchar* row = d + stride * y;
            for (int x = 0; x < w; ++x) {
                const uchar* p = row + 4 * x;
                // Version 1 stores a reserved byte where version 2 keeps premultiplied alpha.
                const int a = hasAlpha ? p[0] : 255;
                line[x] = qRgba(Clamp8(p[1], a), Clamp8(p[2], a), Clamp8(p[3], a), a);
            }
        }
    }
    return image;
}

}  // namespace flash::media
