#pragma once

#include "platform/ResultCodes.h"
#include "platform/VideoCompressor.h"

#include <cstdint>
#include <memory>
#include <string>

struct AVFormatContext;
struct AVStream;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace platform {

// Result codes of the recording engine.
constexpr HRESULT kResultOk = S_OK;
constexpr HRESULT kResultFail = E_FAIL;

constexpr std::uint32_t kStreamTypeVideo = MakeFourcc('v', 'i', 'd', 's');

// Open modes of AviFile::Open.
constexpr unsigned kOpenWrite = 0x0001;
constexpr unsigned kOpenCreate = 0x1000;

// Flags of AviCompressOptions.
constexpr std::uint32_t kCompressKeyFrames = 0x4;  // keyFrameEvery is valid
constexpr std::uint32_t kCompressValid = 0x8;      // the record is filled in

// The 40-byte bitmap information header that describes the frames handed to a stream.
struct BitmapInfoHeader {
    std::uint32_t size = 40;
    std::int32_t width = 0;
    std::int32_t height = 0;  // positive: bottom-up rows
    std::uint16_t planes = 1;
    std::uint16_t bitCount = 0;
    std::uint32_t compression = 0;  // 0: uncompressed RGB
    std::uint32_t sizeImage = 0;
    std::int32_t xPelsPerMeter = 0;
    std::int32_t yPelsPerMeter = 0;
    std::uint32_t clrUsed = 0;
    std::uint32_t clrImportant = 0;
};
static_assert(sizeof(BitmapInfoHeader) == 40);

// Bytes of one frame as a bottom-up bitmap: rows rounded up to a multiple of 4 bytes.
constexpr std::int64_t DibFrameSize(int width, int height, int bitsPerPixel)
{
    return ((std::int64_t(width) * bitsPerPixel + 31) / 32) * 4 * height;
}

// The header of an uncompressed frame of this size and depth, bottom-up rows.
constexpr BitmapInfoHeader DibHeader(int width, int height, int bitsPerPixel)
{
    BitmapInfoHeader bih;
    bih.width = width;
    bih.height = height;
    bih.planes = 1;
    bih.bitCount = std::uint16_t(bitsPerPixel);
    bih.compression = 0;
    bih.sizeImage = std::uint32_t(DibFrameSize(width, height, bitsPerPixel));
    return bih;
}

struct AviRect {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// The description of a stream to create.
struct AviStreamInfo {
    std::uint32_t fccType = 0;
    std::uint32_t fccHandler = 0;
    std::uint32_t flags = 0;
    std::uint32_t caps = 0;
    std::uint16_t priority = 0;
    std::uint16_t language = 0;
    std::uint32_t scale = 0;  // rate / scale samples per second
    std::uint32_t rate = 0;
    std::uint32_t start = 0;
    std::uint32_t length = 0;
    std::uint32_t initialFrames = 0;
    std::uint32_t suggestedBufferSize = 0;
    std::uint32_t quality = 0;
    std::uint32_t sampleSize = 0;
    AviRect frame;
    std::uint32_t editCount = 0;
    std::uint32_t formatChangeCount = 0;
    std::string name;
};

// How a compressed stream compresses.
struct AviCompressOptions {
    std::uint32_t fccType = 0;
    std::uint32_t fccHandler = 0;    // the installed compressor
    std::uint32_t keyFrameEvery = 0;
    std::uint32_t quality = 0;       // 0..10000
    std::uint32_t bytesPerSecond = 0;
    std::uint32_t flags = 0;
    const void* format = nullptr;
    std::uint32_t formatSize = 0;
    const void* parms = nullptr;     // the compressor state
    std::uint32_t parmsSize = 0;
    std::uint32_t interleaveEvery = 0;
};

class AviStream;
class AviCompressedStream;

// An AVI file being written (libavformat's AVI muxer). Streams keep their file alive; when the
// last reference goes, the index and the header sizes are written and the file is closed.
class AviFile {
public:
    // Creates (or empties) the file. Only kOpenWrite | kOpenCreate is supported.
    static HRESULT Open(const std::string& path, unsigned mode, std::shared_ptr<AviFile>* file);
    ~AviFile();
    AviFile(const AviFile&) = delete;
    AviFile& operator=(const AviFile&) = delete;

    // Adds a video stream described by `info`.
    static HRESULT CreateStream(const std::shared_ptr<AviFile>& file, const AviStreamInfo& info,
                                std::shared_ptr<AviStream>* stream);

private:
    friend class AviCompressedStream;
    AviFile() = default;

    AVFormatContext* m_format = nullptr;
    bool m_headerWritten = false;
    int m_streams = 0;
};

// A stream of a file, as created; samples reach it through a compressed stream.
class AviStream {
public:
    const AviStreamInfo& Info() const { return m_info; }

private:
    friend class AviFile;
    friend class AviCompressedStream;
    AviStream(std::shared_ptr<AviFile> file, AVStream* stream, AviStreamInfo info);

    std::shared_ptr<AviFile> m_file;
    AVStream* m_stream;
    AviStreamInfo m_info;
};

// A stream that compresses the frames written to it with an installed compressor and passes
// the result to the stream under it. Releasing it drains the encoder into the file.
class AviCompressedStream {
public:
    // Fails when the compressor is not installed or its state is not valid for it.
    static HRESULT Make(const std::shared_ptr<AviStream>& source, const AviCompressOptions& options,
                        std::shared_ptr<AviCompressedStream>* stream);
    ~AviCompressedStream();
    AviCompressedStream(const AviCompressedStream&) = delete;
    AviCompressedStream& operator=(const AviCompressedStream&) = delete;

    // Sets the format of the frames that will be written: a BitmapInfoHeader of 24 or 32 bits
    // per pixel, uncompressed. Opens the encoder and writes the file header.
    HRESULT SetFormat(long position, const void* format, long formatSize);

    // Writes one frame as sample `start`. `buffer` holds the frame as the format says: rows of
    // the format's width, each padded to a multiple of 4 bytes, the bottom row first (a
    // negative height in the format means the top row first).
    HRESULT Write(long start, long samples, const void* buffer, long bufferSize, unsigned flags);

private:
    AviCompressedStream() = default;
    HRESULT Drain(bool flush);

    std::shared_ptr<AviStream> m_source;
    std::unique_ptr<VideoCompressor> m_compressor;
    AviCompressOptions m_options;
    AVCodecContext* m_encoder = nullptr;
    SwsContext* m_scaler = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    int m_width = 0;
    int m_height = 0;  // as in the format: negative for top-down rows
    int m_bitsPerPixel = 0;
    long m_nextSample = 0;
    bool m_failed = false;
};

}  // namespace platform
