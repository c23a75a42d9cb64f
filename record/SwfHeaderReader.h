#pragma once

#include <cstdint>
#include <zlib.h>

// What a caller learns about a movie without reading its tags.
struct SwfHeaderInfo {
    std::uint32_t signature = 0;   // first four bytes: three signature characters, then the version
    std::uint32_t fileLength = 0;  // declared (uncompressed) length of the whole movie
    std::int32_t xMin = 0;         // stage rectangle in twips
    std::int32_t xMax = 0;
    std::int32_t yMin = 0;
    std::int32_t yMax = 0;
    float frameRate = 0.0f;
    std::uint32_t frameCount = 0;  // 16-bit count; the upper half stays 0
};

// Reads the 8-byte file header and the movie header (stage, rate, count) of one SWF file.
// At most 512 bytes of the file are read; a compressed body is inflated only as far as the
// movie header needs.
class CSwfHeaderReader {
public:
    static constexpr int kReadBufferSize = 512;
    static constexpr int kBodyBufferSize = 4096;
    static constexpr int kCompressedBodyBytes = 32;  // uncompressed body bytes a compressed movie gives

    CSwfHeaderReader();
    virtual ~CSwfHeaderReader();
    CSwfHeaderReader(const CSwfHeaderReader&) = delete;
    CSwfHeaderReader& operator=(const CSwfHeaderReader&) = delete;

    // 1 on success (even when the body could not be unpacked), 0 when the file cannot be read.
    int ReadHeader(const char* path, SwfHeaderInfo* info);
    bool Parse(const std::uint8_t* bytes, int count);

    const SwfHeaderInfo& Info() const { return m_info; }

protected:
    std::uint32_t ReadBits(int n);
    std::int32_t ReadSignedBits(int n);
    void AlignToByte();
    std::uint16_t ReadU16();
    float ReadFixed8_8();

private:
    bool InflateBody(const std::uint8_t* bytes, int count);
    bool UnpackLzmaBody(const std::uint8_t* bytes, int count);

    std::int32_t m_nBitPos = 0;
    SwfHeaderInfo m_info{};
    z_stream m_zstream{};
    std::uint8_t* m_pBody;
    std::uint8_t* m_pReadBuffer;
    int m_nBodyValid = 0;  // bytes the current Parse placed in the body buffer
};
