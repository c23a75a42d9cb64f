/*
 * Checks the video stream decoder against frames made on the spot with libavcodec's encoders and
 * against video taken from corpus movies. Each synthetic frame is a picture split into four
 * coloured quarters, and a decoded frame passes when the centres of its quarters match the
 * expected colours within a per-codec tolerance. H.264 output is first rewrapped from start-code
 * form into the length-prefixed packets FLV carries, led by a sequence header. Further cases feed
 * empty, junk, truncated and oversized input and expect null images, and corpus streams are pulled
 * from DefineVideoStream and VideoFrame tags.
 */
#include "flash/media/BitmapDecoder.h"
#include "flash/media/VideoDecoder.h"
#include "tests/flash/media_swf_tags.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstdlib>
#include <map>
#include <vector>

using flash::media::VideoStreamDecoder;

namespace {

// Four quarters whose colours rotate with `shift`: shift 1 puts green top left and white bottom
// right. The right and bottom quarters take `w - w / 2` and `h - h / 2` so odd sizes are covered,
// e.g. w = 63 gives 31 columns left and 32 right.
QImage Picture(int w, int h, int shift)
{
    const QColor colors[4] = {QColor(220, 40, 40), QColor(40, 200, 40), QColor(40, 40, 220),
        QColor(230, 230, 230)};
    QImage image(w, h, QImage::Format_RGB32);
    QPainter p(&image);
    p.fillRect(0, 0, w / 2, h / 2, colors[(0 + shift) % 4]);
    p.fillRect(w / 2, 0, w - w / 2, h / 2, colors[(1 + shift) % 4]);
    p.fillRect(0, h / 2, w / 2, h - h / 2, colors[(2 + shift) % 4]);
    p.fillRect(w / 2, h / 2, w - w / 2, h - h / 2, colors[(3 + shift) % 4]);
    return image;
}

// Encodes pictures with one of libavcodec's encoders; the packets in order, or empty when the
// encoder is missing from this build.
std::vector<QByteArray> EncodeFrames(const char* encoderName, AVPixelFormat format,
    const std::vector<QImage>& pictures)
{
    std::vector<QByteArray> packets;
    const AVCodec* codec = avcodec_find_encoder_by_name(encoderName);
    // An empty result makes the callers' packet-count assertions fail, except the H.264 test,
    // which skips.
    if (!codec || pictures.empty())
        return packets;
    // Every picture is assumed to have the first one's size; the context and scaler are set up
    // once for it.
    const int w = pictures[0].width(), h = pictures[0].height();
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->width = w;
    ctx->height = h;
    ctx->pix_fmt = format;
    ctx->time_base = AVRational{1, 25};
    ctx->framerate = AVRational{25, 1};
    // FFmpeg's screen video 2 encoder writes inter frames its own decoder rejects ("error in
    // decompression of block"); key frames only keep the test about our side.
    ctx->gop_size = qstrcmp(encoderName, "flashsv2") == 0 ? 1 : 10;
    ctx->bit_rate = 4'000'000;
    ctx->thread_count = 1;
    // Ultrafast with zero-latency tuning keeps x264 from reordering frames, so packets come out in
    // picture order, as the H.264 test's decode order relies on.
    if (qstrcmp(encoderName, "libx264") == 0) {
        av_opt_set(ctx->priv_data, "preset", "ultrafast", 0);
        av_opt_set(ctx->priv_data, "tune", "zerolatency", 0);
    }
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    // If the encoder refuses to open, the frame, packet and context are still freed and no packets
    // are returned.
    if (avcodec_open2(ctx, codec, nullptr) == 0) {
        frame->format = format;
        frame->width = w;
        frame->height = h;
        av_frame_get_buffer(frame, 0);
        // Converts each QImage's packed 32-bit pixels to the encoder's format at the same size, so
        // no scaling happens.
        SwsContext* sws = sws_getContext(w, h, AV_PIX_FMT_RGB32, w, h, format, SWS_BILINEAR,
            nullptr, nullptr, nullptr);
        // Takes every packet the encoder has ready, copying its bytes before the packet is
        // unreferenced.
        auto drain = [&] {
            while (avcodec_receive_packet(ctx, packet) == 0) {
                packets.emplace_back(reinterpret_cast<const char*>(packet->data), packet->size);
                av_packet_unref(packet);
            }
        };
        for (size_t i = 0; i < pictures.size(); ++i) {
            // The encoder may still hold the previous frame's buffer; this gives the frame its own
            // before the scaler writes over it.
            av_frame_make_writable(frame);
            const uint8_t* src[4] = {pictures[i].constBits(), nullptr, nullptr, nullptr};
            const int srcStride[4] = {int(pictures[i].bytesPerLine()), 0, 0, 0};
            sws_scale(sws, src, srcStride, 0, h, frame->data, frame->linesize);
            // Frame i gets timestamp i, one tick of the 1/25 time base.
            frame->pts = qint64(i);
            avcodec_send_frame(ctx, frame);
            drain();
        }
        // A null frame flushes the encoder so delayed packets come out in the final drain.
        avcodec_send_frame(ctx, nullptr);
        drain();
        sws_freeContext(sws);
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
    return packets;
}

// Probes the centre of each quarter, e.g. (16,12), (48,12), (16,36) and (48,36) at 64 x 48, so
// blurring at the quarter borders does not count.
void ExpectPicture(const QImage& image, QSize size, int shift, int tolerance, const char* what)
{
    ASSERT_FALSE(image.isNull()) << what;
    // The decoder must hand back premultiplied ARGB with full alpha, checked per probe below.
    EXPECT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied) << what;
    ASSERT_EQ(image.size(), size) << what;
    const QImage expected = Picture(size.width(), size.height(), shift);
    const QPoint probes[4] = {{size.width() / 4, size.height() / 4},
        {3 * size.width() / 4, size.height() / 4}, {size.width() / 4, 3 * size.height() / 4},
        {3 * size.width() / 4, 3 * size.height() / 4}};
    for (QPoint p : probes) {
        const QRgb a = image.pixel(p), e = expected.pixel(p);
        EXPECT_NEAR(qRed(a), qRed(e), tolerance) << what << " at " << p.x() << "," << p.y();
        EXPECT_NEAR(qGreen(a), qGreen(e), tolerance) << what << " at " << p.x() << "," << p.y();
        EXPECT_NEAR(qBlue(a), qBlue(e), tolerance) << what << " at " << p.x() << "," << p.y();
        EXPECT_EQ(qAlpha(a), 255) << what;
    }
}

// Annex B access units from the encoder as FLV carries them: an AVC sequence header built from
// the parameter sets, then length-prefixed NAL units, each behind type and composition time.
std::vector<QByteArray> ToFlvAvc(const std::vector<QByteArray>& annexB)
{
    QByteArray sps, pps;
    std::vector<QByteArray> units;
    for (const QByteArray& au : annexB) {
        QByteArray body;
        // Finds each three-byte start code; a four-byte one is found at its last three bytes.
        qsizetype pos = au.indexOf(QByteArray("\0\0\1", 3));
        while (pos >= 0) {
            const qsizetype start = pos + 3;
            qsizetype next = au.indexOf(QByteArray("\0\0\1", 3), start);
            qsizetype end = next < 0 ? au.size() : next;
            // A zero just before the next start code belongs to that code, not to this NAL unit.
            if (next >= 0 && au[next - 1] == 0)
                --end;  // four-byte start code
            const QByteArray nal = au.mid(start, end - start);
            // The low five bits of the first byte are the NAL unit type: 7 is a sequence parameter
            // set, 8 a picture parameter set.
            const int type = nal.isEmpty() ? 0 : nal[0] & 0x1F;
            if (type == 7)
                sps = nal;
            else if (type == 8)
                pps = nal;
            else if (!nal.isEmpty()) {
                // Each remaining NAL unit gets a four-byte big-endian length, matching the length
                // size the sequence header declares.
                const quint32 len = quint32(nal.size());
                body += char(len >> 24);
                body += char(len >> 16);
                body += char(len >> 8);
                body += char(len);
                body += nal;
            }
            pos = next;
        }
        // Packet type 1 with zero composition time; every access unit gives one packet, even one
        // left empty after its parameter sets are taken out.
        units.push_back(QByteArray("\1\0\0\0", 4) + body);
    }
    // The header needs SPS bytes 1 to 3, so an SPS shorter than four bytes or a missing PPS gives
    // no packets at all.
    if (sps.size() < 4 || pps.isEmpty())
        return {};
    QByteArray config("\0\0\0\0", 4);  // packet type 0 and composition time
    config += char(1);
    // Profile, compatibility flags and level, copied from the SPS.
    config += sps.mid(1, 3);
    // Low bits of 0xFF give a length size of four bytes; those of 0xE1 a count of one SPS.
    config += char(0xFF);
    config += char(0xE1);
    config += char(sps.size() >> 8);
    config += char(sps.size());
    config += sps;
    config += char(1);
    config += char(pps.size() >> 8);
    config += char(pps.size());
    config += pps;
    // The sequence header goes first, so there is one packet more than there are access units.
    units.insert(units.begin(), config);
    return units;
}

}  // namespace

TEST(MediaVideo, DecodesFramesOfTheEncodableCodecs)
{
    const QSize size(64, 48);
    const std::vector<QImage> pictures = {Picture(64, 48, 0), Picture(64, 48, 1), Picture(64, 48, 2)};
    const struct {
        int codecId;
        const char* encoder;
        AVPixelFormat format;
        int tolerance;
    } cases[] = {
        {2, "flv", AV_PIX_FMT_YUV420P, 24},
        {3, "flashsv", AV_PIX_FMT_BGR24, 2},
        {6, "flashsv2", AV_PIX_FMT_BGR24, 8},  // its encoder quantises colours to 15 bits
    };
    for (const auto& c : cases) {
        const std::vector<QByteArray> packets = EncodeFrames(c.encoder, c.format, pictures);
        // One packet per picture: flashsv2 encodes key frames only, and the others flush
        // everything out at the end.
        ASSERT_EQ(packets.size(), pictures.size()) << c.encoder;
        VideoStreamDecoder decoder(c.codecId, size.width(), size.height());
        // Picture i was built with shift i, so packet i must show that rotation.
        for (size_t i = 0; i < packets.size(); ++i)
            ExpectPicture(decoder.decode(packets[i]), size, int(i), c.tolerance, c.encoder);

        // The stream's declared size wins over the coded one.
        VideoStreamDecoder stretched(c.codecId, 128, 96);
        // The 64 x 48 key frame comes out at the stream's declared 128 x 96, compared with the
        // same quarters drawn at that size.
        ExpectPicture(stretched.decode(packets[0]), QSize(128, 96), 0, c.tolerance, c.encoder);
    }
}

TEST(MediaVideo, H264AsFlvCarriesIt)
{
    // Shifts 0, 1 and 3 are expected, in that order, at the decodes of packets 1 to 3 below.
    const std::vector<QImage> pictures = {Picture(64, 48, 0), Picture(64, 48, 1), Picture(64, 48, 3)};
    const std::vector<QByteArray> annexB = EncodeFrames("libx264", AV_PIX_FMT_YUV420P, pictures);
    if (annexB.empty())
        GTEST_SKIP() << "this FFmpeg build has no libx264 encoder to make H.264 frames with";
    const std::vector<QByteArray> packets = ToFlvAvc(annexB);
    ASSERT_EQ(packets.size(), pictures.size() + 1);

    VideoStreamDecoder decoder(7, 64, 48);
    // Decoding slices before any sequence header must give nothing rather than guess the
    // parameters.
    EXPECT_TRUE(decoder.decode(packets[1]).isNull()) << "NAL units before the sequence header";
    EXPECT_TRUE(decoder.decode(packets[0]).isNull()) << "the sequence header is no picture";
    // The same first packet decodes once the header has been seen.
    ExpectPicture(decoder.decode(packets[1]), QSize(64, 48), 0, 24, "first");
    ExpectPicture(decoder.decode(packets[2]), QSize(64, 48), 1, 24, "second");
    // With FLV's frame-type/codec byte left in front (inter frame: 0x27).
    ExpectPicture(decoder.decode(QByteArray("\x27", 1) + packets[3]), QSize(64, 48), 3, 24, "third");
    EXPECT_TRUE(decoder.decode(QByteArray("\2\0\0\0", 4)).isNull()) << "end of sequence";
}

TEST(MediaVideo, BadFramesGiveNullImages)
{
    static const char kJunk[] = "\x12\x34\x56\x78\x9a\xbc\xde\xf0 this is no video frame at all";
    const QByteArray junk(kJunk, sizeof kJunk - 1);
    // Every listed codec id, including ones no case here encodes and 255, must turn down each of
    // these inputs.
    for (int codec : {0, 1, 2, 3, 4, 5, 6, 7, 8, 255}) {
        VideoStreamDecoder decoder(codec, 64, 48);
        EXPECT_TRUE(decoder.decode({}).isNull()) << codec;
        EXPECT_TRUE(decoder.decode(junk).isNull()) << codec;
        EXPECT_TRUE(decoder.decode(junk.left(2)).isNull()) << codec;
        EXPECT_TRUE(decoder.decode(QByteArray(1000, '\xFF')).isNull()) << codec;
    }
    // VP6 with alpha whose offset points past the packet.
    VideoStreamDecoder vp6a(5, 64, 48);
    EXPECT_TRUE(vp6a.decode(QByteArray("\x7F\xFF\xFF\x00\x01\x02", 6)).isNull());
    // An absurd stream size does not make the decoder allocate it.
    VideoStreamDecoder huge(3, 60000, 60000);
    // A single 32 x 16 key frame fed to a stream that declares 60000 x 60000.
    const std::vector<QByteArray> packets = EncodeFrames("flashsv", AV_PIX_FMT_BGR24, {Picture(32, 16, 0)});
    ASSERT_EQ(packets.size(), 1u);
    const QImage image = huge.decode(packets[0]);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(32, 16));  // the coded size stands in for the bad one

    // After damaged data, the next good key frame decodes again.
    const std::vector<QByteArray> h263 = EncodeFrames("flv", AV_PIX_FMT_YUV420P, {Picture(64, 48, 0)});
    ASSERT_EQ(h263.size(), 1u);
    VideoStreamDecoder recovering(2, 64, 48);
    EXPECT_TRUE(recovering.decode(junk).isNull());
    QByteArray cut = h263[0];
    // Keeps the first third of the packet, e.g. 300 bytes of 900.
    cut.truncate(cut.size() / 3);
    recovering.decode(cut);  // a partial picture or nothing: either is fine
    ExpectPicture(recovering.decode(h263[0]), QSize(64, 48), 0, 24, "after damage");
}

TEST(MediaVideo, OddSizesAndFramesBeyondTheStream)
{
    const std::vector<QByteArray> packets = EncodeFrames("flv", AV_PIX_FMT_YUV420P, {Picture(64, 48, 0)});
    ASSERT_EQ(packets.size(), 1u);
    const struct {
        QSize declared;
        QSize expected;  // 0 x 0: the frame is refused
    } cases[] = {
        {QSize(64, 48), QSize(64, 48)},
        {QSize(63, 47), QSize(63, 47)},  // odd sizes: the scaler's rows end off its vector width
        {QSize(61, 33), QSize(61, 33)},
        {QSize(49, 35), QSize(49, 35)},  // coded in whole 16-pixel blocks: 64 x 48 is allowed
        {QSize(0, 0), QSize(64, 48)},    // no usable declared size: the coded one, under the ceiling
        {QSize(48, 48), QSize(0, 0)},    // wider than the stream says
        {QSize(16, 16), QSize(0, 0)},
    };
    for (const auto& c : cases) {
        // Codec 2 matches the "flv" encoder that made the packet.
        VideoStreamDecoder decoder(2, c.declared.width(), c.declared.height());
        const QImage image = decoder.decode(packets[0]);
        EXPECT_EQ(image.size(), c.expected) << c.declared.width() << "x" << c.declared.height();
        if (!image.isNull()) {
            EXPECT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied);
            // (2,2) lies in the top-left quarter, red (220,40,40) at shift 0, so red must stay
            // high and green low.
            const QRgb corner = image.pixel(2, 2);
            EXPECT_GT(qRed(corner), 150) << std::hex << corner;
            EXPECT_LT(qGreen(corner), 100) << std::hex << corner;
        }
    }
    // A picture header that claims more than the ceiling is refused before decoding.
    VideoStreamDecoder any(2, 0, 0);
    // Picture size code 1: 16-bit width and height follow the temporal reference.
    QByteArray header("\x00\x00\x80\x02\x00\x00\x00\x00\x00", 9);
    // Twice the ceiling, so the picture header's size alone must cause the refusal.
    const int side = flash::media::kMaxVideoSide * 2;
    // bits 30..32: size code 1, then 16 bits of width and 16 of height
    const auto setBits = [&](int bit, int count, int value) {
        for (int i = 0; i < count; ++i) {
            const int b = bit + i;
            const bool on = (value >> (count - 1 - i)) & 1;
            header[b / 8] = char(on ? (uchar(header[b / 8]) | (0x80 >> (b % 8))) : (uchar(header[b / 8]) & ~(0x80 >> (b % 8))));
        }
    };
    setBits(30, 3, 1);
    setBits(33, 16, side);
    // Height ends at bit 64, inside the nine-byte header.
    setBits(49, 16, side);
    // Sixty-four zero bytes follow the header so the refusal cannot come from the packet running
    // short.
    EXPECT_TRUE(any.decode(header + QByteArray(64, '\0')).isNull());
}

namespace {

// One stream's codec byte, declared width and height, and its frame payloads in tag order.
struct SwfVideo {
    int codec = 0, width = 0, height = 0;
    std::vector<QByteArray> frames;
};

// The video streams of a movie: DefineVideoStream (60) and its VideoFrame tags (61).
std::map<int, SwfVideo> ReadVideoStreams(const QByteArray& file)
{
    using tessaly::test::U16;
    std::map<int, SwfVideo> streams;
    for (const tessaly::test::SwfTag& tag : tessaly::test::ReadSwfTags(file)) {
        const QByteArray& t = tag.body;
        // Per this reading, a stream's id is at offset 0, width at 4, height at 6 and codec at 9;
        // redefining an id replaces the stream and drops its frames.
        if (tag.code == 60 && t.size() >= 10)
            streams[U16(t, 0)] = SwfVideo{uchar(t[9]), U16(t, 4), U16(t, 6), {}};
        else if (tag.code == 61 && t.size() >= 4 && streams.count(U16(t, 0)))
            streams[U16(t, 0)].frames.push_back(t.mid(4));
    }
    return streams;
}

}  // namespace

TEST(MediaVideo, CorpusMoviesWithVideo)
{
    const QString corpus = tessaly::test::CorpusDir();
    if (corpus.isEmpty())
        TESSALY_SKIP_OR_FAIL("the shared SWF corpus is not available");
    QFile manifest(corpus + "/manifest.tsv");
    ASSERT_TRUE(manifest.open(QIODevice::ReadOnly));
    // The first line names the columns, so the video and reference-image columns are found by
    // name.
    const QList<QByteArray> header = manifest.readLine().trimmed().split('\t');
    const qsizetype videoColumn = header.indexOf("video");
    ASSERT_GE(videoColumn, 0);
    int movies = 0;
    while (!manifest.atEnd()) {
        const QList<QByteArray> row = manifest.readLine().split('\t');
        // Only rows flagged "1" in the video column are checked.
        if (row.size() <= videoColumn || row[videoColumn] != "1")
            continue;
        const QString path = corpus + "/" + QString::fromUtf8(row[0]);
        SCOPED_TRACE(path.toStdString());
        const std::map<int, SwfVideo> streams = ReadVideoStreams(tessaly::test::ReadFile(path));
        ASSERT_FALSE(streams.empty());
        ++movies;
        for (const auto& [id, stream] : streams) {
            ASSERT_FALSE(stream.frames.empty());
            VideoStreamDecoder decoder(stream.codec, stream.width, stream.height);
            int decoded = 0;
            bool translucent = false;
            for (const QByteArray& frame : stream.frames) {
                const QImage image = decoder.decode(frame);
                if (image.isNull())
                    continue;
                ++decoded;
                EXPECT_EQ(image.size(), QSize(stream.width, stream.height));
                EXPECT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied);
                // Alpha is sampled every seventh pixel, and sampling stops once one translucent
                // pixel is found.
                for (int y = 0; y < image.height() && !translucent; y += 7)
                    for (int x = 0; x < image.width(); x += 7)
                        translucent |= qAlpha(image.pixel(x, y)) < 255;
            }
            // Every frame of a corpus stream must decode, not only its key frames.
            EXPECT_EQ(decoded, int(stream.frames.size())) << "codec " << stream.codec;
            // Only codec 5 streams may, and must, carry translucent pixels.
            EXPECT_EQ(translucent, stream.codec == 5) << "codec " << stream.codec;
        }
        // These movies place their one video at the stage's origin, unscaled, over white, and the
        // reference shows their first frame: the colour conversion must match it.
        const qsizetype imageColumn = header.indexOf("expected_image");
        // A reference is used only for a movie with exactly one stream and a named image.
        if (streams.size() == 1 && imageColumn >= 0 && row.size() > imageColumn
            && !row[imageColumn].isEmpty()) {
            const SwfVideo& stream = streams.begin()->second;
            const QImage expected = QImage(corpus + "/" + QString::fromUtf8(row[imageColumn]))
                                        .convertToFormat(QImage::Format_RGB32);
            // A fresh decoder, so the first frame is decoded from a clean state.
            VideoStreamDecoder decoder(stream.codec, stream.width, stream.height);
            const QImage frame = decoder.decode(stream.frames.front());
            ASSERT_EQ(frame.size(), expected.size());
            // The frame is laid over white at the origin, as the reference shows it.
            QImage shown(frame.size(), QImage::Format_RGB32);
            shown.fill(Qt::white);
            QPainter(&shown).drawImage(0, 0, frame);
            qint64 total = 0, off = 0;
            for (int y = 0; y < shown.height(); ++y) {
                for (int x = 0; x < shown.width(); ++x) {
                    const QRgb a = shown.pixel(x, y), e = expected.pixel(x, y);
                    // Each pixel counts by its worst channel difference.
                    const int diff = std::max({std::abs(qRed(a) - qRed(e)),
                        std::abs(qGreen(a) - qGreen(e)), std::abs(qBlue(a) - qBlue(e))});
                    total += diff;
                    off += diff > 16;
                }
            }
            const double pixels = double(shown.width()) * shown.height();
            // Mean difference under 2 and, e.g. for 320 x 240, fewer than 768 pixels off by more
            // than 16.
            EXPECT_LT(total / pixels, 2.0);
            EXPECT_LT(off / pixels, 0.01);
        }
    }
    // At least three corpus movies must have carried video.
    EXPECT_GE(movies, 3);
}
