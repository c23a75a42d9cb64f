/*
 * Writes a RIFF WAVE file through CRiffWriter. Open creates the file and lays down the header: a
 * RIFF chunk of type WAVE, a fmt chunk, a fact chunk holding a placeholder and an open data chunk.
 * Write then copies sample bytes into the writer's I/O buffer, which m_ioInfo tracks. Close, also
 * run by the destructor, hands the buffer back, ascends out of the data and RIFF chunks, then goes
 * back to rewrite the fact value. Write only works between a successful Open and Close, since it
 * needs m_file and m_ioInfo.
 */
#include "record/WaveFileWriter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace platform;

namespace {

constexpr std::uint32_t kWave = MakeFourCC('W', 'A', 'V', 'E');
constexpr std::uint32_t kFmt = MakeFourCC('f', 'm', 't', ' ');
constexpr std::uint32_t kFact = MakeFourCC('f', 'a', 'c', 't');
constexpr std::uint32_t kData = MakeFourCC('d', 'a', 't', 'a');

// Little-endian, advancing the caller's pointer, so consecutive calls pack fields back to back:
// 0x1234 becomes the bytes 34 12.
void Put16(std::uint8_t*& p, std::uint16_t v)
{
    *p++ = static_cast<std::uint8_t>(v);
    *p++ = static_cast<std::uint8_t>(v >> 8);
}

void Put32(std::uint8_t*& p, std::uint32_t v)
{
    Put16(p, static_cast<std::uint16_t>(v));
    Put16(p, static_cast<std::uint16_t>(v >> 16));
}

bool WriteLE32(CRiffWriter& file, std::uint32_t v)
{
    std::uint8_t b[4];
    std::uint8_t* p = b;
    Put32(p, v);
    return file.Write(b, 4) == 4;
}

}  // namespace

CWaveFileWriter::CWaveFileWriter() = default;

CWaveFileWriter::~CWaveFileWriter()
{
    Close();
}

HRESULT CWaveFileWriter::Open(const char* path, const WaveFormatEx* format, int mode,
                              std::span<const std::uint8_t> extra)
{
    if (!path || !format)
        return E_INVALIDARG;
    Close();  // a writer opened twice must not leak its first file
    m_nMode = mode;
    if (mode != kModeWrite)
        return E_NOTIMPL;  // the program never reads WAVE files

    auto file = std::make_unique<CRiffWriter>();
    if (!file->Create(path))
        return S_OK;  // not reported: Write will say the file is not open
    m_file = std::move(file);
    if (!WriteHeader(*format, extra))
        m_file.reset();  // a file without its header takes no data
    return S_OK;
}

bool CWaveFileWriter::WriteHeader(const WaveFormatEx& format, std::span<const std::uint8_t> extra)
{
    CRiffWriter& file = *m_file;

    m_ckRiff = ChunkInfo{};
    m_ckRiff.fccType = kWave;
    if (!file.CreateChunk(m_ckRiff, CRiffWriter::kCreateRiff))
        return false;

    m_ck = ChunkInfo{};
    m_ck.ckid = kFmt;
    const bool pcm = format.wFormatTag == kWaveFormatPcm;
    // PCM descriptions have no cbSize field, so their fmt chunk is 16 bytes. Other formats carry
    // the full structure plus cbSize extra bytes, so a cbSize of 2 gives kWaveFormatExBytes + 2.
    const std::uint32_t fmtSize = pcm ? 16u : static_cast<std::uint32_t>(kWaveFormatExBytes) + format.cbSize;
    m_ck.cksize = fmtSize;
    if (!file.CreateChunk(m_ck, 0))
        return false;
    std::uint8_t desc[kWaveFormatExBytes];
    std::uint8_t* p = desc;
    Put16(p, format.wFormatTag);
    Put16(p, format.nChannels);
    Put32(p, format.nSamplesPerSec);
    Put32(p, format.nAvgBytesPerSec);
    Put16(p, format.nBlockAlign);
    Put16(p, format.wBitsPerSample);
    Put16(p, format.cbSize);
    // For PCM only the first 16 bytes of desc go out, which drops the cbSize written above.
    const long descBytes = pcm ? 16 : kWaveFormatExBytes;
    if (file.Write(desc, descBytes) != descBytes)
        return false;
    if (!pcm && format.cbSize > 0) {
        // The extra bytes always fill exactly cbSize. With cbSize 4 and a 2-byte span, 2 bytes are
        // copied and 2 zeros follow; a longer span is cut to cbSize.
        std::vector<std::uint8_t> extraBytes(format.cbSize, 0);
        std::copy_n(extra.begin(), std::min<std::size_t>(extra.size(), format.cbSize), extraBytes.begin());
        if (file.Write(extraBytes.data(), format.cbSize) != format.cbSize)
            return false;
    }
    if (!file.Ascend(m_ck))
        return false;

    m_ck = ChunkInfo{};
    m_ck.ckid = kFact;
    m_ck.cksize = 4;
    // The fact value starts as 0xFFFFFFFF; Close later seeks back to this chunk and writes 0 over
    // it.
    if (!file.CreateChunk(m_ck, 0) || !WriteLE32(file, 0xFFFFFFFFu) || !file.Ascend(m_ck))
        return false;

    m_ck = ChunkInfo{};
    m_ck.ckid = kData;
    // The data chunk stays open in m_ck until Close ascends it. GetInfo supplies the buffer
    // pointers that Write fills.
    if (!file.CreateChunk(m_ck, 0))
        return false;
    return file.GetInfo(m_ioInfo);
}

HRESULT CWaveFileWriter::Write(std::uint32_t count, const std::uint8_t* bytes, std::uint32_t* written)
{
    if (!m_file)
        return CO_E_NOTINITIALIZED;
    if (!bytes || !written)
        return E_INVALIDARG;
    *written = 0;
    while (*written < count) {
        // A full buffer is marked dirty and advanced to get fresh room. If Advance fails, the loop
        // ends and the call still returns S_OK, so the caller sees the shortfall only through
        // *written.
        if (m_ioInfo.pchNext == m_ioInfo.pchEndWrite) {
            m_ioInfo.dwFlags |= IoBufferInfo::kDirty;
            if (!m_file->Advance(m_ioInfo))
                break;
        }
        // Whole runs instead of single bytes; the bytes land in the same order.
        const std::uint32_t room = static_cast<std::uint32_t>(m_ioInfo.pchEndWrite - m_ioInfo.pchNext);
        const std::uint32_t n = std::min(room, count - *written);
        std::memcpy(m_ioInfo.pchNext, bytes + *written, n);
        m_ioInfo.pchNext += n;
        m_ioInfo.dwFlags |= IoBufferInfo::kDirty;
        *written += n;
    }
    return S_OK;
}

HRESULT CWaveFileWriter::Close()
{
    // The destructor calls Close and ignores this result, so closing an unopened or already closed
    // writer is harmless.
    if (!m_file)
        return CO_E_NOTINITIALIZED;
    CRiffWriter& file = *m_file;
    if (m_nMode == kModeWrite) {
        m_ioInfo.dwFlags |= IoBufferInfo::kDirty;
        // The lambda lets the first failing step skip the rest, while the file is still released
        // below.
        [&] {
            if (!file.SetInfo(m_ioInfo))
                return;
            if (!file.Ascend(m_ck))
                return;
            if (!file.Ascend(m_ckRiff))
                return;
            // After leaving the RIFF chunk, the file is rewound and the RIFF and fact chunks are
            // found again by their identifiers.
            if (file.Seek(0, SEEK_SET) != 0)
                return;
            if (!file.Descend(m_ckRiff, nullptr, CRiffWriter::kFindRiff))
                return;
            m_ck.ckid = kFact;
            if (!file.Descend(m_ck, &m_ckRiff, CRiffWriter::kFindChunk))
                return;
            if (!WriteLE32(file, 0))
                return;
            if (!file.Ascend(m_ck))
                return;
            file.Ascend(m_ckRiff);
        }();
    }
    m_file.reset();  // closes the file
    // Clearing the buffer state keeps a later Open from starting with pointers into the released
    // file.
    m_ioInfo = IoBufferInfo{};
    return S_OK;
}
