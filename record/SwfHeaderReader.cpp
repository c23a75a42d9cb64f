#include "record/SwfHeaderReader.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <lzma.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The movie header needs at most 5 + 4 * 31 bits of rectangle, then rate and count.
constexpr int kMovieHeaderMaxBytes = 21;

std::uint32_t readLE32(const std::uint8_t* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace

CSwfHeaderReader::CSwfHeaderReader()
    : m_pBody(new std::uint8_t[kBodyBufferSize]), m_pReadBuffer(new std::uint8_t[kReadBufferSize])
{
}

CSwfHeaderReader::~CSwfHeaderReader()
{
    delete[] m_pBody;
    delete[] m_pReadBuffer;
}

int CSwfHeaderReader::ReadHeader(const char* path, SwfHeaderInfo* info)
{
    if (path == nullptr || *path == '\0' || info == nullptr)
        return 0;
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    struct stat st{};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint32_t>(st.st_size) < 22) {
        close(fd);
        return 0;
    }
    const int want = static_cast<int>(std::min<std::uint32_t>(static_cast<std::uint32_t>(st.st_size), kReadBufferSize));
    int got = 0;
    while (got < want) {
        ssize_t n = read(fd, m_pReadBuffer + got, static_cast<size_t>(want - got));
        if (n <= 0)
            break;
        got += static_cast<int>(n);
    }
    close(fd);
    Parse(m_pReadBuffer, got);
    *info = m_info;
    return 1;
}

bool CSwfHeaderReader::Parse(const std::uint8_t* bytes, int count)
{
    m_nBodyValid = 0;
    bool compressed = false;
    if (count > kMovieHeaderMaxBytes) {
        m_info.signature = readLE32(bytes);
        m_info.fileLength = readLE32(bytes + 4);
        m_nBitPos = 0;
        if (bytes[0] == 'C') {
            compressed = true;
            if (!InflateBody(bytes, count))
                return false;
        } else if (bytes[0] == 'Z') {
            if (!UnpackLzmaBody(bytes, count))
                return false;
        } else {
            // The bytes actually read bound the copy, not the declared length: players accept
            // movies whose length field is wrong (even zero), and their header is still there.
            count = std::min(count, kBodyBufferSize + 8);
            if (count > 8) {
                std::memcpy(m_pBody, bytes + 8, static_cast<size_t>(count - 8));
                m_nBodyValid = count - 8;
            }
        }
    }

    // Only bytes this call placed in the body are read; the rest of the header reads as zero.
    if (m_nBodyValid < kCompressedBodyBytes)
        std::memset(m_pBody + std::max(m_nBodyValid, 0), 0, static_cast<size_t>(kCompressedBodyBytes - std::max(m_nBodyValid, 0)));
    m_nBitPos = 0;
    const int n = static_cast<int>(ReadBits(5));
    m_info.xMin = ReadSignedBits(n);
    m_info.xMax = ReadSignedBits(n);
    m_info.yMin = ReadSignedBits(n);
    m_info.yMax = ReadSignedBits(n);
    m_info.frameRate = ReadFixed8_8();
    m_info.frameCount = ReadU16();
    if (compressed)
        inflateEnd(&m_zstream);
    return true;
}

bool CSwfHeaderReader::InflateBody(const std::uint8_t* bytes, int count)
{
    std::memset(&m_zstream, 0, sizeof m_zstream);
    // The real structure size: the stream state differs between 32- and 64-bit zlib.
    if (inflateInit_(&m_zstream, "1.1.4", sizeof(z_stream)) != Z_OK)
        return false;
    m_zstream.next_in = const_cast<Bytef*>(bytes + 8);
    m_zstream.avail_in = static_cast<uInt>(count - 8);
    m_zstream.next_out = m_pBody;
    m_zstream.avail_out = kCompressedBodyBytes;
    int rc = inflate(&m_zstream, Z_SYNC_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) {
        inflateEnd(&m_zstream);
        return false;
    }
    m_nBodyValid = kCompressedBodyBytes - static_cast<int>(m_zstream.avail_out);
    return true;
}

bool CSwfHeaderReader::UnpackLzmaBody(const std::uint8_t* bytes, int count)
{
    // ZWS: 8-byte header, 4-byte compressed length, 5 bytes of LZMA properties, raw LZMA1 data.
    constexpr int kPropsAt = 12;
    constexpr int kDataAt = 17;
    if (count <= kDataAt)
        return false;
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
    if (lzma_properties_decode(&filters[0], nullptr, bytes + kPropsAt, 5) != LZMA_OK)
        return false;
    // The properties name the dictionary size (up to 4 GiB); only the first bytes are unpacked,
    // and they can only refer back within themselves, so the smallest dictionary serves.
    static_cast<lzma_options_lzma*>(filters[0].options)->dict_size = LZMA_DICT_SIZE_MIN;
    lzma_stream strm = LZMA_STREAM_INIT;
    lzma_ret rc = lzma_raw_decoder(&strm, filters);
    free(filters[0].options);  // lzma_properties_decode allocated it
    if (rc != LZMA_OK)
        return false;
    strm.next_in = bytes + kDataAt;
    strm.avail_in = static_cast<size_t>(count - kDataAt);
    strm.next_out = m_pBody;
    strm.avail_out = kCompressedBodyBytes;
    rc = lzma_code(&strm, LZMA_RUN);
    m_nBodyValid = kCompressedBodyBytes - static_cast<int>(strm.avail_out);
    lzma_end(&strm);
    return rc == LZMA_OK || rc == LZMA_STREAM_END;
}

std::uint32_t CSwfHeaderReader::ReadBits(int n)
{
    std::uint32_t value = 0;
    for (int i = 0; i < n; ++i) {
        const int byte = m_nBitPos >> 3;
        // Past the buffer there is nothing to read; such bits count as zero.
        const int bit = byte < kBodyBufferSize ? (m_pBody[byte] >> (7 - (m_nBitPos & 7))) & 1 : 0;
        value = (value << 1) | static_cast<std::uint32_t>(bit);
        ++m_nBitPos;
    }
    return value;
}

std::int32_t CSwfHeaderReader::ReadSignedBits(int n)
{
    std::uint32_t v = ReadBits(n);
    if (n > 0 && n < 32 && (v & (1u << (n - 1))))
        v |= ~0u << n;
    return static_cast<std::int32_t>(v);
}

void CSwfHeaderReader::AlignToByte()
{
    m_nBitPos = (m_nBitPos + 7) & ~7;
}

std::uint16_t CSwfHeaderReader::ReadU16()
{
    AlignToByte();
    const int at = m_nBitPos >> 3;
    std::uint16_t v = 0;
    if (at + 1 < kBodyBufferSize)
        v = static_cast<std::uint16_t>(m_pBody[at] | (m_pBody[at + 1] << 8));
    m_nBitPos += 16;
    return v;
}

float CSwfHeaderReader::ReadFixed8_8()
{
    const std::uint16_t v = ReadU16();
    return static_cast<float>(v >> 8) + static_cast<float>(v & 0xFF) / 256.0f;
}
