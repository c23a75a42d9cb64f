/*
 * Records grabbed frames into an AVI file through a three-way dispatch: AppendFrame calls the
 * handler indexed by m_nState, which is a refusing stub, the first-frame setup or the usual write.
 * The first frame creates the surface, frame buffer, file, stream and compressed stream in that
 * order, stopping at the first failure. Any failure runs ReleaseMemory, which finishes the file
 * and drops the state to kFailed, so every later frame is refused at once.
 */
#include "record/AviWriter.h"

#include "record/CaptureSettings.h"

#include <QImage>

#include <cstring>
#include <new>

using platform::HRESULT;
using platform::kResultFail;
using platform::kResultOk;

// The table's order follows State (kFailed 0, kWaitingForFirstFrame 1, kWriting 2) because
// AppendFrame indexes it with m_nState, so the enum and this array must change together.
CAviWriter::CAviWriter(const std::string& path, std::uint32_t compressorFourcc, int quality, int framesPerSecond)
    : m_fccCompressor(compressorFourcc),
      m_strPath(path),
      m_strLastError("Method Succeeded"),
      m_nState(kWaitingForFirstFrame),
      m_nQuality(quality),
      m_nFramesPerSecond(framesPerSecond),
      m_pAppendFrame{&CAviWriter::AppendDummy, &CAviWriter::AppendFrameFirstTime, &CAviWriter::AppendFrameUsual}
{
}

CAviWriter::~CAviWriter()
{
    ReleaseMemory();
}

const std::uint8_t* CAviWriter::SetCompressorState(const void* bytes, std::uint32_t size)
{
    // The old state is dropped first, so a failed allocation leaves the writer with no state
    // rather than the previous one.
    m_hCompressorState.reset();
    m_nCompressorStateSize = 0;
    StateBlock block = AllocStateBlock(size);
    if (!block)
        return nullptr;
    // With null bytes the block stays zero-filled as AllocStateBlock returns it; a size of 0 gives
    // a null block and so no state.
    if (bytes)
        std::memcpy(block.get(), bytes, size);
    m_hCompressorState = std::move(block);
    m_nCompressorStateSize = size;
    return m_hCompressorState.get();
}

HRESULT CAviWriter::AppendFrame(int width, int height, const void* bits, int bitsPerPixel)
{
    return (this->*m_pAppendFrame[m_nState])(width, height, bits, bitsPerPixel);
}

HRESULT CAviWriter::AppendDummy(int, int, const void*, int)
{
    return kResultFail;
}

HRESULT CAviWriter::AppendFrameFirstTime(int width, int height, const void* bits, int bitsPerPixel)
{
    // ReleaseMemory sets kFailed, so after a failed setup every later AppendFrame lands in
    // AppendDummy.
    if (InitMovieCreation(width, height, bitsPerPixel) != kResultOk) {
        ReleaseMemory();
        return kResultFail;
    }
    // The format is recorded only after setup succeeds; AppendFrameUsual then compares the first
    // frame with itself and writes it as sample 0.
    m_nWidth = width;
    m_nHeight = height;
    m_nBitsPerPixel = bitsPerPixel;
    m_nState = kWriting;
    return AppendFrameUsual(width, height, bits, bitsPerPixel);
}

HRESULT CAviWriter::AppendFrameUsual(int width, int height, const void* bits, int bitsPerPixel)
{
    // A frame of another size or depth would be read with the first frame's layout.
    bool sameFormat = width == m_nWidth && height == m_nHeight && bitsPerPixel == m_nBitsPerPixel;
    // Width times height times whole bytes per pixel, e.g. 550 x 400 at 32 bits gives 880000
    // bytes.
    long sampleSize = long(width) * height * (bitsPerPixel / 8);
    if (!sameFormat || !bits ||
        m_pCompressedStream->Write(m_nFrameIndex, 1, bits, sampleSize, 0) != kResultOk) {
        SetErrorMessage("Unable to Write Video Stream to the output Movie File");
        ReleaseMemory();
        return kResultFail;
    }
    // The index of the next sample to write: it starts at 0 and grows by one per frame written.
    ++m_nFrameIndex;
    return kResultOk;
}

HRESULT CAviWriter::InitMovieCreation(int width, int height, int bitsPerPixel)
{
    const std::int64_t frameSize = platform::DibFrameSize(width, height, bitsPerPixel);

    m_pMemDC.reset(new (std::nothrow) QImage(1, 1, QImage::Format_ARGB32_Premultiplied));
    if (!m_pMemDC || m_pMemDC->isNull()) {
        SetErrorMessage("Unable to Create Compatible DC");
        return kResultFail;
    }

    // The buffer is allocated only for a positive size that fits a signed 32-bit length; otherwise
    // it stays null and the setup fails.
    if (width > 0 && height > 0 && frameSize > 0 && frameSize <= 0x7FFFFFFF)
        m_pFrameBuffer.reset(new (std::nothrow) std::uint8_t[std::size_t(frameSize)]);
    if (!m_pFrameBuffer) {
        SetErrorMessage("Unable to Allocate Memory on Heap");
        return kResultFail;
    }

    if (platform::AviFile::Open(m_strPath, platform::kOpenWrite | platform::kOpenCreate, &m_pAviFile) != kResultOk) {
        SetErrorMessage("Unable to Create the Movie File");
        return kResultFail;
    }

    m_streamInfo = platform::AviStreamInfo{};
    m_streamInfo.fccType = platform::kStreamTypeVideo;
    m_streamInfo.fccHandler = 0;
    m_streamInfo.scale = 1;
    // With scale 1 the stream's rate is simply the frames per second, e.g. 15 / 1.
    m_streamInfo.rate = std::uint32_t(m_nFramesPerSecond);
    // One uncompressed frame is the suggested read buffer.
    m_streamInfo.suggestedBufferSize = std::uint32_t(frameSize);
    m_streamInfo.quality = std::uint32_t(-1);  // the compressor's default
    m_streamInfo.frame = {0, 0, width, height};
    m_streamInfo.name = "Video Stream";
    if (platform::AviFile::CreateStream(m_pAviFile, m_streamInfo, &m_pStream) != kResultOk) {
        SetErrorMessage("Unable to Create Video Stream in the Movie File");
        return kResultFail;
    }

    m_compressOptions = platform::AviCompressOptions{};
    m_compressOptions.fccType = platform::kStreamTypeVideo;
    m_compressOptions.fccHandler = m_fccCompressor;
    m_compressOptions.keyFrameEvery = std::uint32_t(m_nFramesPerSecond);  // one key frame each second
    // The writer's percent becomes the 0..10000 quality scale, e.g. 80 gives 8000.
    m_compressOptions.quality = std::uint32_t(m_nQuality) * 100;
    m_compressOptions.bytesPerSecond = 0;
    m_compressOptions.flags = platform::kCompressKeyFrames | platform::kCompressValid;
    m_compressOptions.parms = m_hCompressorState.get();
    // Without held state parms is null, and its size is then reported as 0 even if a size was once
    // stored.
    m_compressOptions.parmsSize = m_hCompressorState ? m_nCompressorStateSize : 0;
    if (platform::AviCompressedStream::Make(m_pStream, m_compressOptions, &m_pCompressedStream) != kResultOk) {
        SetErrorMessage("Unable to Create Compressed Stream: Check your CODEC options");
        return kResultFail;
    }

    // The input format given to the compressed stream is the uncompressed bitmap header for the
    // first frame's size and depth.
    const platform::BitmapInfoHeader bih = platform::DibHeader(width, height, bitsPerPixel);
    if (m_pCompressedStream->SetFormat(0, &bih, sizeof bih) != kResultOk) {
        SetErrorMessage("Unable to Set Video Stream Format");
        return kResultFail;
    }
    return kResultOk;
}

void CAviWriter::ReleaseMemory()
{
    // kFailed comes first, so any later AppendFrame is refused, not handled with released objects.
    m_nState = kFailed;
    m_pMemDC.reset();
    // In this order: releasing the file finishes it on disk.
    m_pCompressedStream.reset();
    m_pStream.reset();
    m_pAviFile.reset();
    m_pFrameBuffer.reset();
    // The compressor state is released too, so a failed writer holds nothing of it.
    m_hCompressorState.reset();
    m_nCompressorStateSize = 0;
}
