#include "flash/media/VideoDecoder.h"

#include "flash/media/BitmapDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/mem.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <climits>
#include <cstring>

namespace flash::media {

namespace {

enum : int {
    kCodecH263 = 2,
    kCodecScreen = 3,
    kCodecVp6 = 4,
    kCodecVp6Alpha = 5,
    kCodecScreen2 = 6,
    kCodecH264 = 7,
};

AVCodecID ToAvCodec(int codecId)
{
    switch (codecId) {
    case kCodecH263:
        return AV_CODEC_ID_FLV1;
    case kCodecScreen:
        return AV_CODEC_ID_FLASHSV;
    case kCodecVp6:
        return AV_CODEC_ID_VP6F;  // the Flash flavour: rows top down, no flip
    case kCodecVp6Alpha:
        return AV_CODEC_ID_VP6A;  // reads the 24-bit alpha offset heading each packet
    case kCodecScreen2:
        return AV_CODEC_ID_FLASHSV2;
    case kCodecH264:
        return AV_CODEC_ID_H264;
    default:
        return AV_CODEC_ID_NONE;
    }
}

bool SideOk(int v)
{
    return v > 0 && v <= kMaxVideoSide;
}

int RoundUp16(int v)
{
    return (v + 15) & ~15;
}

// Sorenson H.263 states its picture size in the first bytes of every frame: a 17-bit start
// code, version, temporal reference, then a size code with optional 8- or 16-bit dimensions.
// Reading it lets a frame that claims a huge picture be refused before the decoder allocates it.
bool PeekH263Size(const QByteArray& data, int& w, int& h)
{
    const auto* b = reinterpret_cast<const uchar*>(data.constData());
    const qsizetype n = data.size();
    qsizetype bit = 0;
    auto read = [&](int count) -> int {
        int v = 0;
        for (int i = 0; i < count; ++i, ++bit) {
            if (bit / 8 >= n)
                return -1;
            v = (v << 1) | ((b[bit / 8] >> (7 - bit % 8)) & 1);
        }
        return v;
    };
    if (read(17) != 1)
        return false;
    read(5);  // version
    read(8);  // temporal reference
    static const int kFixed[][2] = {{352, 288}, {176, 144}, {128, 96}, {320, 240}, {160, 120}};
    const int code = read(3);
    if (code == 0 || code == 1) {
        const int bits = code == 0 ? 8 : 16;
        w = read(bits);
        h = read(bits);
        return w >= 0 && h >= 0;
    }
    if (code >= 2 && code <= 6) {
        w = kFixed[code - 2][0];
        h = kFixed[code - 2][1];
        return true;
    }
    return false;
}

}  // namespace

struct VideoStreamDecoder::Impl {
    int codecId = 0;
    int width = 0;
    int height = 0;
    const AVCodec* codec = nullptr;
    AVCodecContext* ctx = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    SwsContext* sws = nullptr;
    // The scaler's output: its SIMD code stores whole vectors and may write a few bytes past
    // the last pixel of a row, so it gets an aligned buffer with slack on every row and after
    // the last one, and only the picture's own pixels are copied out.
    uint8_t* scaled = nullptr;
    std::size_t scaledBytes = 0;

    ~Impl()
    {
        close();
        av_packet_free(&packet);
        av_frame_free(&frame);
        sws_freeContext(sws);
        av_free(scaled);
    }

    // The largest picture a frame of this stream may have: the declared size rounded up to
    // whole macroblocks (codecs code whole blocks and crop), or the ceiling when the declared
    // size is unusable.
    bool declaredOk() const { return SideOk(width) && SideOk(height) && qint64(width) * height <= kMaxVideoPixels; }
    int maxWidth() const { return declaredOk() ? std::min(RoundUp16(width), kMaxVideoSide) : kMaxVideoSide; }
    int maxHeight() const { return declaredOk() ? std::min(RoundUp16(height), kMaxVideoSide) : kMaxVideoSide; }
    bool frameSizeOk(int w, int h) const
    {
        return w > 0 && h > 0 && w <= maxWidth() && h <= maxHeight()
            && qint64(w) * h <= kMaxVideoPixels;
    }

    void close() { avcodec_free_context(&ctx); }

    bool open(const QByteArray& extradata)
    {
        close();
        if (!codec)
            return false;
        ctx = avcodec_alloc_context3(codec);
        if (!ctx)
            return false;
        ctx->thread_count = 1;  // frames arrive one at a time; threads only add delay
        // Bounds what a hostile frame header can make the decoder allocate: it refuses a larger
        // picture while reading the header, before decoding anything.
        // Its scratch buffers are checked against the same limit with padded rows, hence the
        // floor for small streams; the exact size is checked on every decoded picture.
        ctx->max_pixels = std::max<qint64>(qint64(maxWidth()) * maxHeight(), 1 << 20);
        if (!extradata.isEmpty()) {
            ctx->extradata = static_cast<uint8_t*>(
                av_mallocz(size_t(extradata.size()) + AV_INPUT_BUFFER_PADDING_SIZE));
            if (!ctx->extradata) {
                close();
                return false;
            }
            std::memcpy(ctx->extradata, extradata.constData(), size_t(extradata.size()));
            ctx->extradata_size = int(extradata.size());
        }
        if (avcodec_open2(ctx, codec, nullptr) < 0) {
            close();
            return false;
        }
        return true;
    }

    QImage convert(const AVFrame* f)
    {
        const auto format = AVPixelFormat(f->format);
        if (!frameSizeOk(f->width, f->height) || format == AV_PIX_FMT_NONE)
            return {};
        // The stream's declared size wins: the player stretches the video to it.
        const int outW = declaredOk() ? width : f->width;
        const int outH = declaredOk() ? height : f->height;
        if (!SideOk(outW) || !SideOk(outH))
            return {};
        sws = sws_getCachedContext(sws, f->width, f->height, format, outW, outH, AV_PIX_FMT_RGB32,
            SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!sws)
            return {};
        const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
        const bool hasAlpha = desc && (desc->flags & AV_PIX_FMT_FLAG_ALPHA);
        const int stride = (outW * 4 + 64 + 63) & ~63;
        const std::size_t bytes = std::size_t(stride) * std::size_t(outH + 2) + 64;
        if (bytes > scaledBytes) {
            av_free(scaled);
            scaled = static_cast<uint8_t*>(av_malloc(bytes));
            scaledBytes = scaled ? bytes : 0;
            if (!scaled)
                return {};
        }
        uint8_t* dst[4] = {scaled, nullptr, nullptr, nullptr};
        const int dstStride[4] = {stride, 0, 0, 0};
        if (sws_scale(sws, f->data, f->linesize, 0, f->height, dst, dstStride) <= 0)
            return {};
        // Without alpha the converter writes opaque pixels, already valid as premultiplied.
        QImage image(outW, outH, hasAlpha ? QImage::Format_ARGB32 : QImage::Format_ARGB32_Premultiplied);
        if (image.isNull())
            return {};
        for (int y = 0; y < outH; ++y)
            std::memcpy(image.scanLine(y), scaled + std::size_t(stride) * std::size_t(y), std::size_t(outW) * 4);
        if (hasAlpha)
            image.convertTo(QImage::Format_ARGB32_Premultiplied);
        return image;
    }
};

VideoStreamDecoder::VideoStreamDecoder(int codecId, int width, int height)
    : d(std::make_unique<Impl>())
{
    d->codecId = codecId;
    d->width = width;
    d->height = height;
    d->packet = av_packet_alloc();
    d->frame = av_frame_alloc();
    const AVCodecID id = ToAvCodec(codecId);
    if (id != AV_CODEC_ID_NONE)
        d->codec = avcodec_find_decoder(id);
    // H.264 opens when its sequence header arrives.
    if (codecId != kCodecH264)
        d->open({});
}

VideoStreamDecoder::~VideoStreamDecoder() = default;

QImage VideoStreamDecoder::decode(const QByteArray& data)
{
    if (!d->codec || !d->packet || !d->frame)
        return {};
    const char* p = data.constData();
    qsizetype n = data.size();
    if (d->codecId == kCodecH264) {
        // Some writers keep FLV's frame-type/codec byte (0x17, 0x27...) in front of the packet;
        // it cannot be mistaken for a packet type, which is 0, 1 or 2.
        if (n >= 5 && (uchar(p[0]) & 0x0F) == kCodecH264 && (uchar(p[0]) >> 4) >= 1
            && (uchar(p[0]) >> 4) <= 5) {
            ++p;
            --n;
        }
        if (n < 4)
            return {};
        const int packetType = uchar(p[0]);
        p += 4;  // type and composition time; frames are shown in the order they come
        n -= 4;
        if (packetType == 0) {
            d->open(QByteArray(p, n));
            return {};
        }
        if (packetType != 1)
            return {};
    }
    if (!d->ctx || n <= 0 || n > INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE)
        return {};
    if (d->codecId == kCodecH263) {
        int w = 0, h = 0;
        if (PeekH263Size(data, w, h) && !d->frameSizeOk(w, h))
            return {};
    }
    if (av_new_packet(d->packet, int(n)) < 0)
        return {};
    std::memcpy(d->packet->data, p, size_t(n));
    const int sent = avcodec_send_packet(d->ctx, d->packet);
    av_packet_unref(d->packet);
    if (sent < 0)
        return {};
    QImage image;
    while (avcodec_receive_frame(d->ctx, d->frame) == 0) {
        image = d->convert(d->frame);
        av_frame_unref(d->frame);
    }
    return image;
}

}  // namespace flash::media
