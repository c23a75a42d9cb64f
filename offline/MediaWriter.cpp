/*
 * Encodes pictures and sound with libavcodec and muxes them with libavformat into one file, or
 * into numbered PNG pictures plus a WAVE file in a folder. open() builds every context in Impl and
 * writes the headers, then writeVideo() and writeAudio() may be called in any mix, and finish()
 * drains the encoders, writes the trailers and closes the files. After open() starts creating
 * output, every failure only records a status through fail(), and the partial output is removed by
 * abort(), which finish() and the destructor call on failure. EncodeAndWrite is the one path from
 * an encoder to a muxer, used both for frames and for the final flush.
 */
#include "offline/MediaWriter.h"

#include "platform/VideoCompressor.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace offline {

namespace {

// Turns a negative libav error code into its readable message; the zeroed buffer keeps the result
// terminated even if av_strerror writes nothing.
QString AvError(int err)
{
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, buf, sizeof buf);
    return QString::fromUtf8(buf);
}

// Out of space, file too large and quota exceeded are all reported to the user as a full disk.
bool IsDiskFull(int err)
{
    return err == AVERROR(ENOSPC) || err == AVERROR(EFBIG) || err == AVERROR(EDQUOT);
}

// Always the file protocol: a name such as "rtmp:x.mp4" is a file name here.
std::string FileUrl(const QString& path)
{
    // The path is made absolute and converted with the local 8-bit file name encoding, so
    // libavformat opens the same file that Qt would.
    return "file:" + QFile::encodeName(QFileInfo(path).absoluteFilePath()).toStdString();
}

}  // namespace

// Owns every libav object of one output; the MediaWriter destructor, and abort() through
// d.reset(), free all of them in one place.
struct MediaWriter::Impl {
    MediaSpec spec;
    AVFormatContext* videoOut = nullptr;
    AVFormatContext* audioOut = nullptr;  // the same as videoOut unless the sound has a file of its own
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    SwsContext* sws = nullptr;
    SwrContext* swr = nullptr;
    // Regroups resampled sound into whole encoder frames, since swr_convert returns counts that
    // rarely match the encoder's frame size.
    AVAudioFifo* fifo = nullptr;
    AVFrame* frame = nullptr;
    AVFrame* audioFrame = nullptr;
    AVPacket* packet = nullptr;
    std::uint8_t** converted = nullptr;  // resampled sound before it enters the fifo
    // The number of samples per channel that `converted` can hold; it grows only, when a call
    // needs more.
    int convertedCapacity = 0;
    // The next sound frame's timestamp in samples, which matches the encoder time base of
    // 1/sample_rate.
    std::int64_t audioPts = 0;
    // The libav layout of the incoming QImage bytes: BGRA when alpha is kept, else BGR0.
    AVPixelFormat sourceFormat = AV_PIX_FMT_BGR0;
    // Trailers are written only for outputs whose header was written, since av_write_trailer needs
    // a written header.
    bool headerWritten = false;
    bool audioHeaderWritten = false;
    // Set when the recorder's compressor uses a fixed quantiser; each frame then carries the
    // context's global_quality.
    bool fixedQuantiser = false;
    QStringList writtenFiles;  // beside the main file: the sound of a picture sequence

    // Encoders and buffers are freed before the outputs they write into are closed.
    ~Impl()
    {
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        sws_freeContext(sws);
        swr_free(&swr);
        if (fifo)
            av_audio_fifo_free(fifo);
        if (converted)
            av_freep(&converted[0]);
        av_freep(&converted);
        av_frame_free(&frame);
        av_frame_free(&audioFrame);
        av_packet_free(&packet);
        // When the sound shares the video file, the shared context is closed only once, through
        // videoOut.
        closeOutput(audioOut != videoOut ? audioOut : nullptr);
        closeOutput(videoOut);
        audioOut = videoOut = nullptr;
    }

    // Returns the avio close result, so that a write error that only shows when buffered data is
    // flushed still reaches finish().
    static int closeOutput(AVFormatContext* out)
    {
        if (!out)
            return 0;
        int r = 0;
        // Formats with AVFMT_NOFILE open their own files, so there is no pb to close.
        if (!(out->oformat->flags & AVFMT_NOFILE) && out->pb)
            r = avio_closep(&out->pb);
        avformat_free_context(out);
        return r;
    }
};

// Impl is created here and again by abort(), so `d` is never null.
MediaWriter::MediaWriter() : d(std::make_unique<Impl>()) {}

MediaWriter::~MediaWriter()
{
    // A writer dropped without finish() leaves no partial output behind.
    if (m_open && !m_finished)
        abort();
}

// Only the first failure is kept: later calls leave the status and message alone and just return
// false. A full disk replaces any given status, so ENOSPC while writing /out.mp4 gives DiskFull
// and "the disk is full (cannot write /out.mp4: …)".
bool MediaWriter::fail(Status s, const QString& why, int averror)
{
    if (m_status == Status::Ok) {
        m_status = IsDiskFull(averror) ? Status::DiskFull : s;
        m_error = averror ? why + QStringLiteral(": ") + AvError(averror) : why;
        if (m_status == Status::DiskFull)
            m_error = QStringLiteral("the disk is full (%1)").arg(m_error);
    }
    return false;
}

// Write failures name the file concerned; fail() still turns them into DiskFull when the code says
// so.
bool MediaWriter::failIo(int averror, const QString& what)
{
    return fail(Status::OutputUnwritable, QStringLiteral("cannot write %1").arg(what), averror);
}

bool MediaWriter::open(const QString& path, const MediaSpec& spec)
{
    // Reopening is refused; a new output needs a new MediaWriter.
    if (m_open)
        return fail(Status::Failed, QStringLiteral("the writer is already open"));
    d->spec = spec;
    m_path = path;
    // spec.profile must be set before open() is called.
    const Profile& p = *spec.profile;
    const QSize size = spec.size;
    if (size.isEmpty())
        return fail(Status::Usage, QStringLiteral("empty picture size"));
    if (spec.alpha && !p.alphaPixelFormat)
        return fail(Status::Usage, QStringLiteral("the %1 profile keeps no alpha").arg(QLatin1String(p.name)));

    // The container.
    std::string url;
    // A picture sequence goes into a folder made here; the muxer writes one PNG per frame.
    if (p.sequence) {
        if (!QDir().mkpath(path))
            return fail(Status::OutputUnwritable, QStringLiteral("cannot create the folder %1").arg(path));
        QString pattern = QDir(path).absoluteFilePath(QStringLiteral("frame-"));
        // The image muxer reads the name as a printf-like pattern, so a literal % in the folder
        // name is doubled.
        pattern.replace(QLatin1Char('%'), QLatin1String("%%"));
        // With start_number set to 1 below, the first picture is frame-00001.png.
        url = "file:" + QFile::encodeName(pattern).toStdString() + "%05d.png";
    } else {
        url = FileUrl(path);
    }
    m_open = true;  // from here on, a failure removes what was written
    // On failure the message names the profile's muxer, and m_open is already true, so the
    // destructor removes what was made.
    if (avformat_alloc_output_context2(&d->videoOut, nullptr, p.format, url.c_str()) < 0 || !d->videoOut)
        return fail(Status::EncoderFailed, QStringLiteral("no %1 muxer").arg(QLatin1String(p.format)));
    // The sound goes into the same file unless a picture sequence later gives it a WAVE file of
    // its own.
    d->audioOut = d->videoOut;

    // The video encoder.
    const AVRational rate{spec.rateNum, spec.rateDen};
    // The avi profile encodes with the live recorder's compressor, found by fourcc and given its
    // own width, height, rate, scale and quality.
    if (p.recorderAvi) {
        auto compressor = platform::VideoCompressor::Open(spec.aviFourcc);
        if (!compressor)
            return fail(Status::EncoderFailed, QStringLiteral("the recorder's compressor %1 is not installed")
                                                   .arg(QString::fromStdString(platform::FourccToString(spec.aviFourcc))));
        platform::EncoderSettings es;
        es.width = size.width();
        es.height = size.height();
        es.rate = spec.rateNum;
        es.scale = spec.rateDen;
        es.quality = spec.aviQuality;
        std::string why;
        // The compressor returns a context ready for use, which is why avcodec_open2 is skipped
        // below for this profile.
        d->video = compressor->OpenEncoder(es, &why);
        if (!d->video)
            return fail(Status::EncoderFailed, QStringLiteral("the recorder's compressor refuses %1x%2: %3")
                                                   .arg(size.width()).arg(size.height()).arg(QString::fromStdString(why)));
        // AV_CODEC_FLAG_QSCALE shows that the compressor works with a fixed quantiser rather than
        // a bitrate.
        d->fixedQuantiser = (d->video->flags & AV_CODEC_FLAG_QSCALE) != 0;
    } else {
        const AVCodec* codec = avcodec_find_encoder_by_name(p.videoCodec);
        if (!codec)
            return fail(Status::EncoderFailed, QStringLiteral("the encoder %1 is not installed").arg(QLatin1String(p.videoCodec)));
        d->video = avcodec_alloc_context3(codec);
        if (!d->video)
            return fail(Status::EncoderFailed, QStringLiteral("out of memory"));
        AVCodecContext* c = d->video;
        c->width = size.width();
        c->height = size.height();
        c->time_base = av_inv_q(rate);
        c->framerate = rate;
        c->sample_aspect_ratio = AVRational{1, 1};
        // The profile names its pixel format as a string; a profile without one, or a name libav
        // does not know, gives AV_PIX_FMT_NONE and falls back below.
        c->pix_fmt = p.pixelFormat ? av_get_pix_fmt(spec.alpha ? p.alphaPixelFormat : p.pixelFormat) : AV_PIX_FMT_NONE;
        if (c->pix_fmt == AV_PIX_FMT_NONE) {
            // An encoder named by the user: yuv420p where it takes it, as players expect.
            c->pix_fmt = codec->pix_fmts ? codec->pix_fmts[0] : AV_PIX_FMT_YUV420P;
            // The loop only looks for yuv420p; if it is missing, the encoder's first format stays.
            for (const AVPixelFormat* f = codec->pix_fmts; f && *f != AV_PIX_FMT_NONE; ++f)
                if (*f == AV_PIX_FMT_YUV420P)
                    c->pix_fmt = *f;
        }
        // A zero or negative videoBitrate leaves the encoder's default bitrate.
        if (spec.videoBitrate > 0)
            c->bit_rate = spec.videoBitrate;
        c->thread_count = 0;
        // Anything that is neither RGB nor palette is treated as YUV, which is what swscale
        // produces here.
        const bool yuv = !(av_pix_fmt_desc_get(c->pix_fmt)->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL));
        if (yuv) {
            // swscale converts with the BT.601 matrix into limited range: say so in the stream.
            c->colorspace = AVCOL_SPC_SMPTE170M;
            c->color_range = AVCOL_RANGE_MPEG;
        }
        const std::string name = p.videoCodec;
        if (name == "libx264") {
            av_opt_set(c->priv_data, "preset", "superfast", 0);
            av_opt_set(c->priv_data, "crf", "18", 0);
            // One key frame every ten seconds at most: at 24/1 this is 240 frames, and at
            // 30000/1001 it is 10*30000/1001 = 299 by integer division. The max() avoids a
            // division by zero.
            c->gop_size = 10 * spec.rateNum / std::max(1, spec.rateDen);
        } else if (name == "libvpx-vp9") {
            av_opt_set(c->priv_data, "deadline", "good", 0);
            av_opt_set(c->priv_data, "cpu-used", "5", 0);
            av_opt_set(c->priv_data, "crf", "31", 0);
            av_opt_set_int(c->priv_data, "row-mt", 1, 0);
            // This clears any videoBitrate set above, so crf alone sets the quality.
            c->bit_rate = 0;
        } else if (name == "ffv1") {
            c->level = 3;
            av_opt_set_int(c->priv_data, "slicecrc", 1, 0);
        } else if (name == "prores_ks") {
            av_opt_set(c->priv_data, "profile", "4444", 0);
        }
    }
    // Muxers that keep codec setup in the container header need it as extradata, and the encoder
    // only produces that if the flag is set before avcodec_open2.
    if (d->videoOut->oformat->flags & AVFMT_GLOBALHEADER)
        d->video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (!p.recorderAvi) {
        const int r = avcodec_open2(d->video, d->video->codec, nullptr);
        if (r < 0)
            return fail(Status::EncoderFailed, QStringLiteral("the encoder %1 refuses %2x%3").arg(QLatin1String(p.videoCodec)).arg(size.width()).arg(size.height()), r);
    }
    d->videoStream = avformat_new_stream(d->videoOut, nullptr);
    if (!d->videoStream || avcodec_parameters_from_context(d->videoStream->codecpar, d->video) < 0)
        return fail(Status::EncoderFailed, QStringLiteral("cannot add the video stream"));
    // The muxer is given the recorder's fourcc when the compressor's parameters carry no tag of
    // their own.
    if (p.recorderAvi && !d->videoStream->codecpar->codec_tag)
        d->videoStream->codecpar->codec_tag = spec.aviFourcc;
    // This is only a starting value: avformat_write_header may change the stream's time base,
    // which is why EncodeAndWrite rescales every packet.
    d->videoStream->time_base = d->video->time_base;
    d->videoStream->avg_frame_rate = rate;
    d->videoStream->r_frame_rate = rate;

    d->frame = av_frame_alloc();
    d->packet = av_packet_alloc();
    if (!d->frame || !d->packet)
        return fail(Status::EncoderFailed, QStringLiteral("out of memory"));
    // One frame buffer in the encoder's format is allocated here and reused for every picture.
    d->frame->format = d->video->pix_fmt;
    d->frame->width = size.width();
    d->frame->height = size.height();
    if (av_frame_get_buffer(d->frame, 0) < 0)
        return fail(Status::EncoderFailed, QStringLiteral("out of memory"));
    // The incoming bytes are taken as the encoder's own format where possible, so no converter is
    // needed for BGRA or BGR0 encoders.
    d->sourceFormat = spec.alpha ? AV_PIX_FMT_BGRA : AV_PIX_FMT_BGR0;
    // No converter is made for palette output, because writeVideo copies the indices and the
    // colour table directly.
    if (d->video->pix_fmt != d->sourceFormat && d->video->pix_fmt != AV_PIX_FMT_PAL8) {
        d->sws = sws_getContext(size.width(), size.height(), d->sourceFormat, size.width(), size.height(), d->video->pix_fmt,
                                SWS_BICUBIC, nullptr, nullptr, nullptr);
        if (!d->sws)
            return fail(Status::EncoderFailed, QStringLiteral("cannot convert pictures to %1").arg(QLatin1String(av_get_pix_fmt_name(d->video->pix_fmt))));
    }

    // The sound encoder: in the same file, or a WAVE file beside a picture sequence.
    if (spec.audio && (p.audioCodec || p.sequence)) {
        // A picture sequence with no sound codec in its profile stores plain 16-bit PCM in its
        // WAVE file.
        const char* codecName = p.audioCodec ? p.audioCodec : "pcm_s16le";
        if (p.sequence) {
            // The WAVE file sits inside the output folder, so removing the folder in abort()
            // removes it too.
            const QString wav = QDir(path).filePath(QStringLiteral("sound.wav"));
            const std::string wurl = FileUrl(wav);
            d->audioOut = nullptr;
            if (avformat_alloc_output_context2(&d->audioOut, nullptr, "wav", wurl.c_str()) < 0 || !d->audioOut)
                return d->audioOut = d->videoOut, fail(Status::EncoderFailed, QStringLiteral("no wav muxer"));
            d->writtenFiles << wav;
        }
        const AVCodec* codec = avcodec_find_encoder_by_name(codecName);
        if (!codec)
            return fail(Status::EncoderFailed, QStringLiteral("the encoder %1 is not installed").arg(QLatin1String(codecName)));
        d->audio = avcodec_alloc_context3(codec);
        if (!d->audio)
            return fail(Status::EncoderFailed, QStringLiteral("out of memory"));
        AVCodecContext* a = d->audio;
        const std::string name = codecName;
        // 16-bit samples where the encoder takes them (lossless stays exact), else its first.
        a->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
        // The loop keeps the first format unless s16 appears anywhere in the list.
        for (const AVSampleFormat* f = codec->sample_fmts; f && *f != AV_SAMPLE_FMT_NONE; ++f)
            if (*f == AV_SAMPLE_FMT_S16)
                a->sample_fmt = *f;
        // The asked rate (the movie's by default) where the encoder has it, else its nearest.
        const int wantRate = spec.outputSampleRate > 0 ? spec.outputSampleRate : spec.audioRate;
        // Encoders with no rate list take the wanted rate as it is.
        a->sample_rate = wantRate;
        if (codec->supported_samplerates) {
            // The nearest rate wins, and on a tie 48000 is taken: from a list {32000, 48000},
            // asking for 44100 gives 48000 (3900 away against 12100).
            int best = codec->supported_samplerates[0];
            for (const int* r = codec->supported_samplerates; *r; ++r)
                if (std::abs(*r - wantRate) < std::abs(best - wantRate) || (*r == 48000 && std::abs(best - wantRate) == std::abs(*r - wantRate)))
                    best = *r;
            a->sample_rate = best;
        }
        // An outputChannels of 1 gives mono; 0, 2 or any other value gives the default stereo
        // layout.
        av_channel_layout_default(&a->ch_layout, spec.outputChannels == 1 ? 1 : 2);
        // The audio time base counts samples, so each frame's pts simply goes up by its sample
        // count.
        a->time_base = AVRational{1, a->sample_rate};
        if (spec.audioBitrate > 0)
            a->bit_rate = spec.audioBitrate;
        else if (name == "aac")
            a->bit_rate = 192000;
        else if (name == "libopus")
            a->bit_rate = 128000;
        // This must be set before avcodec_open2, the same as for the video encoder above.
        if (d->audioOut->oformat->flags & AVFMT_GLOBALHEADER)
            a->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        const int r = avcodec_open2(a, codec, nullptr);
        if (r < 0)
            return fail(Status::EncoderFailed, QStringLiteral("the encoder %1 refuses the sound").arg(QLatin1String(codecName)), r);
        d->audioStream = avformat_new_stream(d->audioOut, nullptr);
        if (!d->audioStream || avcodec_parameters_from_context(d->audioStream->codecpar, a) < 0)
            return fail(Status::EncoderFailed, QStringLiteral("cannot add the sound stream"));
        d->audioStream->time_base = a->time_base;
        AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
        // The input side is fixed at interleaved stereo s16 at spec.audioRate, which is what
        // writeAudio is given; the output side is whatever the encoder was opened with.
        if (swr_alloc_set_opts2(&d->swr, &a->ch_layout, a->sample_fmt, a->sample_rate, &stereo, AV_SAMPLE_FMT_S16,
                                spec.audioRate, 0, nullptr) < 0 || swr_init(d->swr) < 0)
            return fail(Status::EncoderFailed, QStringLiteral("cannot resample the sound"));
        // 4096 is only the starting capacity; av_audio_fifo_write grows the fifo as needed.
        d->fifo = av_audio_fifo_alloc(a->sample_fmt, a->ch_layout.nb_channels, 4096);
        d->audioFrame = av_frame_alloc();
        if (!d->fifo || !d->audioFrame)
            return fail(Status::EncoderFailed, QStringLiteral("out of memory"));
    }

    // Open the files and write the headers.
    auto openFile = [&](AVFormatContext* out) -> bool {
        // The image sequence muxer opens each picture file itself.
        if (out->oformat->flags & AVFMT_NOFILE)
            return true;
        const int r = avio_open(&out->pb, out->url, AVIO_FLAG_WRITE);
        if (r < 0) {
            // mid(5) drops the "file:" prefix added by FileUrl, so the message shows the plain
            // path.
            const QString shown = QString::fromUtf8(out->url).mid(5);
            return fail(Status::OutputUnwritable, QStringLiteral("cannot create %1").arg(shown), r);
        }
        return true;
    };
    if (!openFile(d->videoOut))
        return false;
    AVDictionary* options = nullptr;
    // faststart moves the mp4/mov index to the front of the file when the trailer is written, so
    // playback can start before the whole file is read.
    if (std::strcmp(p.format, "mp4") == 0 || std::strcmp(p.format, "mov") == 0)
        av_dict_set(&options, "movflags", "+faststart", 0);
    // Numbering starts at 1, not at the muxer's default of 0.
    if (p.sequence)
        av_dict_set(&options, "start_number", "1", 0);
    // avformat_write_header takes the options it uses out of the dictionary; it is freed whatever
    // is left.
    int r = avformat_write_header(d->videoOut, &options);
    av_dict_free(&options);
    if (r < 0)
        return failIo(r, path);
    d->headerWritten = true;
    // A separate WAVE file exists only when a sound stream was added to it.
    if (d->audioOut != d->videoOut && d->audioStream) {
        if (!openFile(d->audioOut))
            return false;
        r = avformat_write_header(d->audioOut, nullptr);
        if (r < 0)
            return failIo(r, d->writtenFiles.value(0));
        d->audioHeaderWritten = true;
    }
    return true;
}

namespace {

// Sends one frame (or the flush) and writes every packet that comes out.
int EncodeAndWrite(AVCodecContext* enc, AVFrame* frame, AVPacket* packet, AVFormatContext* out, AVStream* st)
{
    // A null frame starts the drain; once drained, the encoder answers with AVERROR_EOF, which
    // ends the loop with success.
    int r = avcodec_send_frame(enc, frame);
    if (r < 0)
        return r;
    for (;;) {
        r = avcodec_receive_packet(enc, packet);
        // EAGAIN means the encoder needs more input before it produces another packet; this is not
        // an error.
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
            return 0;
        if (r < 0)
            return r;
        packet->stream_index = st->index;
        // Packets come in the encoder's time base and must be in the stream's, which the muxer may
        // have changed when the header was written.
        av_packet_rescale_ts(packet, enc->time_base, st->time_base);
        r = av_interleaved_write_frame(out, packet);
        if (r < 0)
            return r;
        // avio buffers its writes, so a failed disk write can show only in pb->error even when the
        // muxer call succeeded.
        if (out->pb && out->pb->error < 0)
            return out->pb->error;
    }
}

}  // namespace

bool MediaWriter::writeVideo(const QImage& picture)
{
    // Once any call has failed, every later write is refused, so the first error is the one
    // reported.
    if (!m_open || m_status != Status::Ok || m_finished)
        return false;
    const QSize size = d->spec.size;
    // Every picture must have exactly the size given to open(); scaling is never done here.
    if (picture.size() != size)
        return fail(Status::Failed, QStringLiteral("picture of the wrong size"));
    // The encoder may still hold a reference to the previous picture's buffer; this gives the
    // frame a private buffer before it is overwritten.
    if (av_frame_make_writable(d->frame) < 0)
        return fail(Status::EncoderFailed, QStringLiteral("out of memory"));
    if (d->video->pix_fmt == AV_PIX_FMT_PAL8) {
        if (picture.format() != QImage::Format_Indexed8)
            return fail(Status::Failed, QStringLiteral("a palette picture is needed"));
        // Row by row because the QImage and the frame may pad their lines differently; each row is
        // one index byte per pixel.
        for (int y = 0; y < size.height(); ++y)
            std::memcpy(d->frame->data[0] + std::ptrdiff_t(y) * d->frame->linesize[0], picture.constScanLine(y), size_t(size.width()));
        // A PAL8 frame keeps its 256-entry palette of 32-bit colours in data[1].
        auto* pal = reinterpret_cast<std::uint32_t*>(d->frame->data[1]);
        const QList<QRgb> table = picture.colorTable();
        // Entries past the image's colour table are filled with opaque black.
        for (int i = 0; i < 256; ++i)
            pal[i] = i < table.size() ? table[i] : 0xFF000000u;
    } else {
        // Premultiplied pictures are opaque unless alpha is kept; with alpha the encoders want
        // straight colours.
        QImage src = picture;
        if (d->spec.alpha) {
            if (src.format() != QImage::Format_ARGB32)
                src = src.convertToFormat(QImage::Format_ARGB32);
        } else if (src.format() != QImage::Format_ARGB32_Premultiplied && src.format() != QImage::Format_RGB32 &&
                   src.format() != QImage::Format_ARGB32) {
            src = src.convertToFormat(QImage::Format_RGB32);
        }
        // Packed 32-bit images have a single plane; the other entries stay null.
        const std::uint8_t* planes[4] = {src.constBits()};
        const int strides[4] = {int(src.bytesPerLine())};
        if (d->sws) {
            sws_scale(d->sws, planes, strides, 0, size.height(), d->frame->data, d->frame->linesize);
        } else {
            // Without a converter, the frame already has the source's byte layout, so each row is
            // copied as width*4 bytes.
            av_image_copy_plane(d->frame->data[0], d->frame->linesize[0], planes[0], strides[0], size.width() * 4, size.height());
        }
    }
    // pts counts frames; with a time base of rateDen/rateNum, frame 48 at 24/1 falls at 2 s.
    d->frame->pts = m_videoFrames;
    // An encoder with a fixed quantiser reads it from each frame; any other encoder gets 0.
    d->frame->quality = d->fixedQuantiser ? d->video->global_quality : 0;
    const int r = EncodeAndWrite(d->video, d->frame, d->packet, d->videoOut, d->videoStream);
    // EIO and a full disk count as output errors naming the file; any other error is blamed on the
    // encoder.
    if (r < 0)
        return r == AVERROR(EIO) || IsDiskFull(r) ? failIo(r, m_path) : fail(Status::EncoderFailed, QStringLiteral("the video encoder failed"), r);
    ++m_videoFrames;
    return true;
}

bool MediaWriter::writeAudio(const std::int16_t* samples, std::size_t frames)
{
    if (!m_open || m_status != Status::Ok || m_finished)
        return false;
    // Every frame handed in is counted, even when the profile writes no sound.
    m_audioIn += std::int64_t(frames);
    // Without a sound encoder the samples are only counted, which happens when the profile has no
    // sound codec and is not a picture sequence.
    if (!d->audio || frames == 0)
        return true;
    AVCodecContext* a = d->audio;
    // This gives an upper bound on the output for this input plus whatever the resampler still
    // holds, which sizes `converted`.
    const int want = swr_get_out_samples(d->swr, int(frames));
    if (want > d->convertedCapacity) {
        // av_samples_alloc_array_and_samples makes one data block pointed to by converted[0], plus
        // the pointer array; both are freed.
        if (d->converted)
            av_freep(&d->converted[0]);
        av_freep(&d->converted);
        if (av_samples_alloc_array_and_samples(&d->converted, nullptr, a->ch_layout.nb_channels, want, a->sample_fmt, 0) < 0)
            return fail(Status::EncoderFailed, QStringLiteral("out of memory"));
        d->convertedCapacity = want;
    }
    const std::uint8_t* in[1] = {reinterpret_cast<const std::uint8_t*>(samples)};
    // `got` can be less than `want`, because the resampler keeps some samples back for later
    // calls.
    const int got = swr_convert(d->swr, d->converted, want, in, int(frames));
    if (got < 0 || av_audio_fifo_write(d->fifo, reinterpret_cast<void**>(d->converted), got) < got)
        return fail(Status::EncoderFailed, QStringLiteral("cannot resample the sound"));

    // A frame_size of 0 means the encoder takes any count; the sound is then sent in 1024-sample
    // frames.
    const int frameSize = a->frame_size > 0 ? a->frame_size : 1024;
    while (av_audio_fifo_size(d->fifo) >= frameSize) {
        // Each frame gets a new buffer, because the encoder may still hold the previous one.
        av_frame_unref(d->audioFrame);
        d->audioFrame->nb_samples = frameSize;
        d->audioFrame->format = a->sample_fmt;
        d->audioFrame->sample_rate = a->sample_rate;
        av_channel_layout_copy(&d->audioFrame->ch_layout, &a->ch_layout);
        if (av_frame_get_buffer(d->audioFrame, 0) < 0 ||
            av_audio_fifo_read(d->fifo, reinterpret_cast<void**>(d->audioFrame->data), frameSize) < frameSize)
            return fail(Status::EncoderFailed, QStringLiteral("out of memory"));
        // With 1024-sample frames, the pts values run 0, 1024, 2048 and so on.
        d->audioFrame->pts = d->audioPts;
        d->audioPts += frameSize;
        const int r = EncodeAndWrite(a, d->audioFrame, d->packet, d->audioOut, d->audioStream);
        if (r < 0)
            return IsDiskFull(r) || r == AVERROR(EIO) ? failIo(r, m_path) : fail(Status::EncoderFailed, QStringLiteral("the sound encoder failed"), r);
    }
    return true;
}

bool MediaWriter::finish()
{
    if (!m_open || m_finished)
        return false;
    // A writer that has already failed is cleaned up here instead of being finished.
    if (m_status != Status::Ok) {
        abort();
        return false;
    }
    int r = 0;
    if (d->audio) {
        AVCodecContext* a = d->audio;
        // What the resampler still holds, then the last, shorter frame.
        const int tail = swr_get_out_samples(d->swr, 0);
        // The leftover samples are fetched only when they fit the buffer already allocated.
        if (tail > 0 && tail <= d->convertedCapacity) {
            const int got = swr_convert(d->swr, d->converted, tail, nullptr, 0);
            if (got > 0)
                av_audio_fifo_write(d->fifo, reinterpret_cast<void**>(d->converted), got);
        }
        const int frameSize = a->frame_size > 0 ? a->frame_size : 1024;
        // The loop empties the fifo; the last frame may be shorter than frameSize, for example 300
        // samples when 300 are left.
        while (r >= 0 && av_audio_fifo_size(d->fifo) > 0) {
            const int n = std::min(frameSize, av_audio_fifo_size(d->fifo));
            av_frame_unref(d->audioFrame);
            d->audioFrame->nb_samples = n;
            d->audioFrame->format = a->sample_fmt;
            d->audioFrame->sample_rate = a->sample_rate;
            av_channel_layout_copy(&d->audioFrame->ch_layout, &a->ch_layout);
            if (av_frame_get_buffer(d->audioFrame, 0) < 0)
                return fail(Status::EncoderFailed, QStringLiteral("out of memory")), abort(), false;
            av_audio_fifo_read(d->fifo, reinterpret_cast<void**>(d->audioFrame->data), n);
            d->audioFrame->pts = d->audioPts;
            d->audioPts += n;
            r = EncodeAndWrite(a, d->audioFrame, d->packet, d->audioOut, d->audioStream);
        }
        // The sound is drained first and the video second, and each step runs only if the one
        // before it succeeded.
        if (r >= 0)
            r = EncodeAndWrite(a, nullptr, d->packet, d->audioOut, d->audioStream);
    }
    if (r >= 0)
        r = EncodeAndWrite(d->video, nullptr, d->packet, d->videoOut, d->videoStream);
    if (r < 0) {
        // The status is recorded first, and abort() then removes the output.
        IsDiskFull(r) || r == AVERROR(EIO) ? failIo(r, m_path) : fail(Status::EncoderFailed, QStringLiteral("the encoder failed at the end"), r);
        abort();
        return false;
    }
    // A trailer error wins over a close error, but the context is closed and cleared either way.
    auto close = [&](AVFormatContext*& out, bool header) -> int {
        int e = header ? av_write_trailer(out) : 0;
        if (e >= 0 && out->pb && out->pb->error < 0)
            e = out->pb->error;
        const int c = Impl::closeOutput(out);
        out = nullptr;
        return e < 0 ? e : c;
    };
    // A separate sound file is closed first; the video file's result is kept only if that close
    // succeeded.
    if (d->audioOut && d->audioOut != d->videoOut) {
        r = close(d->audioOut, d->audioHeaderWritten);
    }
    // Clearing audioOut stops the Impl destructor from closing the shared context a second time.
    d->audioOut = nullptr;
    const int rv = close(d->videoOut, d->headerWritten);
    if (r >= 0)
        r = rv;
    // An error during the trailer or the close also removes the output, so a file is never left
    // half written.
    if (r < 0) {
        failIo(r, m_path);
        abort();
        return false;
    }
    // finish() and any later writes now return false, and the destructor keeps the files.
    m_finished = true;
    return true;
}

void MediaWriter::abort()
{
    if (!m_open)
        return;
    // m_open stays true, so every later call returns false instead of writing again.
    m_finished = true;
    // The profile is read before `d` is destroyed, since `spec` lives in Impl.
    const bool sequence = d->spec.profile && d->spec.profile->sequence;
    // The files are closed before they are removed below.
    d.reset();  // closes whatever is open
    d = std::make_unique<Impl>();
    // For a sequence the whole folder goes, pictures and sound.wav together.
    if (sequence)
        QDir(m_path).removeRecursively();
    else
        QFile::remove(m_path);
}

}  // namespace offline
