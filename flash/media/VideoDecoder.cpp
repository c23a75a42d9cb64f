#include "flash/media/VideoDecoder.h"

#include "flash/media/BitmapDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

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
    return v > 0 && v <= kMaxBitmapSide;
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

    ~Impl()
    {
        close();
        av_packet_free(&packet);
        av_frame_free(&frame);
        sws_freeContext(sws);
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
        // Bounds what a hostile frame header can make the decoder allocate.
        ctx->max_pixels = qint64(kMaxBitmapSide) * kMaxBitmapSide;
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
        if (f->width <= 0 || f->height <= 0 || format == AV_PIX_FMT_NONE)
            return {};
        // The stream's declared size wins: the player stretches the video to it.
        const int outW = SideOk(width) && SideOk(height) ? width : f->width;
        const int outH = SideOk(width) && SideOk(height) ? height : f->height;
        if (!SideOk(outW) || !SideOk(outH))
            return {};
        sws = sws_getCachedContext(sws, f->width, f->height, format, outW, outH, AV_PIX_FMT_RGB32,
            SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!sws)
            return {};
        const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
        const bool hasAlpha = desc && (desc->flags & AV_PIX_FMT_FLAG_ALPHA);
        // Without alpha the converter writes opaque pixels, already valid as premultiplied.
        QImage image(outW, outH, hasAlpha ? QImage::Format_ARGB32 : QImage::Format_ARGB32_Premultiplied);
        if (image.isNull())
            return {};
        uint8_t* dst[4] = {image.bits(), nullptr, nullptr, nullptr};
        const int dstStride[4] = {int(image.bytesPerLine()), 0, 0, 0};
        if (sws_scale(sws, f->data, f->linesize, 0, f->height, dst, dstStride) <= 0)
            return {};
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
