/*
 * Writes an AVI file holding one compressed video stream through libavformat and libavcodec. The
 * calls go in order: Open opens the file, CreateStream adds the one video stream, Make picks the
 * compressor, SetFormat opens the encoder and writes the file header, and each Write converts one
 * bitmap frame, encodes it and hands ready packets to the muxer. Each compressed stream holds its
 * AviStream, which holds its AviFile. The file is therefore closed only after the compressed
 * stream's destructor has drained the encoder.
 */
#include "platform/AviFile.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

#include <cstdlib>
#include <cstring>

namespace platform {

HRESULT AviFile::Open(const std::string& path, unsigned mode, std::shared_ptr<AviFile>* file)
{
    if (!file)
        return kResultFail;
    file->reset();
    // Both bits must be set; any other mode, or an empty path, fails with *file left empty.
    if ((mode & (kOpenWrite | kOpenCreate)) != (kOpenWrite | kOpenCreate) || path.empty())
        return kResultFail;
    std::shared_ptr<AviFile> f(new AviFile);
    if (avformat_alloc_output_context2(&f->m_format, nullptr, "avi", nullptr) < 0 || !f->m_format)
        return kResultFail;
    // Always the file protocol: a name such as "rtmp:x.avi" is a file name here.
    const std::string url = "file:" + path;
    if (avio_open(&f->m_format->pb, url.c_str(), AVIO_FLAG_WRITE) < 0)
        return kResultFail;
    // The context owns this copy and frees it with itself.
    f->m_format->url = av_strdup(url.c_str());
    *file = std::move(f);
    return kResultOk;
}

AviFile::~AviFile()
{
    if (!m_format)
        return;
    // A trailer is only valid after a header, which SetFormat writes.
    if (m_headerWritten)
        av_write_trailer(m_format);  // the index and the final header sizes
    if (m_format->pb)
        avio_closep(&m_format->pb);
    avformat_free_context(m_format);
}

HRESULT AviFile::CreateStream(const std::shared_ptr<AviFile>& file, const AviStreamInfo& info,
                              std::shared_ptr<AviStream>* stream)
{
    if (!stream)
        return kResultFail;
    stream->reset();
    // One video stream per file: its header is written as soon as the stream's format is known.
    if (!file || file->m_headerWritten || file->m_streams > 0 || info.fccType != kStreamTypeVideo || info.rate == 0)
        return kResultFail;
    AVStream* st = avformat_new_stream(file->m_format, nullptr);
    if (!st)
        return kResultFail;
    st->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    // A scale of 0 counts as 1, so rate 30 gives a time base of 1/30 second; SetFormat later
    // replaces it with the encoder's.
    st->time_base = AVRational{int(info.scale ? info.scale : 1), int(info.rate)};
    if (!info.name.empty())
        av_dict_set(&st->metadata, "title", info.name.c_str(), 0);
    ++file->m_streams;
    stream->reset(new AviStream(file, st, info));
    return kResultOk;
}

AviStream::AviStream(std::shared_ptr<AviFile> file, AVStream* stream, AviStreamInfo info)
    : m_file(std::move(file)), m_stream(stream), m_info(std::move(info))
{
}

HRESULT AviCompressedStream::Make(const std::shared_ptr<AviStream>& source, const AviCompressOptions& options,
                                  std::shared_ptr<AviCompressedStream>* stream)
{
    if (!stream)
        return kResultFail;
    stream->reset();
    // A type of 0 is taken as video.
    if (!source || (options.fccType != 0 && options.fccType != kStreamTypeVideo))
        return kResultFail;
    std::shared_ptr<AviCompressedStream> s(new AviCompressedStream);
    s->m_compressor = VideoCompressor::Open(options.fccHandler);
    if (!s->m_compressor)
        return kResultFail;
    if (options.parms && options.parmsSize && !s->m_compressor->SetState(options.parms, options.parmsSize))
        return kResultFail;
    s->m_source = source;
    s->m_options = options;
    s->m_options.parms = nullptr;  // the caller's memory: used above, not kept
    s->m_options.format = nullptr;
    *stream = std::move(s);
    return kResultOk;
}

AviCompressedStream::~AviCompressedStream()
{
    // A null frame puts the encoder into draining, and Drain(true) writes what it still holds;
    // after a failure nothing more is written.
    if (m_encoder && !m_failed && avcodec_send_frame(m_encoder, nullptr) >= 0)
        Drain(true);
    av_packet_free(&m_packet);
    av_frame_free(&m_frame);
    sws_freeContext(m_scaler);
    avcodec_free_context(&m_encoder);
}

HRESULT AviCompressedStream::SetFormat(long position, const void* format, long formatSize)
{
    // Only once, before any encoder exists, and only at position 0.
    if (m_encoder || !format || formatSize < long(sizeof(BitmapInfoHeader)) || position != 0)
        return kResultFail;
    BitmapInfoHeader bih;
    // Copied rather than cast, since the caller's bytes need not be aligned for the header.
    std::memcpy(&bih, format, sizeof bih);
    if (bih.size < sizeof bih || bih.planes != 1 || bih.compression != 0 || bih.width <= 0 || bih.height == 0 ||
        (bih.bitCount != 24 && bih.bitCount != 32))
        return kResultFail;

    const AviStreamInfo& info = m_source->Info();
    EncoderSettings settings;
    settings.width = bih.width;
    settings.height = std::abs(bih.height);
    settings.rate = int(info.rate);
    settings.scale = int(info.scale ? info.scale : 1);
    settings.quality = m_options.quality;
    // Without kCompressKeyFrames the interval passed is 0.
    settings.keyFrameEvery = (m_options.flags & kCompressKeyFrames) ? int(m_options.keyFrameEvery) : 0;
    m_encoder = m_compressor->OpenEncoder(settings);
    if (!m_encoder)
        return kResultFail;

    m_width = bih.width;
    m_height = bih.height;
    m_bitsPerPixel = bih.bitCount;
    // Same size in and out: only the pixel layout changes, from BGR0 (32 bits) or BGR24 (24 bits)
    // to the encoder's format.
    m_scaler = sws_getContext(settings.width, settings.height, bih.bitCount == 32 ? AV_PIX_FMT_BGR0 : AV_PIX_FMT_BGR24,
                              settings.width, settings.height, m_encoder->pix_fmt, SWS_BICUBIC, nullptr, nullptr, nullptr);
    m_frame = av_frame_alloc();
    m_packet = av_packet_alloc();
    if (!m_scaler || !m_frame || !m_packet)
        return m_failed = true, kResultFail;
    m_frame->format = m_encoder->pix_fmt;
    m_frame->width = settings.width;
    m_frame->height = settings.height;
    if (av_frame_get_buffer(m_frame, 0) < 0)
        return m_failed = true, kResultFail;

    AVStream* st = m_source->m_stream;
    if (avcodec_parameters_from_context(st->codecpar, m_encoder) < 0)
        return m_failed = true, kResultFail;
    // When the encoder gives no tag, the compressor's handler FOURCC names the stream.
    if (!st->codecpar->codec_tag)
        st->codecpar->codec_tag = m_compressor->Info().handler;
    st->time_base = m_encoder->time_base;
    st->avg_frame_rate = AVRational{settings.rate, settings.scale};
    st->r_frame_rate = st->avg_frame_rate;

    AviFile& file = *m_source->m_file;
    if (avformat_write_header(file.m_format, nullptr) < 0 || file.m_format->pb->error < 0)
        return m_failed = true, kResultFail;
    file.m_headerWritten = true;
    return kResultOk;
}

HRESULT AviCompressedStream::Write(long start, long samples, const void* buffer, long bufferSize, unsigned flags)
{
    // Exactly one frame per call; start may skip ahead of m_nextSample but never go back.
    if (m_failed || !m_encoder || !buffer || samples != 1 || bufferSize <= 0 || start < m_nextSample)
        return kResultFail;
    // The encoder may still hold the previous picture's buffer, so a private one is made before it
    // is overwritten.
    if (av_frame_make_writable(m_frame) < 0)
        return m_failed = true, kResultFail;

    const int rows = std::abs(m_height);
    // Bytes in one row, padded to 4: width 101 at 24 bits gives 303, rounded up to 304.
    const int stride = int(DibFrameSize(m_width, 1, m_bitsPerPixel));
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    // A bottom-up bitmap keeps the top row last, so reading starts there and steps back one stride
    // per row, handing rows over top first.
    const std::uint8_t* src[4] = {m_height > 0 ? bytes + std::ptrdiff_t(rows - 1) * stride : bytes};
    const int srcStride[4] = {m_height > 0 ? -stride : stride};
    sws_scale(m_scaler, src, srcStride, 0, rows, m_frame->data, m_frame->linesize);

    m_frame->pts = start;
    m_frame->pict_type = AV_PICTURE_TYPE_NONE;
    // Forces a key frame on each multiple of the GOP size when key frames were asked for;
    // otherwise the encoder decides.
    if (m_encoder->gop_size > 0 && (m_options.flags & kCompressKeyFrames) && start % m_encoder->gop_size == 0)
        m_frame->pict_type = AV_PICTURE_TYPE_I;
    // Encoders with a fixed quantiser take it per frame.
    m_frame->quality = (m_encoder->flags & AV_CODEC_FLAG_QSCALE) ? m_encoder->global_quality : 0;
    if (avcodec_send_frame(m_encoder, m_frame) < 0)
        return m_failed = true, kResultFail;
    m_nextSample = start + 1;
    return Drain(false);
}

HRESULT AviCompressedStream::Drain(bool flush)
{
    AviFile& file = *m_source->m_file;
    AVStream* st = m_source->m_stream;
    for (;;) {
        // Collects packets until the encoder wants more input (EAGAIN) or has finished (EOF); any
        // other error fails the stream.
        int r = avcodec_receive_packet(m_encoder, m_packet);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
            break;
        if (r < 0)
            return m_failed = true, kResultFail;
        m_packet->stream_index = st->index;
        // Packets carry the encoder's time base; the muxer expects the stream's.
        av_packet_rescale_ts(m_packet, m_encoder->time_base, st->time_base);
        if (av_interleaved_write_frame(file.m_format, m_packet) < 0 || file.m_format->pb->error < 0)
            return m_failed = true, kResultFail;
    }
    if (flush)
        av_interleaved_write_frame(file.m_format, nullptr);
    return kResultOk;
}

}  // namespace platform
