#pragma once

// Just enough of the movie format for the media tests to pull tags out of real movies:
// the container (uncompressed or zlib), the header's frame rectangle, and the tag headers.
#include "flash/media/BitmapDecoder.h"

#include <QByteArray>

#include <vector>

namespace tessaly::test {

struct SwfTag {
    int code = 0;
    QByteArray body;
};

// The movie's tags in order; empty for containers these tests do not open (LZMA).
inline std::vector<SwfTag> ReadSwfTags(const QByteArray& file)
{
    std::vector<SwfTag> tags;
    if (file.size() < 8)
        return tags;
    QByteArray body;
    if (file.startsWith("FWS"))
        body = file.mid(8);
    else if (file.startsWith("CWS"))
        body = flash::media::InflateBounded(file.constData() + 8, file.size() - 8, 256 << 20);
    else
        return tags;
    const auto* b = reinterpret_cast<const uchar*>(body.constData());
    const qsizetype n = body.size();
    if (n < 1)
        return tags;
    const int nbits = b[0] >> 3;
    qsizetype p = (5 + 4 * nbits + 7) / 8 + 4;  // frame rectangle, rate, count
    while (p + 2 <= n) {
        const int head = b[p] | (b[p + 1] << 8);
        p += 2;
        qsizetype len = head & 0x3F;
        if (len == 0x3F) {
            if (p + 4 > n)
                break;
            len = qsizetype(b[p]) | (qsizetype(b[p + 1]) << 8) | (qsizetype(b[p + 2]) << 16)
                | (qsizetype(b[p + 3]) << 24);
            p += 4;
        }
        if (len < 0 || p + len > n)
            break;
        tags.push_back({head >> 6, body.mid(p, len)});
        if ((head >> 6) == 0)
            break;
        p += len;
    }
    return tags;
}

inline int U16(const QByteArray& b, qsizetype at)
{
    return at + 2 <= b.size() ? uchar(b[at]) | (uchar(b[at + 1]) << 8) : 0;
}

inline qint64 U32(const QByteArray& b, qsizetype at)
{
    return at + 4 <= b.size() ? qint64(U16(b, at)) | (qint64(U16(b, at + 2)) << 16) : 0;
}

}  // namespace tessaly::test
