/*
 * Turns a movie file into its uncompressed body, then reads the movie header and walks the tag
 * headers from a Reader over that body. Unpack checks the signature and copies, inflates or
 * LZMA-decodes the rest, always stopping at kMaxBodyBytes. ReadMovieHeader must consume the header
 * before a TagIterator on the same Reader can start at the first tag.
 */
#include "flash/swf/Container.h"

#include <lzma.h>
#include <zlib.h>

#include <algorithm>

namespace flash::swf {

namespace {

// Each chunk is max(65536, produced), so the buffer roughly doubles: 64 KiB, 64 KiB, 128 KiB, 256
// KiB, and so on, never past limit. out ends sized to the bytes actually produced.
void Inflate(const std::uint8_t* in, std::size_t inSize, std::size_t limit, QByteArray& out)
{
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK)
        return;
    // Grow in steps so a lying header cannot make us reserve a huge buffer up front.
    std::size_t produced = 0;
    zs.next_in = const_cast<Bytef*>(in);
    // avail_in is a uInt, so input past 2 GiB is cut off rather than wrapped.
    zs.avail_in = uInt(std::min<std::size_t>(inSize, 0x7fffffff));
    int rc = Z_OK;
    while (rc == Z_OK && produced < limit) {
        const std::size_t chunk = std::min<std::size_t>(limit - produced, std::max<std::size_t>(65536, produced));
        out.resize(qsizetype(produced + chunk));
        zs.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
        zs.avail_out = uInt(chunk);
        rc = inflate(&zs, Z_NO_FLUSH);
        produced += chunk - zs.avail_out;
        // A buffer error with no input left means the stream is cut short, so what was produced is
        // kept. With input remaining, the error only means more output room is needed.
        if (rc == Z_BUF_ERROR && zs.avail_in == 0)
            break;
        if (rc == Z_BUF_ERROR)
            rc = Z_OK;
    }
    inflateEnd(&zs);
    out.resize(qsizetype(produced));
}

void UnLzma(const std::uint8_t* in, std::size_t inSize, std::size_t limit, QByteArray& out)
{
    // ZWS: u32 compressed length, 5 bytes of LZMA properties, then raw LZMA data. The
    // .lzma "alone" format wants properties plus a 64-bit size; give it "unknown".
    if (inSize < 9)
        return;
    QByteArray alone;
    // The five property bytes follow the 4-byte compressed length.
    alone.append(reinterpret_cast<const char*>(in + 4), 5);
    // Eight 0xff bytes say the uncompressed size is unknown, so the decoder runs until an end
    // marker or until input runs out.
    for (int i = 0; i < 8; ++i)
        alone.append(char(0xff));
    alone.append(reinterpret_cast<const char*>(in + 9), qsizetype(inSize - 9));

    lzma_stream ls = LZMA_STREAM_INIT;
    // Decoder memory is capped at 256 MiB.
    if (lzma_alone_decoder(&ls, 256u * 1024u * 1024u) != LZMA_OK)
        return;
    ls.next_in = reinterpret_cast<const std::uint8_t*>(alone.constData());
    ls.avail_in = std::size_t(alone.size());
    std::size_t produced = 0;
    lzma_ret rc = LZMA_OK;
    while (rc == LZMA_OK && produced < limit) {
        const std::size_t chunk = std::min<std::size_t>(limit - produced, std::max<std::size_t>(65536, produced));
        out.resize(qsizetype(produced + chunk));
        ls.next_out = reinterpret_cast<std::uint8_t*>(out.data() + produced);
        ls.avail_out = chunk;
        rc = lzma_code(&ls, LZMA_FINISH);
        produced += chunk - ls.avail_out;
        // Input exhausted with output space to spare means nothing more can come.
        if (ls.avail_in == 0 && ls.avail_out != 0)
            break;
    }
    lzma_end(&ls);
    out.resize(qsizetype(produced));
}

}  // namespace

bool Unpack(const QByteArray& file, Header& header, QByteArray& body)
{
    body.clear();
    if (file.size() < 8)
        return false;
    const auto* p = reinterpret_cast<const std::uint8_t*>(file.constData());
    // The signature is 'F', 'C' or 'Z' followed by "WS"; the fourth byte is the version.
    if ((p[0] != 'F' && p[0] != 'C' && p[0] != 'Z') || p[1] != 'W' || p[2] != 'S')
        return false;
    header.signature = char(p[0]);
    header.version = p[3];
    // The length is stored little-endian.
    header.declaredLength = std::uint32_t(p[4]) | (std::uint32_t(p[5]) << 8) | (std::uint32_t(p[6]) << 16) |
                            (std::uint32_t(p[7]) << 24);
    // The declared length is only a claim (files in the wild get it wrong): unpack what the
    // stream holds, up to the ceiling.
    const std::size_t limit = kMaxBodyBytes;
    const std::uint8_t* in = p + 8;
    const std::size_t inSize = std::size_t(file.size()) - 8;
    if (header.signature == 'F') {
        // Uncompressed: trust the bytes that are there, not the declared length.
        body = file.mid(8, qsizetype(std::min(inSize, kMaxBodyBytes)));
    } else if (header.signature == 'C') {
        Inflate(in, inSize, limit, body);
    } else {
        UnLzma(in, inSize, limit, body);
    }
    // Success means only that the signature matched. A failed or truncated decompression still
    // returns true, with whatever body was produced.
    return true;
}

void ReadMovieHeader(Reader& r, Header& header)
{
    // The stage rectangle stores a 5-bit field width, then four signed values of that width.
    // align() then moves to the next byte before the 16-bit fields.
    const int nbits = int(r.ub(5));
    const int xmin = r.sb(nbits), xmax = r.sb(nbits), ymin = r.sb(nbits), ymax = r.sb(nbits);
    r.align();
    // A max below its min gives a zero extent.
    header.stageTwips = QRect(xmin, ymin, std::max(0, xmax - xmin), std::max(0, ymax - ymin));
    header.frameRate88 = r.u16();
    // The rate is 8.8 fixed point, so 0x1800 gives 24.0 and 0x0C80 gives 12.5.
    header.frameRate = header.frameRate88 / 256.0;
    header.frameCount = r.u16();
}

bool TagIterator::next(Tag& tag)
{
    if (m_stream.remaining() < 2)
        return false;
    const std::uint16_t head = m_stream.u16();
    // The top 10 bits are the tag code and the low 6 bits are the length. A length of 0x3f means a
    // 32-bit length follows.
    tag.code = head >> 6;
    std::size_t len = head & 0x3f;
    if (len == 0x3f) {
        if (m_stream.remaining() < 4)
            return false;
        len = m_stream.u32();
    }
    tag.data = m_stream.sub(len);
    // An End tag is still filled in, but next returns false.
    return tag.code != tags::End;
}

}  // namespace flash::swf
