/*
 * Checks the bitmap decoders against inputs built in memory. Qt encodes the JPEG and PNG inputs,
 * MakeGif writes a GIF by hand, Zlib and LosslessBody assemble lossless tag bodies, and SplitJpeg
 * cuts a JPEG into the tables and image halves that DefineBits stores. Every decoded image is
 * expected in ARGB32 premultiplied form, and most checks read raw stored words so premultiplied
 * values are compared directly. Damaged, oversized and randomly mutated inputs must give a null
 * image, or at least not crash. A final test walks every bitmap tag of a shared movie corpus
 * listed by a manifest.
 */
#include "flash/media/BitmapDecoder.h"
#include "tests/flash/media_swf_tags.h"
#include "tests/support/TestSupport.h"

#include <QBuffer>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <vector>

using namespace flash::media;

namespace {

// Writes the image into an in-memory buffer with Qt's writer for the named format. If no writer
// handles the format, the expectation fails and the returned bytes are empty, so later checks fail
// too.
QByteArray Encode(const QImage& image, const char* format, int quality = 95)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format, quality));
    return bytes;
}

QByteArray Zlib(const QByteArray& raw)
{
    // compressBound gives the worst-case output size, so compress2 at level 9 cannot run out of
    // room. compress2 then stores the real length in size, and the resize below trims to it.
    uLongf size = compressBound(uLong(raw.size()));
    QByteArray out(qsizetype(size), '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                  reinterpret_cast<const Bytef*>(raw.constData()), uLong(raw.size()), 9),
        Z_OK);
    out.resize(qsizetype(size));
    return out;
}

// Each int is narrowed to one byte, so callers pass values 0 to 255, such as w & 255 and w >> 8
// for a 16-bit little-endian field.
QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

// The right and bottom quadrants take w - w / 2 and h - h / 2 so odd sizes leave no gap: for w = 5
// the left half is 2 pixels wide and the right half 3.
QImage Quadrants(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    QPainter p(&image);
    p.fillRect(0, 0, w / 2, h / 2, QColor(220, 30, 30));
    p.fillRect(w / 2, 0, w - w / 2, h / 2, QColor(30, 200, 30));
    p.fillRect(0, h / 2, w / 2, h - h / 2, QColor(30, 30, 220));
    p.fillRect(w / 2, h / 2, w - w / 2, h - h / 2, QColor(240, 240, 240));
    return image;
}

// Splits a complete JPEG the way the movie format stores DefineBits: quantisation and Huffman
// tables in their own SOI..EOI block, the rest of the image in another.
void SplitJpeg(const QByteArray& jpeg, QByteArray& tables, QByteArray& image)
{
    // The walk starts after the SOI at offset 2. Each segment is 0xFF, a marker byte and a
    // big-endian length that counts its own two bytes but not the marker, so a segment spans 2 +
    // len bytes: a DQT with len 67 takes 69.
    const auto* b = reinterpret_cast<const uchar*>(jpeg.constData());
    tables = Bytes({0xFF, 0xD8});
    image = Bytes({0xFF, 0xD8});
    qsizetype p = 2;
    while (p + 4 <= jpeg.size()) {
        ASSERT_EQ(b[p], 0xFF);
        // Quantisation (0xDB) and Huffman (0xC4) segments go to tables; every other segment before
        // the scan goes to image.
        const uchar m = b[p + 1];
        const int len = (b[p + 2] << 8) | b[p + 3];
        // Scan data after SOS has no length to follow, so everything from here on belongs to the
        // image half, including the original EOI.
        if (m == 0xDA) {
            image += jpeg.mid(p);
            break;
        }
        (m == 0xDB || m == 0xC4 ? tables : image) += jpeg.mid(p, 2 + len);
        p += 2 + len;
    }
    // Only the tables half gets an added EOI; the image half already ends with the one copied from
    // the original.
    tables += Bytes({0xFF, 0xD9});
}

// A GIF89a written by hand (Qt reads GIF but cannot write it). Two-colour table, LZW with the
// code width held at 3 bits by a clear code before every two pixels.
QByteArray MakeGif(int w, int h, const std::vector<int>& indices, QRgb c0, QRgb c1, int transparent)
{
    // Writes the header, logical screen, colour table, optional graphic control block, one image
    // descriptor and the LZW data. indices are row-major palette entries 0 or 1; a negative
    // transparent leaves every pixel opaque.
    QByteArray g("GIF89a");
    // Width and height are little-endian. The packed byte 0x80 sets the global table flag with
    // size field 0, meaning 2 entries, followed by background index 0 and aspect 0.
    g += Bytes({w & 255, w >> 8, h & 255, h >> 8, 0x80, 0, 0});  // global table of 2 entries
    for (QRgb c : {c0, c1, QRgb(0), QRgb(0)})
        g += Bytes({qRed(c), qGreen(c), qBlue(c)});
    // The loop wrote four RGB triples, 12 bytes; dropping the last 6 leaves the two-entry table
    // the header promises.
    g.chop(6);
    if (transparent >= 0)
        g += Bytes({0x21, 0xF9, 4, 1, 0, 0, transparent, 0});
    // Image descriptor at the origin covering the whole screen, with no local colour table.
    g += Bytes({0x2C, 0, 0, 0, 0, w & 255, w >> 8, h & 255, h >> 8, 0});
    g += char(2);  // minimum code size: clear = 4, end = 5
    QByteArray lzw;
    quint32 acc = 0;
    int bits = 0;
    // Codes are packed least significant bit first into acc and flushed a byte at a time, as GIF's
    // LZW stream requires. The width stays 3 because after each clear the first code adds no table
    // entry and the second adds only entry 6, so the table never reaches 8.
    auto put = [&](int code) {
        acc |= quint32(code) << bits;
        bits += 3;
        while (bits >= 8) {
            lzw += char(acc & 255);
            acc >>= 8;
            bits -= 8;
        }
    };
    for (size_t i = 0; i < indices.size(); ++i) {
        if (i % 2 == 0)
            put(4);
        put(indices[i]);
    }
    put(5);
    // Flushes the last partial byte; its unused high bits stay zero.
    if (bits > 0)
        lzw += char(acc & 255);
    // GIF data travels in sub-blocks of at most 255 bytes, each prefixed by its length.
    for (qsizetype p = 0; p < lzw.size(); p += 255) {
        const QByteArray chunk = lzw.mid(p, 255);
        g += char(chunk.size());
        g += chunk;
    }
    // A zero-length sub-block ends the image data, and 0x3B is the trailer.
    g += Bytes({0, 0x3B});
    return g;
}

// The tolerance applies to each channel, alpha included; what labels the failure.
void ExpectNear(QRgb actual, QRgb expected, int tolerance, const char* what)
{
    EXPECT_NEAR(qRed(actual), qRed(expected), tolerance) << what;
    EXPECT_NEAR(qGreen(actual), qGreen(expected), tolerance) << what;
    EXPECT_NEAR(qBlue(actual), qBlue(expected), tolerance) << what;
    EXPECT_NEAR(qAlpha(actual), qAlpha(expected), tolerance) << what;
}

// Samples two pixels in from each corner, away from the quadrant borders where JPEG blends
// colours, with a tolerance of 12 for lossy compression.
void ExpectQuadrants(const QImage& image, int w, int h)
{
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied);
    ASSERT_EQ(image.size(), QSize(w, h));
    ExpectNear(image.pixel(2, 2), qRgb(220, 30, 30), 12, "top left");
    ExpectNear(image.pixel(w - 3, 2), qRgb(30, 200, 30), 12, "top right");
    ExpectNear(image.pixel(2, h - 3), qRgb(30, 30, 220), 12, "bottom left");
    ExpectNear(image.pixel(w - 3, h - 3), qRgb(240, 240, 240), 12, "bottom right");
}

}  // namespace

TEST(MediaBitmap, JpegQtPluginIsInstalled)
{
    // Every JPEG path depends on Qt's plugin; say so plainly if it is missing.
    EXPECT_FALSE(Encode(Quadrants(16, 16), "JPG").isEmpty());
}

TEST(MediaBitmap, Jpeg2PlainAndWithErroneousHeader)
{
    const QByteArray jpeg = Encode(Quadrants(32, 16), "JPG");
    ExpectQuadrants(DecodeJpeg2(jpeg), 32, 16);
    // Four bytes FF D9 FF D8 ahead of the real SOI must not stop decoding.
    ExpectQuadrants(DecodeJpeg2(Bytes({0xFF, 0xD9, 0xFF, 0xD8}) + jpeg), 32, 16);
    // The stray pair can also sit between header segments, not only at the start.
    QByteArray tables, image;
    SplitJpeg(jpeg, tables, image);
    // Dropping the tables' EOI and then adding one before the image's SOI puts the stray EOI, SOI
    // pair between the table segments and the frame segments.
    tables.chop(2);
    ExpectQuadrants(DecodeJpeg2(tables + Bytes({0xFF, 0xD9}) + image), 32, 16);
    // Without its final EOI the picture still decodes.
    ExpectQuadrants(DecodeJpeg2(jpeg.left(jpeg.size() - 2)), 32, 16);
}

TEST(MediaBitmap, JpegWithSeparateTables)
{
    const QByteArray jpeg = Encode(Quadrants(24, 24), "JPG");
    QByteArray tables, image;
    SplitJpeg(jpeg, tables, image);
    // More than 50 bytes shows that SplitJpeg really moved the DQT and DHT segments into tables,
    // so the checks below do depend on them.
    ASSERT_GT(tables.size(), 50);
    ExpectQuadrants(DecodeJpegWithTables(tables, image), 24, 24);
    ExpectQuadrants(DecodeJpegWithTables(tables, Bytes({0xFF, 0xD9, 0xFF, 0xD8}) + image), 24, 24);
    // A complete JPEG in DefineBits with an empty JPEGTables tag.
    ExpectQuadrants(DecodeJpegWithTables({}, jpeg), 24, 24);
    // Image data alone cannot be decoded without its tables.
    EXPECT_TRUE(DecodeJpegWithTables({}, image).isNull());
}

TEST(MediaBitmap, Jpeg2CarriesPngAndGif)
{
    QImage argb(8, 4, QImage::Format_ARGB32);
    argb.fill(qRgba(200, 100, 50, 128));
    const QImage png = DecodeJpeg2(Encode(argb, "PNG"));
    ASSERT_EQ(png.size(), QSize(8, 4));
    EXPECT_EQ(png.format(), QImage::Format_ARGB32_Premultiplied);
    // Straight alpha in the PNG, premultiplied in the result: 200 * 128 / 255 = 100.
    ExpectNear(png.pixel(3, 2), qRgba(100, 50, 25, 128), 1, "premultiplied PNG pixel");

    // The 3 x 2 row-major indices give row 0 as 0, 1, 1 and row 1 as 1, 0, 0. Index 0 is red;
    // index 1 is blue but marked transparent, so (0, 0) and (1, 1) are opaque red and (1, 0) is
    // clear.
    const QImage gif = DecodeJpeg2(
        MakeGif(3, 2, {0, 1, 1, 1, 0, 0}, qRgb(255, 0, 0), qRgb(0, 0, 255), 1));
    ASSERT_EQ(gif.size(), QSize(3, 2));
    EXPECT_EQ(gif.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(gif.pixel(0, 0), qRgba(255, 0, 0, 255));
    EXPECT_EQ(qAlpha(gif.pixel(1, 0)), 0);
    EXPECT_EQ(gif.pixel(1, 1), qRgba(255, 0, 0, 255));
}

TEST(MediaBitmap, Jpeg3AppliesPremultipliedAlphaToJpegOnly)
{
    QImage white(4, 2, QImage::Format_RGB32);
    white.fill(qRgb(255, 255, 255));
    const QByteArray jpeg = Encode(white, "JPG", 100);
    // One alpha byte per pixel, row-major for the 4 x 2 image: pixel i sits at row i / 4, column i
    // % 4.
    const QByteArray alpha = Bytes({0, 64, 128, 255, 255, 128, 64, 0});
    const QImage image = DecodeJpeg3(jpeg, Zlib(alpha));
    ASSERT_EQ(image.size(), QSize(4, 2));
    EXPECT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied);
    for (int i = 0; i < 8; ++i) {
        // Reads the stored word with no conversion, so the premultiplied channels are compared as
        // kept.
        const QRgb raw = reinterpret_cast<const QRgb*>(image.constScanLine(i / 4))[i % 4];
        const int a = uchar(alpha[i]);
        EXPECT_EQ(qAlpha(raw), a) << i;
        // White colour clamped to alpha, as the player does for colours stored above it.
        EXPECT_LE(qRed(raw), a) << i;
        EXPECT_NEAR(qRed(raw), a, 1) << i;
        EXPECT_NEAR(qBlue(raw), a, 1) << i;
    }
    // No alpha plane, or a damaged one: the picture shows opaque.
    EXPECT_EQ(qAlpha(DecodeJpeg3(jpeg, {}).pixel(0, 0)), 255);
    // A plane that inflates to 5 bytes for 8 pixels counts as damaged, and the JPEG shows opaque
    // rather than partly masked.
    EXPECT_EQ(qAlpha(DecodeJpeg3(jpeg, Zlib(alpha.left(5))).pixel(0, 0)), 255);
    EXPECT_EQ(qAlpha(DecodeJpeg3(jpeg, "garbage").pixel(0, 0)), 255);
    // PNG data keeps its own alpha and ignores the plane.
    QImage argb(4, 2, QImage::Format_ARGB32);
    argb.fill(qRgba(0, 0, 255, 255));
    EXPECT_EQ(DecodeJpeg3(Encode(argb, "PNG"), Zlib(alpha)).pixel(0, 0), qRgba(0, 0, 255, 255));
}

namespace {

// Builds a lossless tag body without the character id: format byte, width and height as 16-bit
// little-endian, the colour count minus one for format 3, then the zlib-compressed pixel data.
QByteArray LosslessBody(int format, int w, int h, int tableSize, const QByteArray& raw)
{
    QByteArray body = Bytes({format, w & 255, w >> 8, h & 255, h >> 8});
    if (format == 3)
        body += char(tableSize - 1);
    return body + Zlib(raw);
}

}  // namespace

TEST(MediaBitmap, LosslessFormats)
{
    struct Case {
        const char* name;
        int version, format, tableSize;
        QByteArray raw;
        std::vector<QRgb> expected;  // 3 x 2 image, premultiplied values as stored
    };
    // Rows are padded to 4 bytes: 3 one-byte indices take 4 (the 9s are padding), and 3 two-byte
    // 15-bit pixels take 8. 15-bit pixels are big-endian with 5 bits per channel, so 0x7C00 is
    // red, and 0x4210, 16 in each channel, is expected as 132. Format 5 stores 4 bytes per pixel
    // as a first byte then R, G, B. In version 1 that first byte, such as the 7, is ignored. In
    // version 2 it is alpha, so 10, 200, 5, 1 has red 200 clamped to 10.
    const Case cases[] = {
        {"v1 colour-mapped, rows padded to 4 bytes", 1, 3, 3,
            Bytes({255, 0, 0, 0, 255, 0, 0, 0, 255,  // RGB table
                0, 1, 2, 9, 2, 1, 0, 9}),
            {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(0, 0, 255), qRgb(0, 255, 0),
                qRgb(255, 0, 0)}},
        {"v2 colour-mapped RGBA, index past the table is transparent", 2, 3, 2,
            Bytes({100, 0, 0, 128, 0, 0, 255, 255,  // premultiplied RGBA table
                0, 1, 7, 0, 1, 1, 0, 0}),
            {qRgba(100, 0, 0, 128), qRgba(0, 0, 255, 255), 0, qRgba(0, 0, 255, 255),
                qRgba(0, 0, 255, 255), qRgba(100, 0, 0, 128)}},
        {"v1 15-bit, rows padded to 4 bytes", 1, 4, 0,
            Bytes({0x7C, 0x00, 0x03, 0xE0, 0x00, 0x1F, 0, 0,  // red, green, blue, pad
                0x7F, 0xFF, 0x00, 0x00, 0x42, 0x10, 0, 0}),
            {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(255, 255, 255), qRgb(0, 0, 0),
                qRgb(132, 132, 132)}},
        {"v1 24-bit with reserved byte", 1, 5, 0,
            Bytes({0, 255, 0, 0, 7, 0, 255, 0, 0, 0, 0, 255,  //
                0, 1, 2, 3, 0, 10, 20, 30, 0, 255, 255, 255}),
            {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(1, 2, 3), qRgb(10, 20, 30),
                qRgb(255, 255, 255)}},
        {"v2 32-bit premultiplied, colour above alpha clamped", 2, 5, 0,
            Bytes({255, 255, 0, 0, 128, 0, 128, 0, 0, 0, 0, 0,  //
                64, 64, 64, 64, 10, 200, 5, 1, 255, 1, 2, 3}),
            {qRgba(255, 0, 0, 255), qRgba(0, 128, 0, 128), 0, qRgba(64, 64, 64, 64),
                qRgba(10, 5, 1, 10), qRgba(1, 2, 3, 255)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage image = DecodeLossless(c.version, LosslessBody(c.format, 3, 2, c.tableSize, c.raw));
        ASSERT_EQ(image.size(), QSize(3, 2));
        EXPECT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied);
        for (int i = 0; i < 6; ++i) {
            // Pixel i lies at row i / 3, column i % 3 of the 3 x 2 result, read as stored.
            const QRgb raw = reinterpret_cast<const QRgb*>(image.constScanLine(i / 3))[i % 3];
            EXPECT_EQ(raw, c.expected[size_t(i)]) << "pixel " << i << " got " << std::hex << raw;
        }
    }
}

TEST(MediaBitmap, BadInputGivesNullImage)
{
    const QByteArray jpeg = Encode(Quadrants(64, 64), "JPG");
    const QByteArray png = Encode(Quadrants(64, 64), "PNG");

    // A JPEG whose frame header claims a side over the limit.
    QByteArray wide = jpeg;
    // After the SOF0 marker come 2 length bytes and 1 precision byte. The big-endian height then
    // sits at sof + 5 and the big-endian width at sof + 7.
    const qsizetype sof = wide.indexOf(Bytes({0xFF, 0xC0}));
    ASSERT_GT(sof, 0);
    wide[sof + 7] = char(0x20);  // width 0x2040 = 8256
    wide[sof + 8] = char(0x40);
    // A JPEG claiming 8000 x 8000 pixels in a few hundred bytes.
    QByteArray huge = jpeg;
    // 0x1F40 is 8000, written into both height and width while the scan data still describes a 64
    // x 64 picture.
    huge[sof + 5] = char(0x1F);
    huge[sof + 6] = char(0x40);
    huge[sof + 7] = char(0x1F);
    huge[sof + 8] = char(0x40);
    // A PNG whose header claims a side over the limit (CRC fixed up so only the size is wrong).
    QByteArray widePng = png;
    // After the 8-byte signature come IHDR's length (bytes 8 to 11), type (12 to 15) and width (16
    // to 19); the width becomes 0x2001 = 8193. The CRC covers the type and 13 data bytes, 17 bytes
    // from offset 12, and sits big-endian at 29 to 32.
    widePng[16] = 0;
    widePng[17] = 0;
    widePng[18] = char(0x20);
    widePng[19] = char(0x01);
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(widePng.constData() + 12), 17);
    for (int i = 0; i < 4; ++i)
        widePng[29 + i] = char((crc >> (24 - 8 * i)) & 255);

    // An SOF0 segment claiming 17 bytes (0x11) when only 12 follow.
    const QByteArray junk = QByteArray("\xFF\xD8\xFF\xC0\x00\x11junkjunkjunk", 18);
    const std::pair<const char*, QByteArray> jpeg2Cases[] = {
        {"empty", {}},
        {"text", "hello, world"},
        {"bare markers", Bytes({0xFF, 0xD9, 0xFF, 0xD8})},
        {"truncated segment", junk},
        {"JPEG cut in the header", jpeg.left(100)},
        {"JPEG wider than the limit", wide},
        {"JPEG size beyond its data", huge},
        {"PNG wider than the limit", widePng},
        {"PNG cut short", png.left(40)},
        {"GIF header only", QByteArray("GIF89a\x10\x00\x10\x00", 10)},
    };
    // Each damaged input goes to all three JPEG paths: as JPEG2 data, as a JPEG3 image with a tiny
    // alpha stream, and as both the tables and the image.
    for (const auto& [name, data] : jpeg2Cases) {
        EXPECT_TRUE(DecodeJpeg2(data).isNull()) << name;
        EXPECT_TRUE(DecodeJpeg3(data, Zlib("xyz")).isNull()) << name;
        EXPECT_TRUE(DecodeJpegWithTables(data, data).isNull()) << name;
    }

    // 16 bytes are four pixels of format 5: enough for 2 x 2 but not for the 3 x 2 case below.
    const QByteArray fourPixels = Bytes({0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3});
    // "colour table only" carries 4 RGB entries and no index bytes. "not zlib" puts raw pixels
    // after the header. "header cut" stops before the colour count that format 3 needs.
    const std::tuple<const char*, int, QByteArray> losslessCases[] = {
        {"empty", 1, {}},
        {"unknown version", 3, LosslessBody(5, 2, 2, 0, fourPixels)},
        {"unknown format", 1, LosslessBody(6, 2, 2, 0, fourPixels)},
        {"zero width", 2, LosslessBody(5, 0, 2, 0, fourPixels)},
        {"zero height", 2, LosslessBody(5, 2, 0, 0, fourPixels)},
        {"data short of the size", 2, LosslessBody(5, 3, 2, 0, fourPixels)},
        {"colour table only", 1, LosslessBody(3, 2, 2, 4, QByteArray(12, '\x10'))},
        {"not zlib", 2, Bytes({5, 2, 0, 2, 0}) + fourPixels},
        {"zlib cut short", 2, Bytes({5, 2, 0, 2, 0}) + Zlib(fourPixels).left(6)},
        {"over the side limit", 2, LosslessBody(5, 8193, 1, 0, QByteArray(8193 * 4, '\0'))},
        {"8000 x 8000 in a few bytes", 2, LosslessBody(5, 8000, 8000, 0, fourPixels)},
        {"header cut", 1, Bytes({3, 2, 0, 2})},
    };
    for (const auto& [name, version, body] : losslessCases)
        EXPECT_TRUE(DecodeLossless(version, body).isNull()) << name;
}

TEST(MediaBitmap, LosslessBombIsBoundedBySize)
{
    // A stream holding twice the image's bytes: the decoder inflates only what the image needs.
    const int side = 2048;
    // 2048 x 2048 x 4 bytes is 16 MiB. The stream holds 32 MiB of zeros yet compresses to little,
    // and the result must still have exactly the image's size.
    QByteArray raw(qsizetype(side) * side * 4 * 2, '\0');  // twice what the image needs
    const QImage image = DecodeLossless(2, LosslessBody(5, side, side, 0, raw));
    ASSERT_EQ(image.size(), QSize(side, side));
    EXPECT_EQ(image.pixel(side - 1, side - 1), 0u);
}

TEST(MediaBitmap, RandomBytesNeverCrash)
{
    // Mutations of valid images: any result is fine, crashing or hanging is not.
    const QByteArray sources[] = {Encode(Quadrants(16, 16), "JPG"), Encode(Quadrants(16, 16), "PNG"),
        MakeGif(3, 2, {0, 1, 1, 1, 0, 0}, qRgb(255, 0, 0), qRgb(0, 0, 255), -1),
        LosslessBody(3, 3, 2, 3, Bytes({255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 1, 2, 9, 2, 1, 0, 9}))};
    // A fixed seed makes each run mutate the same bytes, so a failure repeats.
    std::srand(7);
    for (const QByteArray& source : sources) {
        for (int round = 0; round < 150; ++round) {
            QByteArray data = source;
            // One to four bytes get random values. Every fifth round also truncates, using the
            // untruncated size, possibly down to nothing.
            const int flips = 1 + std::rand() % 4;
            for (int i = 0; i < flips; ++i)
                data[std::rand() % data.size()] = char(std::rand() & 255);
            if (round % 5 == 0)
                data.truncate(std::rand() % data.size());
            // Every mutation goes to every decoder whatever its source format, and the split
            // halves give DecodeJpegWithTables unrelated tables.
            const QImage images[] = {DecodeJpeg2(data), DecodeJpeg3(data, data),
                DecodeJpegWithTables(data.left(data.size() / 2), data.mid(data.size() / 2)),
                DecodeLossless(1 + round % 2, data)};
            for (const QImage& image : images) {
                if (!image.isNull()) {
                    EXPECT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied);
                    EXPECT_LE(image.width(), kMaxBitmapSide);
                }
            }
        }
    }
}

TEST(MediaBitmap, CorpusBitmapsDecode)
{
    using tessaly::test::SwfTag;
    using tessaly::test::U32;
    const QString corpus = tessaly::test::CorpusDir();
    if (corpus.isEmpty())
        TESSALY_SKIP_OR_FAIL("the shared SWF corpus is not available");
    QFile manifest(corpus + "/manifest.tsv");
    ASSERT_TRUE(manifest.open(QIODevice::ReadOnly));
    // The first manifest line is a header; the movie path is the first tab-separated column of
    // each later line.
    manifest.readLine();
    int bitmaps = 0;
    while (!manifest.atEnd()) {
        const QString movie = QString::fromUtf8(manifest.readLine().split('\t').value(0));
        const std::vector<SwfTag> tags = tessaly::test::ReadSwfTags(
            tessaly::test::ReadFile(corpus + "/" + movie));
        // Reset per movie: a DefineBits uses the most recent JPEGTables tag seen before it in the
        // same movie.
        QByteArray tables;
        for (const SwfTag& tag : tags) {
            const QByteArray& t = tag.body;
            QImage image;
            switch (tag.code) {
            case 8:  // JPEGTables
                tables = t;
                continue;
            case 6:  // DefineBits
                // Each body starts with a 16-bit character id, skipped here and in the cases
                // below.
                image = DecodeJpegWithTables(tables, t.mid(2));
                break;
            case 21:  // DefineBitsJPEG2
                image = DecodeJpeg2(t.mid(2));
                break;
            case 35:  // DefineBitsJPEG3
            case 90: {  // DefineBitsJPEG4: a deblocking value precedes the image
                // The 32-bit value after the id is the length of the image data, and the alpha
                // data follows it. The image starts after the id and length, at byte 6, or at byte
                // 8 for DefineBitsJPEG4, whose deblocking value takes 2 more bytes.
                const qint64 alphaOffset = U32(t, 2);
                const int skip = tag.code == 90 ? 8 : 6;
                image = DecodeJpeg3(t.mid(skip, alphaOffset), t.mid(skip + alphaOffset));
                break;
            }
            case 20:  // DefineBitsLossless
            case 36:  // DefineBitsLossless2
                image = DecodeLossless(tag.code == 20 ? 1 : 2, t.mid(2));
                break;
            default:
                continue;
            }
            ++bitmaps;
            // This movie was made to crash players with a bitmap the size of a small country.
            const bool hostile = movie.contains("crash-0.6.4-huge-image");
            // Every bitmap must decode, except those in the hostile movie, which must give null.
            EXPECT_EQ(image.isNull(), hostile) << movie.toStdString() << " tag " << tag.code
                                               << " character " << tessaly::test::U16(t, 0);
            if (!image.isNull()) {
                EXPECT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied);
            }
        }
    }
    // Guards against a corpus or tag reader that finds almost nothing, which would let the loop
    // pass without checking anything.
    EXPECT_GE(bitmaps, 10);
}
