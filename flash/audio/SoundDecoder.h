#pragma once

#include "flash/audio/PcmClip.h"
#include "flash/movie/Characters.h"
#include "flash/swf/SoundRecords.h"

#include <memory>

struct AVCodecContext;
struct AVCodecParserContext;
struct SwrContext;
struct AVFrame;
struct AVPacket;

namespace flash::audio {

// One sound's coded data to the mixing format: a libavcodec decoder and a libswresample
// converter that keep their state from one piece of data to the next (stream blocks).
// A codec this build lacks gives silence and one log line per codec.
class SoundDecoder {
public:
    explicit SoundDecoder(const swf::SoundFormat& format);
    ~SoundDecoder();
    SoundDecoder(const SoundDecoder&) = delete;
    SoundDecoder& operator=(const SoundDecoder&) = delete;

    bool usable() const { return m_ctx != nullptr; }
    // Decodes one piece of coded data (a whole sound, or one stream block) and appends the
    // converted samples to `out`, never growing it beyond `maxFrames` sample frames.
    void decode(const std::uint8_t* data, std::size_t size, std::vector<std::int16_t>& out, std::size_t maxFrames);
    // Drains the decoder and converter.
    void finish(std::vector<std::int16_t>& out, std::size_t maxFrames);

    // A ceiling on one decoded sound: about twelve minutes.
    static constexpr std::size_t kMaxFrames = std::size_t(1) << 25;

private:
    void sendPacket(const std::uint8_t* data, int size, std::vector<std::int16_t>& out, std::size_t maxFrames);
    void receive(std::vector<std::int16_t>& out, std::size_t maxFrames);
    void convert(AVFrame* frame, std::vector<std::int16_t>& out, std::size_t maxFrames);

    swf::SoundFormat m_format;
    AVCodecContext* m_ctx = nullptr;
    AVCodecParserContext* m_parser = nullptr;  // MP3: frames may cross piece boundaries
    SwrContext* m_swr = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    int m_inRate = 0;
    int m_outRate = kMixRate;
    int m_swrFormat = -1;
    int m_swrRate = 0;
    int m_swrChannels = 0;
};

// DefineSound decoded whole: MP3 seek samples skipped, cut to the sample count it declares.
std::shared_ptr<const PcmClip> DecodeEventSound(const swf::SoundDefinition& sound);
// A timeline's stream blocks decoded in frame order.
std::shared_ptr<const StreamClip> DecodeStream(const movie::Timeline& timeline);

}  // namespace flash::audio
