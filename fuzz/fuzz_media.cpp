/*
 * Fuzzes the bitmap decoders in two ways. Input that begins with an SWF signature is walked tag by
 * tag, and each bitmap tag body goes to the decoder the engine uses for that tag code; the body of
 * the JPEG tables tag is kept and given to later DefineBits tags. Any other input picks one
 * decoder by its first byte and splits the remaining bytes at a 16-bit point. Check aborts on any
 * decoded image the engine could not take, so the fuzzer reports it as a crash.
 */
#include "flash/media/BitmapDecoder.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QImage>

#include <cstdint>
#include <cstdlib>

using namespace flash::media;

namespace {

// A null image is a refused input and passes. A decoded image must be premultiplied ARGB32 with
// neither side above kMaxBitmapSide.
void Check(const QImage& image)
{
    if (image.isNull())
        return;
    if (image.format() != QImage::Format_ARGB32_Premultiplied || image.width() > kMaxBitmapSide
        || image.height() > kMaxBitmapSide)
        std::abort();
}

// Little-endian: the bytes 0x34 0x12 give 0x1234. Reading past the end gives 0, so a short tag
// reads as zero lengths and offsets.
int U16(const QByteArray& b, qsizetype at)
{
    return at + 2 <= b.size() ? uchar(b[at]) | (uchar(b[at + 1]) << 8) : 0;
}

// Two 16-bit halves, low half first; each half that runs past the end reads as 0.
qint64 U32(const QByteArray& b, qsizetype at)
{
    return qint64(U16(b, at)) | (qint64(U16(b, at + 2)) << 16);
}

// Decodes one bitmap tag body (character id first), as the engine will.
void DecodeTag(int code, const QByteArray& t, const QByteArray& tables)
{
    // SWF tag codes: 6 DefineBits, 21 DefineBitsJPEG2, 35 DefineBitsJPEG3, 90 DefineBitsJPEG4, 20
    // DefineBitsLossless, 36 DefineBitsLossless2.
    switch (code) {
    case 6:
        Check(DecodeJpegWithTables(tables, t.mid(2)));
        break;
    case 21:
        Check(DecodeJpeg2(t.mid(2)));
        break;
    case 35:
    case 90: {
        // Both bodies hold the id and then a 32-bit alpha offset; JPEG4 adds 16 bits more before
        // the image. So `offset` bytes of JPEG data start at 6 or 8, and the alpha data follows
        // them.
        const int skip = code == 90 ? 8 : 6;
        const qint64 offset = U32(t, 2);
        Check(DecodeJpeg3(t.mid(skip, offset), t.mid(skip + offset)));
        break;
    }
    case 20:
    case 36:
        // Lossless format level: 1 for code 20, 2 for code 36.
        Check(DecodeLossless(code == 20 ? 1 : 2, t.mid(2)));
        break;
    default:
        break;
    }
}

void WalkMovie(const QByteArray& file)
{
    // A compressed movie is zlib data after the 8-byte header, and inflation stops at 16 MiB. An
    // uncompressed movie just drops the header.
    QByteArray body = file.startsWith("CWS")
        ? InflateBounded(file.constData() + 8, file.size() - 8, 16 << 20)
        : file.mid(8);
    const auto* b = reinterpret_cast<const uchar*>(body.constData());
    const qsizetype n = body.size();
    if (n < 1)
        return;
    // The stage rectangle's first 5 bits give the width of its four fields. Round the bits up to
    // bytes, then skip 4 bytes of frame rate and frame count. Example: a width of 15 gives
    // (5+60+7)/8 = 9 bytes, plus 4 = 13.
    qsizetype p = (5 + 4 * (b[0] >> 3) + 7) / 8 + 4;
    QByteArray tables;
    while (p + 2 <= n) {
        const int head = U16(body, p);
        p += 2;
        // The low six bits hold the length. The value 0x3F means a 32-bit length follows.
        qsizetype len = head & 0x3F;
        if (len == 0x3F) {
            if (p + 4 > n)
                return;
            len = U32(body, p);
            p += 4;
        }
        // The walk stops at a tag that overruns the body, and at the End tag (code 0).
        if (p + len > n || head >> 6 == 0)
            return;
        const QByteArray tag = body.mid(p, len);
        // Code 8 is JPEGTables.
        if (head >> 6 == 8)
            tables = tag;
        else
            DecodeTag(head >> 6, tag, tables);
        p += len;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // Qt finds its image plugins through the application object. Its decoders complain about
    // every damaged input; the complaints would only slow the fuzzer down.
    static QCoreApplication app(*argc, *argv);
    // Discards every Qt message.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    if (input.startsWith("FWS") || input.startsWith("CWS")) {
        WalkMovie(input);
        return 0;
    }
    if (input.size() < 3)
        return 0;
    // Otherwise: a selector byte, a 16-bit split point, then the data.
    const int split = U16(input, 1);
    const QByteArray rest = input.mid(3);
    // Selectors 0 to 4 each pick one decoder.
    switch (uchar(input[0]) % 5) {
    case 0:
        // The tables are the bytes before the split point and the image the bytes after it. A
        // split point beyond the data leaves the image empty.
        Check(DecodeJpegWithTables(rest.left(split), rest.mid(split)));
        break;
    case 1:
        Check(DecodeJpeg2(rest));
        break;
    case 2:
        Check(DecodeJpeg3(rest.left(split), rest.mid(split)));
        break;
    case 3:
        Check(DecodeLossless(1, rest));
        break;
    case 4:
        Check(DecodeLossless(2, rest));
        break;
    }
    return 0;
}
