#pragma once

#include "platform/AviFile.h"

#include <cstdint>
#include <memory>
#include <string>

class QImage;

// Writes the frames the recorder grabs into a compressed AVI file. The first frame fixes the
// size and depth, creates the file and its streams; every later frame must match it. The
// file is finished on disk when the writer releases its streams: at destruction, or at once
// after a failure. Used by one thread at a time; the recorder holds its own lock.
class CAviWriter {
public:
    enum State { kFailed = 0, kWaitingForFirstFrame = 1, kWriting = 2 };

    CAviWriter(const std::string& path, std::uint32_t compressorFourcc, int quality, int framesPerSecond);
    virtual ~CAviWriter();
    CAviWriter(const CAviWriter&) = delete;
    CAviWriter& operator=(const CAviWriter&) = delete;

    // Keeps a copy of the compressor's saved configuration for the compressed stream. Returns
    // the copy, or null when it cannot be allocated (the writer then holds no state).
    const std::uint8_t* SetCompressorState(const void* bytes, std::uint32_t size);

    // `bits`: height rows of width pixels at 24 or 32 bits, the bottom row first, each row
    // padded to a multiple of 4 bytes. 0 on success, 0x80004005 on failure.
    platform::HRESULT AppendFrame(int width, int height, const void* bits, int bitsPerPixel);

    const char* GetLastErrorText() const { return m_strLastError.c_str(); }

    int GetState() const { return m_nState; }
    long GetFrameIndex() const { return m_nFrameIndex; }
    const platform::AviStreamInfo& GetStreamInfo() const { return m_streamInfo; }
    const platform::AviCompressOptions& GetCompressOptions() const { return m_compressOptions; }

protected:
    platform::HRESULT InitMovieCreation(int width, int height, int bitsPerPixel);
    void ReleaseMemory();
    void SetErrorMessage(const char* text) { m_strLastError = text; }

private:
    using AppendFn = platform::HRESULT (CAviWriter::*)(int, int, const void*, int);
    platform::HRESULT AppendDummy(int width, int height, const void* bits, int bitsPerPixel);
    platform::HRESULT AppendFrameFirstTime(int width, int height, const void* bits, int bitsPerPixel);
    platform::HRESULT AppendFrameUsual(int width, int height, const void* bits, int bitsPerPixel);

    std::unique_ptr<QImage> m_pMemDC;                // surface compatible with the player's pictures
    std::unique_ptr<std::uint8_t[]> m_pFrameBuffer;  // one frame as a bottom-up bitmap
    long m_nFrameIndex = 0;
    std::shared_ptr<platform::AviFile> m_pAviFile;
    std::shared_ptr<platform::AviStream> m_pStream;
    std::shared_ptr<platform::AviCompressedStream> m_pCompressedStream;
    platform::AviStreamInfo m_streamInfo;
    platform::AviCompressOptions m_compressOptions;
    std::uint32_t m_fccCompressor;
    std::string m_strPath;
    std::string m_strLastError;
    int m_nState;
    int m_nQuality;
    int m_nFramesPerSecond;
    AppendFn m_pAppendFrame[3];
    std::unique_ptr<std::uint8_t[]> m_hCompressorState;
    std::uint32_t m_nCompressorStateSize = 0;
    // The first frame's format, which every later frame must have.
    int m_nWidth = 0;
    int m_nHeight = 0;
    int m_nBitsPerPixel = 0;
};
