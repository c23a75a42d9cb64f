#pragma once

#include <cstdint>
#include <vector>

namespace platform {

constexpr std::uint32_t MakeFourCC(char a, char b, char c, char d)
{
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(a)) |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(b)) << 8 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(c)) << 16 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(d)) << 24;
}

constexpr std::uint32_t kFourCCRiff = MakeFourCC('R', 'I', 'F', 'F');
constexpr std::uint32_t kFourCCList = MakeFourCC('L', 'I', 'S', 'T');

// Describes one chunk while it is being written or read.
struct ChunkInfo {
    static constexpr std::uint32_t kDirty = 0x10000;  // size field must be fixed on ascend

    std::uint32_t ckid = 0;
    std::uint32_t cksize = 0;
    std::uint32_t fccType = 0;      // form type of a RIFF or LIST chunk
    std::uint32_t dwDataOffset = 0; // file offset of the chunk's data (its form type for RIFF/LIST)
    std::uint32_t dwFlags = 0;
};

// The I/O buffer handed out so that a caller can fill it directly (GetInfo / Advance / SetInfo).
struct IoBufferInfo {
    static constexpr std::uint32_t kDirty = 0x10000;  // the caller put bytes into the buffer

    std::uint32_t dwFlags = 0;
    std::uint8_t* pchBuffer = nullptr;
    std::uint8_t* pchNext = nullptr;      // next byte to read or write
    std::uint8_t* pchEndRead = nullptr;   // end of the valid bytes
    std::uint8_t* pchEndWrite = nullptr;  // end of the buffer
    std::int64_t lBufOffset = 0;          // file offset of pchBuffer
};

// A buffered RIFF file writer over a plain file: chunks are created, descended into and
// ascended from (fixing their sizes and padding them to an even length).
class CRiffWriter {
public:
    static constexpr std::size_t kDefaultBufferSize = 8192;

    enum : unsigned {
        kCreateRiff = 0x20,  // CreateChunk: a RIFF chunk with form type
        kCreateList = 0x40,  // CreateChunk: a LIST chunk with form type
        kFindChunk = 0x10,   // Descend: the next chunk with ckid
        kFindRiff = 0x20,    // Descend: the next RIFF chunk with fccType
        kFindList = 0x40,    // Descend: the next LIST chunk with fccType
    };

    explicit CRiffWriter(std::size_t bufferSize = kDefaultBufferSize);
    ~CRiffWriter();
    CRiffWriter(const CRiffWriter&) = delete;
    CRiffWriter& operator=(const CRiffWriter&) = delete;

    // Creates (or truncates) the file for reading and writing.
    bool Create(const char* path);
    // Writes out the buffer and closes the file; false when anything could not be written.
    bool Close();
    bool IsOpen() const { return m_fd >= 0; }

    // Buffered byte I/O at the current position. Return the count moved, or -1 on error.
    long Write(const void* bytes, long count);
    long Read(void* bytes, long count);
    // origin: SEEK_SET, SEEK_CUR or SEEK_END. Returns the new position or -1.
    std::int64_t Seek(std::int64_t offset, int origin);
    std::int64_t Tell() const { return m_bufOffset + static_cast<std::int64_t>(m_pos); }

    // Writes a chunk header at the current position and leaves the position at its data.
    bool CreateChunk(ChunkInfo& ck, unsigned flags);
    // Reads chunk headers from the current position until one matches (or the first one
    // without a find flag); stops at the end of `parent` when given.
    bool Descend(ChunkInfo& ck, const ChunkInfo* parent, unsigned flags);
    // Leaves a chunk: writes its size when it is dirty, pads it to an even length and
    // positions the file after it.
    bool Ascend(ChunkInfo& ck);

    // Direct access to the I/O buffer.
    bool GetInfo(IoBufferInfo& info) const;
    bool SetInfo(const IoBufferInfo& info);
    // Writes out the buffer the caller filled (when dirty) and gives a fresh one that starts
    // at the caller's next byte.
    bool Advance(IoBufferInfo& info);

private:
    bool Flush();
    bool MoveBufferTo(std::int64_t fileOffset);
    bool Fill();

    int m_fd = -1;
    std::vector<std::uint8_t> m_buf;
    std::int64_t m_bufOffset = 0;  // file offset of m_buf[0]
    std::size_t m_pos = 0;         // current position within the buffer
    std::size_t m_valid = 0;       // bytes of the buffer that hold file content
    bool m_dirty = false;          // m_buf[0, m_valid) differs from the file
};

}  // namespace platform
