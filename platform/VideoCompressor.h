#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class QWidget;
struct AVCodec;
struct AVCodecContext;

namespace platform {

// A four-character code as a little-endian number: the first character in the low byte.
constexpr std::uint32_t MakeFourcc(char a, char b, char c, char d)
{
    return std::uint32_t(std::uint8_t(a)) | std::uint32_t(std::uint8_t(b)) << 8 |
           std::uint32_t(std::uint8_t(c)) << 16 | std::uint32_t(std::uint8_t(d)) << 24;
}
std::string FourccToString(std::uint32_t fourcc);

constexpr std::uint32_t kCompressorTypeVideo = MakeFourcc('v', 'i', 'd', 'c');
constexpr std::uint32_t kCompressorCanConfigure = 1;  // CompressorInfo::flags

// One installed video compressor: a libavcodec encoder that has a RIFF FOURCC for AVI.
struct CompressorInfo {
    std::uint32_t type = kCompressorTypeVideo;
    std::uint32_t handler = 0;  // the FOURCC written into the AVI stream
    std::uint32_t flags = 0;
    std::string name;           // the encoder's short name, e.g. "mpeg4"
    std::string description;    // what a user is shown
    std::string driver;         // "libavcodec"
};

// The installed compressors by index, from 0 upward; false past the last one. The list is
// built once per process (each encoder is tried once to learn the FOURCC it writes).
bool GetCompressorInfo(int index, CompressorInfo* info);

// Quality on the 0..10000 scale of the compression options; anything above means "the
// encoder's own default".
constexpr std::uint32_t kQualityDefault = 0xFFFFFFFFu;

// How an encoder is to be opened for a recording.
struct EncoderSettings {
    int width = 0;
    int height = 0;
    int rate = 15;   // frames per second = rate / scale
    int scale = 1;
    std::uint32_t quality = kQualityDefault;
    int keyFrameEvery = 0;  // 0: the encoder chooses
};

// An installed compressor opened for querying and configuring. Holds the encoder's private
// options; their serialised text is the compressor state.
class VideoCompressor {
public:
    // Null when no installed compressor has this handler.
    static std::unique_ptr<VideoCompressor> Open(std::uint32_t handler);
    ~VideoCompressor();
    VideoCompressor(const VideoCompressor&) = delete;
    VideoCompressor& operator=(const VideoCompressor&) = delete;

    const CompressorInfo& Info() const { return m_info; }

    // The compression query: the encoder opens for a picture of this size, given as rows of
    // 24 or 32 bits per pixel, at the capture rates a user can pick, and compresses a frame of
    // it; the same holds for the common 550 x 400 stage.
    bool AcceptsPicture(int width, int height, int bitsPerPixel) const;

    // The encoder has private options that the options editor can change.
    bool CanConfigure() const;
    // Shows the options editor, modal, owned by `owner`. True when the user accepted it.
    bool Configure(QWidget* owner);

    // The state: the private options that differ from the encoder's defaults, as text.
    std::string GetState() const;
    // Replaces the options with the defaults plus the given state. False (options unchanged)
    // when the text does not parse or names an unknown option.
    bool SetState(const void* data, std::size_t size);

    // A fresh encoder context with the held options, the settings and the compressor's pixel
    // format, opened. Null when the encoder refuses; `error` then says why.
    AVCodecContext* OpenEncoder(const EncoderSettings& settings, std::string* error = nullptr) const;

    // Encoders of the MPEG family take a fixed quantiser; the rest get a bitrate.
    bool HasFixedQuantiser() const;
    // 0..10000 onto the quantiser 31..1 (10000 is the finest).
    static int QuantiserForQuality(std::uint32_t quality);
    // 0..10000 onto a bitrate for frames of this size and rate.
    static std::int64_t BitrateForQuality(std::uint32_t quality, int width, int height, double fps);

    // The options object (an AVClass-bearing struct) that the editor works on.
    void* OptionsObject() const;

private:
    VideoCompressor(const AVCodec* codec, CompressorInfo info, int pixelFormat);

    const AVCodec* m_codec;
    CompressorInfo m_info;
    int m_pixelFormat;
    AVCodecContext* m_options;  // never opened: it only carries the private options
};

}  // namespace platform
