#include "platform/VideoCompressor.h"

#include "platform/CompressorOptionsDialog.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

namespace platform {

std::string FourccToString(std::uint32_t fourcc)
{
    std::string s;
    for (int i = 0; i < 4; ++i) {
        char c = char((fourcc >> (8 * i)) & 0xFF);
        s += (c >= 32 && c < 127) ? c : '.';
    }
    return s;
}

namespace {

// The capture rates a user can pick span 5 to 25 frames per second with 15 as the default;
// some encoders accept only certain rates, so a compressor is asked about all three.
constexpr int kQueryRates[] = {5, 15, 25};

// Every compressor offered must also record the stage size most movies have.
constexpr int kStageWidth = 550;
constexpr int kStageHeight = 400;

// Frames are compressed while the movie plays, so encoders whose own defaults are far too slow
// for that start from their real-time settings (the user can still change them).
struct LiveDefault {
    const char* encoder;
    const char* options;
};
constexpr LiveDefault kLiveDefaults[] = {
    {"libaom-av1", "usage=realtime:cpu-used=8"},
    {"libvpx", "deadline=realtime:cpu-used=8"},
    {"libvpx-vp9", "deadline=realtime:cpu-used=8"},
};

// A fresh options holder for the encoder: its defaults plus the live-recording ones.
AVCodecContext* NewOptions(const AVCodec* codec)
{
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    if (!ctx || !ctx->priv_data)
        return ctx;
    for (const LiveDefault& d : kLiveDefaults)
        if (std::strcmp(codec->name, d.encoder) == 0)
            av_set_options_string(ctx->priv_data, d.options, "=", ":");
    return ctx;
}

// Sends one black frame through an opened encoder and drains it.
bool EncodesAFrame(AVCodecContext* ctx)
{
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    bool ok = frame && packet;
    if (ok) {
        frame->format = ctx->pix_fmt;
        frame->width = ctx->width;
        frame->height = ctx->height;
        ok = av_frame_get_buffer(frame, 0) >= 0;
    }
    if (ok) {
        ptrdiff_t lines[4] = {frame->linesize[0], frame->linesize[1], frame->linesize[2], frame->linesize[3]};
        av_image_fill_black(frame->data, lines, ctx->pix_fmt, ctx->color_range, ctx->width, ctx->height);
        frame->pts = 0;
        ok = avcodec_send_frame(ctx, frame) >= 0 && avcodec_send_frame(ctx, nullptr) >= 0;
    }
    while (ok) {
        int r = avcodec_receive_packet(ctx, packet);
        if (r == AVERROR_EOF)
            break;
        ok = r >= 0;
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    return ok;
}

// Picture used to learn which FOURCC an encoder writes for itself.
constexpr int kProbeWidth = 320;
constexpr int kProbeHeight = 200;

struct Installed {
    CompressorInfo info;
    const AVCodec* codec = nullptr;
    AVPixelFormat pixelFormat = AV_PIX_FMT_NONE;
    bool opened = false;  // opened for the probe picture
};

bool InList(const AVPixelFormat* list, AVPixelFormat f)
{
    for (; list && *list != AV_PIX_FMT_NONE; ++list)
        if (*list == f)
            return true;
    return false;
}

bool IsFullRangeYuv(AVPixelFormat f)
{
    return f == AV_PIX_FMT_YUVJ420P || f == AV_PIX_FMT_YUVJ422P || f == AV_PIX_FMT_YUVJ444P;
}

// Quiets libav's own messages while encoders are tried out: refusals are expected there.
class QuietLog {
public:
    QuietLog() : m_level(av_log_get_level()) { av_log_set_level(AV_LOG_QUIET); }
    ~QuietLog() { av_log_set_level(m_level); }

private:
    int m_level;
};

AVCodecContext* NewContext(const AVCodec* codec, AVPixelFormat fmt, int width, int height, int rate, int scale)
{
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    if (!ctx)
        return nullptr;
    ctx->width = width;
    ctx->height = height;
    ctx->time_base = AVRational{scale, rate};
    ctx->framerate = AVRational{rate, scale};
    ctx->pix_fmt = fmt;
    if (IsFullRangeYuv(fmt))
        ctx->color_range = AVCOL_RANGE_JPEG;
    ctx->thread_count = 0;  // as many as the machine has
    return ctx;
}

// Opens the encoder bare at the probe size; returns the FOURCC it chose for itself (0 when it
// leaves that to the container), or -1 when it refuses.
std::int64_t ProbeOpen(const AVCodec* codec, AVPixelFormat fmt)
{
    AVCodecContext* ctx = NewContext(codec, fmt, kProbeWidth, kProbeHeight, 25, 1);
    if (!ctx)
        return -1;
    std::int64_t result = avcodec_open2(ctx, codec, nullptr) < 0 ? -1 : std::int64_t(ctx->codec_tag);
    avcodec_free_context(&ctx);
    return result;
}

bool HasEditableOptions(const AVCodec* codec)
{
    if (!codec->priv_class)
        return false;
    const AVOption* o = nullptr;
    const AVClass* cls = codec->priv_class;
    while ((o = av_opt_next(&cls, o)))
        if (CompressorOptionsDialog::IsEditable(o))
            return true;
    return false;
}

// Everyday inter-frame codecs first, then lossless ones, then picture-by-picture codecs:
// the list a user is shown holds only 30 entries.
int Rank(const AVCodec* codec)
{
    const AVCodecDescriptor* d = avcodec_descriptor_get(codec->id);
    int props = d ? d->props : 0;
    bool lossy = props & AV_CODEC_PROP_LOSSY;
    bool intra = props & AV_CODEC_PROP_INTRA_ONLY;
    if (lossy && !intra)
        return 0;
    if (!lossy && !intra)
        return 1;
    if (lossy)
        return 2;
    return 3;
}

std::vector<Installed> BuildInstalledList()
{
    QuietLog quiet;
    const AVCodecTag* const tags[] = {avformat_get_riff_video_tags(), nullptr};
    std::vector<std::pair<int, Installed>> found;
    void* it = nullptr;
    const AVCodec* codec;
    while ((codec = av_codec_iterate(&it))) {
        if (!av_codec_is_encoder(codec) || codec->type != AVMEDIA_TYPE_VIDEO)
            continue;
        if (codec->capabilities & (AV_CODEC_CAP_EXPERIMENTAL | AV_CODEC_CAP_HARDWARE))
            continue;
        unsigned tag = av_codec_get_tag(tags, codec->id);
        // One compressor per codec: the encoder libavcodec itself picks for it.
        if (!tag || avcodec_find_encoder(codec->id) != codec || !codec->pix_fmts)
            continue;

        std::vector<AVPixelFormat> candidates;
        if (InList(codec->pix_fmts, AV_PIX_FMT_YUV420P))
            candidates.push_back(AV_PIX_FMT_YUV420P);
        if (InList(codec->pix_fmts, AV_PIX_FMT_YUVJ420P))
            candidates.push_back(AV_PIX_FMT_YUVJ420P);
        candidates.push_back(avcodec_find_best_pix_fmt_of_list(codec->pix_fmts, AV_PIX_FMT_BGR0, 0, nullptr));
        std::erase_if(candidates, [](AVPixelFormat f) { return f == AV_PIX_FMT_NONE || !sws_isSupportedOutput(f); });
        if (candidates.empty())
            continue;

        Installed entry;
        entry.codec = codec;
        entry.pixelFormat = candidates.front();
        std::int64_t ownTag = 0;
        for (AVPixelFormat f : candidates) {
            std::int64_t r = ProbeOpen(codec, f);
            if (r >= 0) {
                entry.opened = true;
                entry.pixelFormat = f;
                ownTag = r;
                break;
            }
        }
        // mpeg4 is written as XVID, the tag every AVI player knows for it.
        if (ownTag > 0)
            entry.info.handler = std::uint32_t(ownTag);
        else if (codec->id == AV_CODEC_ID_MPEG4)
            entry.info.handler = MakeFourcc('X', 'V', 'I', 'D');
        else
            entry.info.handler = tag;
        entry.info.name = codec->name;
        entry.info.description = std::string(codec->long_name ? codec->long_name : codec->name) + " (" +
                                 FourccToString(entry.info.handler) + ")";
        entry.info.driver = "libavcodec";
        entry.info.flags = HasEditableOptions(codec) ? kCompressorCanConfigure : 0;
        found.emplace_back(Rank(codec), std::move(entry));
    }
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // A handler names one compressor (h263 and h263p share H263): the one that works wins.
    std::vector<Installed> list;
    for (auto& f : found) {
        auto same = std::find_if(list.begin(), list.end(),
                                 [&](const Installed& e) { return e.info.handler == f.second.info.handler; });
        if (same == list.end())
            list.push_back(std::move(f.second));
        else if (!same->opened && f.second.opened)
            *same = std::move(f.second);
    }
    return list;
}

const std::vector<Installed>& InstalledList()
{
    static const std::vector<Installed> list = BuildInstalledList();
    return list;
}

std::string ErrorText(int err)
{
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, buf, sizeof buf);
    return buf;
}

}  // namespace

bool GetCompressorInfo(int index, CompressorInfo* info)
{
    const auto& list = InstalledList();
    if (index < 0 || std::size_t(index) >= list.size())
        return false;
    if (info)
        *info = list[std::size_t(index)].info;
    return true;
}

std::unique_ptr<VideoCompressor> VideoCompressor::Open(std::uint32_t handler)
{
    for (const auto& e : InstalledList())
        if (e.info.handler == handler)
            return std::unique_ptr<VideoCompressor>(new VideoCompressor(e.codec, e.info, e.pixelFormat));
    return nullptr;
}

VideoCompressor::VideoCompressor(const AVCodec* codec, CompressorInfo info, int pixelFormat)
    : m_codec(codec), m_info(std::move(info)), m_pixelFormat(pixelFormat), m_options(NewOptions(codec))
{
}

VideoCompressor::~VideoCompressor()
{
    avcodec_free_context(&m_options);
}

void* VideoCompressor::OptionsObject() const
{
    // Encoders without private options still get a private block, but one with no options in it.
    return m_codec->priv_class && m_options ? m_options->priv_data : nullptr;
}

bool VideoCompressor::AcceptsPicture(int width, int height, int bitsPerPixel) const
{
    if (width <= 0 || height <= 0 || (bitsPerPixel != 24 && bitsPerPixel != 32))
        return false;
    // Asking encodes frames, which takes a while for some encoders: answers for the default
    // options are kept for the life of the process.
    const std::string state = GetState();
    const auto key = std::make_tuple(m_info.handler, width, height, bitsPerPixel, state);
    static std::mutex cacheLock;
    static std::map<decltype(key), bool> cache;
    {
        std::lock_guard lock(cacheLock);
        if (auto it = cache.find(key); it != cache.end())
            return it->second;
    }

    QuietLog quiet;
    bool accepted = true;
    for (auto [w, h] : {std::pair{width, height}, std::pair{kStageWidth, kStageHeight}}) {
        for (int rate : kQueryRates) {
            EncoderSettings s;
            s.width = w;
            s.height = h;
            s.rate = rate;
            AVCodecContext* ctx = OpenEncoder(s);
            // Some encoders check the picture only when it comes: one frame is sent too.
            accepted = ctx && (rate != kQueryRates[0] || EncodesAFrame(ctx));
            avcodec_free_context(&ctx);
            if (!accepted)
                break;
        }
        if (!accepted)
            break;
    }
    std::lock_guard lock(cacheLock);
    cache[key] = accepted;
    return accepted;
}

bool VideoCompressor::CanConfigure() const
{
    return m_info.flags & kCompressorCanConfigure;
}

bool VideoCompressor::Configure(QWidget* owner)
{
    if (!CanConfigure() || !OptionsObject())
        return false;
    CompressorOptionsDialog dlg(m_codec, OptionsObject(), QString::fromStdString(m_info.description), owner);
    return dlg.exec() == QDialog::Accepted;
}

std::string VideoCompressor::GetState() const
{
    void* obj = OptionsObject();
    if (!obj)
        return {};
    char* buf = nullptr;
    if (av_opt_serialize(obj, AV_OPT_FLAG_ENCODING_PARAM, AV_OPT_SERIALIZE_SKIP_DEFAULTS, &buf, '=', ':') < 0) {
        av_free(buf);
        return {};
    }
    std::string text = buf ? buf : "";
    av_free(buf);
    return text;
}

bool VideoCompressor::SetState(const void* data, std::size_t size)
{
    std::string text(static_cast<const char*>(data), data ? size : 0);
    // A state may come from a zero-filled block: the text ends at the first zero.
    text.resize(std::strlen(text.c_str()));
    AVCodecContext* fresh = NewOptions(m_codec);
    if (!fresh)
        return false;
    if (!text.empty() && (!m_codec->priv_class || !fresh->priv_data || av_set_options_string(fresh->priv_data, text.c_str(), "=", ":") < 0)) {
        avcodec_free_context(&fresh);
        return false;
    }
    avcodec_free_context(&m_options);
    m_options = fresh;
    return true;
}

bool VideoCompressor::HasFixedQuantiser() const
{
    // The MPEG-family encoders share the "mpv_flags" option and the quantiser scale 1..31.
    return m_codec->priv_class && av_opt_find(OptionsObject(), "mpv_flags", nullptr, 0, 0) != nullptr;
}

int VideoCompressor::QuantiserForQuality(std::uint32_t quality)
{
    quality = std::min<std::uint32_t>(quality, 10000);
    return 1 + int((std::int64_t(10000 - quality) * 30 + 5000) / 10000);
}

std::int64_t VideoCompressor::BitrateForQuality(std::uint32_t quality, int width, int height, double fps)
{
    quality = std::min<std::uint32_t>(quality, 10000);
    double bitsPerPixel = 0.05 + 0.45 * quality / 10000.0;
    return std::max<std::int64_t>(32000, std::llround(bitsPerPixel * width * height * fps));
}

AVCodecContext* VideoCompressor::OpenEncoder(const EncoderSettings& s, std::string* error) const
{
    auto fail = [&](const std::string& why) -> AVCodecContext* {
        if (error)
            *error = why;
        return nullptr;
    };
    if (s.width <= 0 || s.height <= 0 || s.rate <= 0 || s.scale <= 0)
        return fail("invalid picture size or rate");
    AVCodecContext* ctx = NewContext(m_codec, AVPixelFormat(m_pixelFormat), s.width, s.height, s.rate, s.scale);
    if (!ctx)
        return fail("out of memory");
    if (ctx->priv_data && OptionsObject() && av_opt_copy(ctx->priv_data, OptionsObject()) < 0) {
        avcodec_free_context(&ctx);
        return fail("cannot copy the compressor options");
    }
    if (s.keyFrameEvery > 0)
        ctx->gop_size = s.keyFrameEvery;
    if (s.quality <= 10000) {
        if (HasFixedQuantiser()) {
            ctx->flags |= AV_CODEC_FLAG_QSCALE;
            ctx->global_quality = FF_QP2LAMBDA * QuantiserForQuality(s.quality);
        } else {
            ctx->bit_rate = BitrateForQuality(s.quality, s.width, s.height, double(s.rate) / s.scale);
        }
    }
    ctx->codec_tag = m_info.handler;
    int err = avcodec_open2(ctx, m_codec, nullptr);
    if (err < 0) {
        avcodec_free_context(&ctx);
        return fail(ErrorText(err));
    }
    return ctx;
}

}  // namespace platform
