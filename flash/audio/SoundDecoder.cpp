/*
 * Turns SWF sound data into 44.1 kHz stereo 16-bit samples with libavcodec and libswresample. A
 * SoundDecoder maps the format to a codec in its constructor. Then decode cuts the data into
 * packets, through the MP3 parser or in fixed slices for PCM. sendPacket hands each packet to the
 * decoder, receive pulls every finished frame, and convert resamples it and appends it to the
 * caller's vector. finish must come last: it flushes the parser, the decoder and the converter in
 * that order. DecodeEventSound decodes and trims a whole DefineSound, while DecodeStream runs one
 * decoder over a timeline's blocks and notes where each frame's audio begins.
 */
#include "flash/audio/SoundDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <QtGlobal>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>

namespace flash::audio {

using swf::SoundCodec;

namespace {

// Answers AV_CODEC_ID_NONE for a codec value outside the switch, which the constructor reports as
// an unknown format. Both PCM kinds pick their decoder by the 16-bit flag alone, and 8-bit data is
// read as unsigned.
AVCodecID CodecId(const swf::SoundFormat& f)
{
    switch (f.codec) {
    case SoundCodec::PcmNative:  // the authoring machines were little-endian
    case SoundCodec::PcmLittle:
        return f.is16Bit ? AV_CODEC_ID_PCM_S16LE : AV_CODEC_ID_PCM_U8;
    case SoundCodec::Adpcm:
        return AV_CODEC_ID_ADPCM_SWF;
    case SoundCodec::Mp3:
        return AV_CODEC_ID_MP3;
    case SoundCodec::Nelly16k:
    case SoundCodec::Nelly8k:
    case SoundCodec::Nelly:
        return AV_CODEC_ID_NELLYMOSER;
    case SoundCodec::Alaw:
        return AV_CODEC_ID_PCM_ALAW;
    case SoundCodec::Mulaw:
        return AV_CODEC_ID_PCM_MULAW;
    case SoundCodec::Speex:
        return AV_CODEC_ID_SPEEX;
    }
    return AV_CODEC_ID_NONE;
}

// Says once per codec that its sounds will be silent.
void LogMissing(int codec, const char* why)
{
    // The set is shared by every decoder, so the mutex guards it. insert's second member is false
    // for a codec already reported, which keeps the warning to one per codec.
    static std::mutex mutex;
    static std::set<int> said;
    std::lock_guard lock(mutex);
    if (said.insert(codec).second)
        qWarning("Sound format %d cannot be decoded (%s): its sounds play as silence", codec, why);
}

// Sample frames at 44.1 kHz for n frames at `rate` (5512 stands for 5512.5, an eighth of 44100).
std::uint64_t ToMixFrames(std::uint64_t n, int rate)
{
    // 5512 is treated separately so that the ratio is exactly 8. The general formula truncates:
    // 100 frames at 22050 give 200, and a rate of zero or less gives 0.
    if (rate == 5512)
        return n * 8;
    return rate > 0 ? n * std::uint64_t(kMixRate) / std::uint64_t(rate) : 0;
}

}  // namespace

SoundDecoder::SoundDecoder(const swf::SoundFormat& format) : m_format(format)
{
    const AVCodecID id = CodecId(format);
    const AVCodec* codec = id == AV_CODEC_ID_NONE ? nullptr : avcodec_find_decoder(id);
    // Without a decoder m_ctx stays null, so usable() is false and decode and finish return at
    // once; the sound comes out empty.
    if (!codec) {
        LogMissing(int(format.codec), id == AV_CODEC_ID_NONE ? "unknown format" : "no decoder in this libavcodec");
        return;
    }
    m_ctx = avcodec_alloc_context3(codec);
    // The context is given the rate, channels and sample width because raw PCM, A-law, mu-law and
    // ADPCM data carry no header stating them. block_align is one sample frame in bytes, e.g. 4
    // for 16-bit stereo, and decode cuts PCM on it.
    m_inRate = format.effectiveRate();
    m_ctx->sample_rate = m_inRate;
    av_channel_layout_default(&m_ctx->ch_layout, format.channels());
    m_ctx->bits_per_coded_sample = format.is16Bit ? 16 : 8;
    m_ctx->block_align = format.channels() * (format.is16Bit ? 2 : 1);
    if (avcodec_open2(m_ctx, codec, nullptr) < 0) {
        LogMissing(int(format.codec), "the decoder does not open");
        avcodec_free_context(&m_ctx);
        return;
    }
    if (id == AV_CODEC_ID_MP3)
        m_parser = av_parser_init(AV_CODEC_ID_MP3);
    m_frame = av_frame_alloc();
    m_packet = av_packet_alloc();
}

SoundDecoder::~SoundDecoder()
{
    if (m_parser)
        av_parser_close(m_parser);
    av_packet_free(&m_packet);
    av_frame_free(&m_frame);
    swr_free(&m_swr);
    avcodec_free_context(&m_ctx);
}

void SoundDecoder::decode(const std::uint8_t* data, std::size_t size, std::vector<std::int16_t>& out, std::size_t maxFrames)
{
    if (!m_ctx || !data || size == 0)
        return;
    if (m_parser) {
        // On each turn the parser takes some bytes (used) and may hand back one complete MP3
        // frame. The loop stops when the input is used up or `out` already holds maxFrames frames.
        while (size > 0 && out.size() / 2 < maxFrames) {
            std::uint8_t* frame = nullptr;
            int frameSize = 0;
            // The length offered is capped at 1 MiB because the parser takes an int; the rest is
            // offered on later turns.
            const int used = av_parser_parse2(m_parser, m_ctx, &frame, &frameSize, data,
                                              int(std::min<std::size_t>(size, 1 << 20)), AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
            if (used < 0)
                break;
            data += used;
            size -= std::size_t(used);
            if (frameSize > 0)
                sendPacket(frame, frameSize, out, maxFrames);
            // If the parser took no bytes and returned no frame, nothing can progress, so the loop
            // ends instead of spinning.
            if (used == 0 && frameSize == 0)
                break;
        }
        return;
    }
    // Cut plain sample data into moderate packets (whole sample frames); the others are sent
    // whole, since an ADPCM block does not end on a byte.
    std::size_t piece = size;
    const AVCodecID id = m_ctx->codec_id;
    // PCM-like data goes as 4096 sample frames per packet, e.g. 16384 bytes for 16-bit stereo, and
    // Nellymoser goes as 2048-byte packets.
    if (id == AV_CODEC_ID_PCM_S16LE || id == AV_CODEC_ID_PCM_U8 || id == AV_CODEC_ID_PCM_ALAW || id == AV_CODEC_ID_PCM_MULAW)
        piece = std::size_t(std::max(1, m_ctx->block_align)) * 4096;
    else if (id == AV_CODEC_ID_NELLYMOSER)
        piece = 64 * 32;
    while (size > 0 && out.size() / 2 < maxFrames) {
        std::size_t n = std::min(size, piece);
        if (id == AV_CODEC_ID_PCM_S16LE || id == AV_CODEC_ID_PCM_U8) {
            const std::size_t align = std::size_t(std::max(1, m_ctx->block_align));
            // Only the two linear PCM kinds are cut back to whole sample frames. With block_align
            // 4 and 10 bytes left, 8 bytes go now and the 2-byte tail ends the loop unsent.
            n -= n % align;
            if (n == 0)
                break;  // a partial sample frame at the end
        }
        sendPacket(data, int(std::min<std::size_t>(n, 1u << 30)), out, maxFrames);
        data += n;
        size -= n;
    }
}

void SoundDecoder::sendPacket(const std::uint8_t* data, int size, std::vector<std::int16_t>& out, std::size_t maxFrames)
{
    // av_new_packet allocates the zeroed padding that libavcodec expects past the end of the data,
    // so the bytes are copied into its buffer. A failed allocation drops this piece.
    if (av_new_packet(m_packet, size) < 0)
        return;
    std::memcpy(m_packet->data, data, std::size_t(size));
    // Damaged data is skipped: the decoder says so and the next packet decodes on its own.
    avcodec_send_packet(m_ctx, m_packet);
    av_packet_unref(m_packet);
    // One packet can yield zero, one or several frames, so receive drains them all before the next
    // packet is sent.
    receive(out, maxFrames);
}

void SoundDecoder::receive(std::vector<std::int16_t>& out, std::size_t maxFrames)
{
    // The loop ends on the first negative answer. EAGAIN (more input needed) and end of stream are
    // the normal ways out.
    while (true) {
        const int err = avcodec_receive_frame(m_ctx, m_frame);
        if (err < 0)
            return;  // needs more data, finished, or damaged
        convert(m_frame, out, maxFrames);
        av_frame_unref(m_frame);
    }
}

void SoundDecoder::convert(AVFrame* frame, std::vector<std::int16_t>& out, std::size_t maxFrames)
{
    // A null frame comes from finish and means draining the converter, so the channel count comes
    // from the converter built last. Frames with more than two channels or no rate are dropped.
    const int channels = frame ? frame->ch_layout.nb_channels : m_swrChannels;
    if (frame && (channels < 1 || channels > 2 || frame->sample_rate <= 0))
        return;
    // The converter is rebuilt whenever the decoded format, rate or channel count differs from the
    // one it was built for. This lets a sound that changes format part-way through still convert.
    if (frame && (!m_swr || frame->format != m_swrFormat || frame->sample_rate != m_swrRate || channels != m_swrChannels)) {
        swr_free(&m_swr);
        int inRate = frame->sample_rate;
        int outRate = kMixRate;
        // The converter is given 11025 to 88200 instead, the same 1:8 ratio as 5512.5 to 44100, so
        // each input sample becomes exactly eight output samples.
        if (inRate == 5512) {  // exactly an eighth of the mixing rate
            inRate = 11025;
            outRate = 2 * kMixRate;
        }
        // Mono stays mono through the converter and goes to both sides at full level, as the
        // reference player plays it (a rematrix would lower it by 3 dB).
        AVChannelLayout inLayout{}, outLayout{};
        av_channel_layout_default(&inLayout, channels);
        av_channel_layout_default(&outLayout, channels);
        if (swr_alloc_set_opts2(&m_swr, &outLayout, AV_SAMPLE_FMT_S16, outRate, &inLayout, AVSampleFormat(frame->format),
                                inRate, 0, nullptr) < 0 ||
            swr_init(m_swr) < 0) {
            swr_free(&m_swr);
            return;
        }
        m_swrFormat = frame->format;
        m_swrRate = frame->sample_rate;
        m_swrChannels = channels;
    }
    // If the rebuild failed, m_swr is null and this frame is skipped; the next frame tries the
    // rebuild again.
    if (!m_swr)
        return;
    const int inCount = frame ? frame->nb_samples : 0;
    // swr_get_out_samples gives an upper bound for the output of inCount new samples plus what the
    // converter still buffers. With a null frame inCount is 0, and the bound covers only the
    // flush.
    const int room = swr_get_out_samples(m_swr, inCount);
    if (room <= 0)
        return;
    const std::size_t at = out.size();
    // Room is made for two values per frame even for mono. swr_convert writes mono samples packed
    // at the front, and the loop below spreads them.
    out.resize(at + std::size_t(room) * 2);
    std::uint8_t* dst = reinterpret_cast<std::uint8_t*>(out.data() + at);
    const int got = swr_convert(m_swr, &dst, room, frame ? const_cast<const std::uint8_t**>(frame->extended_data) : nullptr,
                                inCount);
    std::size_t frames = got > 0 ? std::size_t(got) : 0;
    if (m_swrChannels == 1) {
        // Spread the mono samples (packed at the front) over both channels, from the back.
        std::int16_t* p = out.data() + at;
        // Working from the last frame down, each write lands at index 2i or 2i+1, never below i,
        // so no sample is overwritten before it is read. Mono a,b becomes a,a,b,b.
        for (std::size_t i = frames; i-- > 0;) {
            p[2 * i + 1] = p[i];
            p[2 * i] = p[i];
        }
    }
    // The new frames are cut to what maxFrames still allows. With maxFrames 100, 90 frames already
    // in `out` and 20 converted, 10 are kept, and the resize trims off the unused room.
    frames = std::min(frames, maxFrames > at / 2 ? maxFrames - at / 2 : 0);
    out.resize(at + frames * 2);
}

void SoundDecoder::finish(std::vector<std::int16_t>& out, std::size_t maxFrames)
{
    if (!m_ctx)
        return;
    // Flushing the parser with no data returns a last frame it was still holding.
    if (m_parser) {
        std::uint8_t* frame = nullptr;
        int frameSize = 0;
        av_parser_parse2(m_parser, m_ctx, &frame, &frameSize, nullptr, 0, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        if (frameSize > 0)
            sendPacket(frame, frameSize, out, maxFrames);
    }
    // A null packet puts the decoder into draining, so receive collects its remaining frames.
    // After this the decoder takes no more data.
    avcodec_send_packet(m_ctx, nullptr);
    receive(out, maxFrames);
    // Last, the converter's delayed samples are flushed through convert with no frame, unless the
    // ceiling has already been reached.
    if (m_swr && out.size() / 2 < maxFrames)
        convert(nullptr, out, maxFrames);
}

std::shared_ptr<const PcmClip> DecodeEventSound(const swf::SoundDefinition& sound)
{
    auto clip = std::make_shared<PcmClip>();
    const auto* data = reinterpret_cast<const std::uint8_t*>(sound.data.constData());
    std::size_t size = std::size_t(sound.data.size());
    std::uint64_t skip = 0;
    // MP3 data begins with a two-byte little-endian signed count of seek samples. Data shorter
    // than that gives an empty clip.
    if (sound.format.codec == SoundCodec::Mp3) {
        if (size < 2)
            return clip;
        // The seek samples: the encoder's delay at the start of the data, not heard.
        const int seek = std::int16_t(data[0] | data[1] << 8);
        // A negative count is treated as no skip.
        skip = ToMixFrames(std::uint64_t(std::max(0, seek)), sound.format.effectiveRate());
        data += 2;
        size -= 2;
    }
    // Decoding stops a little past what is needed. For example, 11025 declared samples at 22050 Hz
    // give 22050 mixing frames; with 576 seek samples (1152 mixing frames) the limit is 22050 +
    // 1152 + 4096 = 27298, never above kMaxFrames. A declared count of zero still caps decoding at
    // skip + 4096 frames.
    const std::uint64_t declared = ToMixFrames(sound.sampleCount, sound.format.effectiveRate());
    const std::size_t limit = std::size_t(std::min<std::uint64_t>(SoundDecoder::kMaxFrames, declared + skip + 4096));
    SoundDecoder decoder(sound.format);
    decoder.decode(data, size, clip->samples, limit);
    decoder.finish(clip->samples, limit);
    // The skip is bounded by what was decoded, so that erase stays inside the vector.
    skip = std::min<std::uint64_t>(skip, clip->frames());
    clip->samples.erase(clip->samples.begin(), clip->samples.begin() + std::ptrdiff_t(skip * 2));
    // Output longer than the declared count is cut to it. Shorter output is kept as it is, and a
    // declared count of zero cuts nothing.
    if (declared > 0 && clip->frames() > declared)
        clip->samples.resize(std::size_t(declared) * 2);
    clip->samples.shrink_to_fit();
    return clip;
}

std::shared_ptr<const StreamClip> DecodeStream(const movie::Timeline& timeline)
{
    auto stream = std::make_shared<StreamClip>();
    // Every frame starts at -1 (no block). A timeline without a stream gets only that, with empty
    // samples.
    stream->frameStart.assign(timeline.frames.size(), -1);
    if (!timeline.hasStream)
        return stream;
    const swf::SoundFormat& format = timeline.streamHead.stream;
    const bool mp3 = format.codec == SoundCodec::Mp3;
    SoundDecoder decoder(format);
    std::vector<std::int16_t>& out = stream->pcm.samples;
    const std::size_t limit = SoundDecoder::kMaxFrames;
    std::uint64_t declared = 0;  // MP3: samples the blocks say they hold, at the stream's rate
    for (std::size_t f = 0; f < timeline.frames.size(); ++f) {
        for (const QByteArray& block : timeline.frames[f].streamBlocks) {
            const auto* data = reinterpret_cast<const std::uint8_t*>(block.constData());
            std::size_t size = std::size_t(block.size());
            if (mp3) {
                // An MP3 block's frames need not end with the block, so its place comes from
                // the sample count it states rather than from what has been decoded so far.
                if (stream->frameStart[f] < 0)
                    stream->frameStart[f] = std::int64_t(std::min<std::uint64_t>(ToMixFrames(declared, format.effectiveRate()), limit));
                // A block too short for its four-byte header still sets its frame's start but adds
                // no samples.
                if (size < 4)
                    continue;
                // The first two header bytes give the block's sample count (little-endian); the
                // whole four-byte header is then skipped before the MP3 data.
                declared += std::uint64_t(data[0] | data[1] << 8);
                data += 4;
                size -= 4;
            } else if (stream->frameStart[f] < 0) {
                stream->frameStart[f] = std::int64_t(out.size() / 2);
            }
            // The same decoder runs across every block, so decoder state such as a partial MP3
            // frame carries over into the next block.
            decoder.decode(data, size, out, limit);
        }
    }
    decoder.finish(out, limit);
    out.shrink_to_fit();
    return stream;
}

}  // namespace flash::audio
