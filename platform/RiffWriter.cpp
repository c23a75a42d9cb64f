/*
 * Reads and writes a RIFF file through one buffer window: m_buf mirrors the m_valid bytes of the
 * file that start at m_bufOffset, m_pos is the cursor within them, and m_dirty marks bytes not yet
 * written back. Write, Read and Seek move the cursor inside that window and slide it with
 * MoveBufferTo, which flushes before the window moves. CreateChunk, Descend and Ascend are built
 * on those byte calls. GetInfo, SetInfo and Advance let a caller fill the same window directly.
 */
#include "platform/RiffWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Stores v as four little-endian bytes, the byte order RIFF uses for sizes and FOURCCs; GetLE32
// below reverses it.
void PutLE32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

std::uint32_t GetLE32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Uses pwrite, so the descriptor's own file offset is never moved. After a short write it
// continues from where it stopped, and it retries after a signal interruption; any other error, or
// a write of zero bytes, returns false.
bool WriteAllAt(int fd, const std::uint8_t* p, std::size_t n, std::int64_t offset)
{
    while (n > 0) {
        ssize_t w = pwrite(fd, p, n, offset);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= static_cast<std::size_t>(w);
        offset += w;
    }
    return true;
}

}  // namespace

// With a zero-size buffer, Write would keep sliding the window without ever copying a byte.
CRiffWriter::CRiffWriter(std::size_t bufferSize) : m_buf(std::max<std::size_t>(bufferSize, 16)) {}

CRiffWriter::~CRiffWriter()
{
    Close();
}

// Any file already open is flushed and closed first. The new file starts empty, with the window at
// offset 0; the process umask narrows mode 0666.
bool CRiffWriter::Create(const char* path)
{
    Close();
    if (!path)
        return false;
    m_fd = open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    m_bufOffset = 0;
    m_pos = m_valid = 0;
    m_dirty = false;
    return m_fd >= 0;
}

bool CRiffWriter::Close()
{
    if (m_fd < 0)
        return false;
    // A failed flush still closes the descriptor, but Close then reports false.
    bool ok = Flush();
    if (close(m_fd) != 0)
        ok = false;
    m_fd = -1;
    m_bufOffset = 0;
    m_pos = m_valid = 0;
    m_dirty = false;
    return ok;
}

// Writes the whole window [0, m_valid) back at m_bufOffset, bytes that were only read included. On
// failure m_dirty stays set.
bool CRiffWriter::Flush()
{
    if (!m_dirty || m_valid == 0) {
        m_dirty = false;
        return true;
    }
    if (!WriteAllAt(m_fd, m_buf.data(), m_valid, m_bufOffset))
        return false;
    m_dirty = false;
    return true;
}

// Every window change goes through here, so dirty bytes reach the file before the buffer is
// reused; the new window starts empty at fileOffset.
bool CRiffWriter::MoveBufferTo(std::int64_t fileOffset)
{
    if (!Flush())
        return false;
    m_bufOffset = fileOffset;
    m_pos = m_valid = 0;
    return true;
}

// Refills the window from the current position. A read of zero bytes leaves m_valid at 0, which
// Read takes as end of file.
bool CRiffWriter::Fill()
{
    if (!MoveBufferTo(Tell()))
        return false;
    for (;;) {
        ssize_t n = pread(m_fd, m_buf.data(), m_buf.size(), m_bufOffset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        m_valid = static_cast<std::size_t>(n);
        return true;
    }
}

// When the cursor reaches the buffer's end, the window slides to Tell() and copying continues. For
// example, with a 16-byte buffer, m_pos 10 and count 20, it copies 6 bytes, moves the window to
// m_bufOffset+16 and copies the other 14.
long CRiffWriter::Write(const void* bytes, long count)
{
    if (m_fd < 0 || count < 0 || (count > 0 && !bytes))
        return -1;
    auto* p = static_cast<const std::uint8_t*>(bytes);
    long done = 0;
    while (done < count) {
        if (m_pos == m_buf.size() && !MoveBufferTo(Tell()))
            return -1;
        std::size_t n = std::min(static_cast<std::size_t>(count - done), m_buf.size() - m_pos);
        std::memcpy(m_buf.data() + m_pos, p + done, n);
        m_pos += n;
        m_valid = std::max(m_valid, m_pos);
        m_dirty = true;
        done += static_cast<long>(n);
    }
    return done;
}

// A count shorter than requested means the file ended.
long CRiffWriter::Read(void* bytes, long count)
{
    if (m_fd < 0 || count < 0 || (count > 0 && !bytes))
        return -1;
    auto* p = static_cast<std::uint8_t*>(bytes);
    long done = 0;
    while (done < count) {
        if (m_pos == m_valid) {
            if (!Fill())
                return -1;
            if (m_valid == 0)
                break;  // end of file
        }
        std::size_t n = std::min(static_cast<std::size_t>(count - done), m_valid - m_pos);
        std::memcpy(p + done, m_buf.data() + m_pos, n);
        m_pos += n;
        done += static_cast<long>(n);
    }
    return done;
}

std::int64_t CRiffWriter::Seek(std::int64_t offset, int origin)
{
    if (m_fd < 0)
        return -1;
    std::int64_t target;
    switch (origin) {
    case SEEK_SET:
        target = offset;
        break;
    case SEEK_CUR:
        target = Tell() + offset;
        break;
    case SEEK_END: {
        // Flushing first lets fstat see the buffered bytes; the end is the larger of the file size
        // and the window's end.
        if (!Flush())
            return -1;
        struct stat st {};
        if (fstat(m_fd, &st) != 0)
            return -1;
        target = std::max<std::int64_t>(st.st_size, m_bufOffset + static_cast<std::int64_t>(m_valid)) + offset;
        break;
    }
    default:
        return -1;
    }
    if (target < 0)
        return -1;
    // A target inside the window, or exactly at its end, only moves the cursor. For example, a
    // window at 8192 that holds 100 bytes takes a seek to 8250 as m_pos 58, with no I/O.
    if (target >= m_bufOffset && target <= m_bufOffset + static_cast<std::int64_t>(m_valid)) {
        m_pos = static_cast<std::size_t>(target - m_bufOffset);
        return target;
    }
    return MoveBufferTo(target) ? target : -1;
}

bool CRiffWriter::CreateChunk(ChunkInfo& ck, unsigned flags)
{
    if (m_fd < 0)
        return false;
    bool form = false;
    if (flags & kCreateRiff) {
        ck.ckid = kFourCCRiff;
        form = true;
    } else if (flags & kCreateList) {
        ck.ckid = kFourCCList;
        form = true;
    }
    const std::int64_t start = Tell();
    // dwDataOffset is 32 bits wide, so a chunk whose data would start beyond that range is
    // refused.
    if (start + 8 > std::numeric_limits<std::uint32_t>::max())
        return false;
    std::uint8_t header[12];
    PutLE32(header, ck.ckid);
    // The caller's cksize is only a placeholder; Ascend rewrites it because kDirty is set below.
    PutLE32(header + 4, ck.cksize);
    PutLE32(header + 8, ck.fccType);
    const long n = form ? 12 : 8;
    if (Write(header, n) != n)
        return false;
    // For RIFF and LIST the data offset points at the form type, so the size Ascend computes
    // includes those 4 bytes.
    ck.dwDataOffset = static_cast<std::uint32_t>(start + 8);
    ck.dwFlags = ChunkInfo::kDirty;
    return true;
}

bool CRiffWriter::Descend(ChunkInfo& ck, const ChunkInfo* parent, unsigned flags)
{
    if (m_fd < 0)
        return false;
    const std::int64_t limit = parent ? static_cast<std::int64_t>(parent->dwDataOffset) + parent->cksize
                                      : std::numeric_limits<std::int64_t>::max();
    for (;;) {
        const std::int64_t start = Tell();
        if (start + 8 > limit)
            return false;
        std::uint8_t header[8];
        if (Read(header, 8) != 8)
            return false;
        const std::uint32_t id = GetLE32(header);
        const std::uint32_t size = GetLE32(header + 4);
        std::uint32_t type = 0;
        const bool form = id == kFourCCRiff || id == kFourCCList;
        if (form) {
            std::uint8_t t[4];
            if (size < 4 || Read(t, 4) != 4)
                return false;
            type = GetLE32(t);
        }
        // With none of the find flags given, the first chunk read matches.
        bool match = true;
        if (flags & kFindChunk)
            match = id == ck.ckid;
        else if (flags & kFindRiff)
            match = id == kFourCCRiff && type == ck.fccType;
        else if (flags & kFindList)
            match = id == kFourCCList && type == ck.fccType;
        if (match) {
            ck.ckid = id;
            ck.cksize = size;
            ck.fccType = type;
            ck.dwDataOffset = static_cast<std::uint32_t>(start + 8);
            ck.dwFlags = 0;
            return true;
        }
        // Skips the data and its pad byte. For example, a header at 12 with size 5 puts the next
        // header at 12+8+5+1 = 26.
        const std::int64_t next = start + 8 + size + (size & 1);
        if (Seek(next, SEEK_SET) != next)
            return false;
    }
}

bool CRiffWriter::Ascend(ChunkInfo& ck)
{
    if (m_fd < 0)
        return false;
    // The size comes from the current position, so the caller must stand at the end of the chunk's
    // data. For example, data offset 12 and position 27 give size 15: a zero pad byte is written,
    // 15 goes into the field at offset 8, and the position ends at 28.
    if (ck.dwFlags & ChunkInfo::kDirty) {
        const std::int64_t end = Tell();
        const std::int64_t size = end - ck.dwDataOffset;
        if (size < 0 || size > std::numeric_limits<std::uint32_t>::max())
            return false;
        if (size & 1) {
            const std::uint8_t pad = 0;
            if (Write(&pad, 1) != 1)
                return false;
        }
        std::uint8_t field[4];
        PutLE32(field, static_cast<std::uint32_t>(size));
        if (Seek(static_cast<std::int64_t>(ck.dwDataOffset) - 4, SEEK_SET) < 0 || Write(field, 4) != 4)
            return false;
        ck.cksize = static_cast<std::uint32_t>(size);
        ck.dwFlags &= ~ChunkInfo::kDirty;
    }
    // A clean chunk, such as one Descend found, is skipped using its stored cksize.
    const std::int64_t after = static_cast<std::int64_t>(ck.dwDataOffset) + ck.cksize + (ck.cksize & 1);
    return Seek(after, SEEK_SET) == after;
}

bool CRiffWriter::GetInfo(IoBufferInfo& info) const
{
    if (m_fd < 0)
        return false;
    // The caller may write through these pointers up to pchEndWrite, beyond the valid bytes.
    auto* base = const_cast<std::uint8_t*>(m_buf.data());
    info.dwFlags = m_dirty ? IoBufferInfo::kDirty : 0;
    info.pchBuffer = base;
    info.pchNext = base + m_pos;
    info.pchEndRead = base + m_valid;
    info.pchEndWrite = base + m_buf.size();
    info.lBufOffset = m_bufOffset;
    return true;
}

bool CRiffWriter::SetInfo(const IoBufferInfo& info)
{
    // The buffer pointer must be this writer's own, and pchNext must lie within it. A dirty info
    // extends m_valid to the caller's next byte; a clean one only moves the cursor, clamped to the
    // valid bytes.
    if (m_fd < 0 || info.pchBuffer != m_buf.data() || info.pchNext < info.pchBuffer ||
        info.pchNext > m_buf.data() + m_buf.size())
        return false;
    m_pos = static_cast<std::size_t>(info.pchNext - info.pchBuffer);
    if (info.dwFlags & IoBufferInfo::kDirty) {
        m_valid = std::max(m_valid, m_pos);
        m_dirty = true;
    } else {
        m_pos = std::min(m_pos, m_valid);
    }
    return true;
}

bool CRiffWriter::Advance(IoBufferInfo& info)
{
    if (!SetInfo(info) || !MoveBufferTo(Tell()))
        return false;
    GetInfo(info);
    return true;
}

}  // namespace platform
