#pragma once

#include "platform/ResultCodes.h"
#include "platform/RiffWriter.h"
#include "platform/WaveFormat.h"

#include <cstdint>
#include <memory>
#include <span>

// Writes recorded sound into a RIFF WAVE file: 'fmt ', 'fact' (0xFFFFFFFF while writing, 0 once
// closed) and 'data', with the sizes fixed when the file is closed.
class CWaveFileWriter {
public:
    static constexpr int kModeRead = 1;
    static constexpr int kModeWrite = 2;

    CWaveFileWriter();
    ~CWaveFileWriter();
    CWaveFileWriter(const CWaveFileWriter&) = delete;
    CWaveFileWriter& operator=(const CWaveFileWriter&) = delete;

    // Creates the file and writes its header. File errors are not reported: a file that could
    // not be created takes no data. `extra` holds the cbSize extra bytes of a format other than
    // PCM (missing ones are written as 0).
    platform::HRESULT Open(const char* path, const platform::WaveFormatEx* format, int mode,
                           std::span<const std::uint8_t> extra = {});
    // Appends bytes to the 'data' chunk; `written` tells how many reached the I/O buffer.
    platform::HRESULT Write(std::uint32_t count, const std::uint8_t* bytes, std::uint32_t* written);
    // Finishes the file (sizes, 'fact' value) and closes it.
    platform::HRESULT Close();

    bool IsOpen() const { return m_file != nullptr; }

private:
    bool WriteHeader(const platform::WaveFormatEx& format, std::span<const std::uint8_t> extra);

    std::unique_ptr<platform::CRiffWriter> m_file;  // null while no file is open
    platform::ChunkInfo m_ck;
    platform::ChunkInfo m_ckRiff;
    platform::IoBufferInfo m_ioInfo;
    int m_nMode = 0;
};
