// The engine's sound: codecs against ffmpeg, the sample budget of every frame, event sounds
// with their sound info, streams with their clips, the reference ADPCM outputs, hostile data.
#include "flash/audio/Mixer.h"
#include "flash/audio/SoundDecoder.h"
#include "flash/host/Stepper.h"
#include "flash/movie/Movie.h"
#include "tests/flash/SwfWriter.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace tessaly::test;

namespace {

// Tag type codes passed to SwfWriter::tag and used to build the tag bodies below.
constexpr int kDefineSound = 14, kStartSound = 15, kStreamHead2 = 45, kStreamBlock = 19, kDefineSprite = 39,
              kPlaceObject2 = 26, kRemoveObject2 = 28, kShowFrame = 1;


// Format byte of DefineSound and the stream heads: codec, rate code, 16 bit, stereo.
int FormatByte(int codec, int rateCode, bool is16, bool stereo)
{
    // Codec in the top nibble, rate code in bits 2–3, then the size and channel bits;
    // FormatByte(3, 3, true, false) gives 3<<4 | 3<<2 | 2 = 62.
    return codec << 4 | rateCode << 2 | (is16 ? 2 : 0) | (stereo ? 1 : 0);
}

// The sample count is written exactly as given and need not match the data, so the hostile tests
// can declare 0xffffffff samples over a few bytes.
QByteArray DefineSound(int id, int format, std::uint32_t sampleCount, const QByteArray& data)
{
    BitWriter w;
    w.u16(id);
    w.u8(format);
    w.u32(sampleCount);
    w.bytes(data);
    return w.data();
}

// A negative number or an empty envelope means the field is absent: SoundInfoBytes sets that
// field's flag bit and writes its bytes only when it is present.
struct Info {
    bool stop = false, noMultiple = false;
    int in = -1, out = -1, loops = -1;
    std::vector<std::array<int, 3>> envelope;  // position, left, right
};

QByteArray SoundInfoBytes(const Info& i)
{
    BitWriter w;
    // One flag byte, then only the present fields. For example, in = 100 and out = 300 gives flags
    // 0x03 followed by two u32 values.
    w.u8((i.stop ? 0x20 : 0) | (i.noMultiple ? 0x10 : 0) | (!i.envelope.empty() ? 0x08 : 0) | (i.loops >= 0 ? 0x04 : 0) |
         (i.out >= 0 ? 0x02 : 0) | (i.in >= 0 ? 0x01 : 0));
    // The fields follow in a fixed order (in, out, loops, envelope) so that the reader, which
    // walks the flags, finds each value where it expects it.
    if (i.in >= 0)
        w.u32(std::uint32_t(i.in));
    if (i.out >= 0)
        w.u32(std::uint32_t(i.out));
    if (i.loops >= 0)
        w.u16(i.loops);
    if (!i.envelope.empty()) {
        // The point count takes a single byte.
        w.u8(int(i.envelope.size()));
        for (const auto& p : i.envelope) {
            // Each point is a u32 sample position and a left and right u16 level; the tests use
            // 32768 as full level.
            w.u32(std::uint32_t(p[0]));
            w.u16(p[1]);
            w.u16(p[2]);
        }
    }
    return w.data();
}

QByteArray StartSound(int id, const Info& info = {})
{
    BitWriter w;
    w.u16(id);
    // A default Info adds only a zero flag byte, so the sound plays once, whole, with no envelope.
    return w.data() + SoundInfoBytes(info);
}

// The first byte keeps only the low nibble of the format (rate, size, channels) and the second
// byte is the full stream format. FormatByte(3, 3, true, false) therefore gives the bytes 0x0e and
// 0x3e, followed by the block sample count.
QByteArray StreamHead(int format, int samplesPerBlock)
{
    BitWriter w;
    w.u8(format & 0x0f);
    w.u8(format);
    w.u16(samplesPerBlock);
    // Codec 2 heads carry an extra u16 that is written as 0; the MP3 blocks below carry a matching
    // seek field.
    if ((format >> 4) == 2)
        w.u16(0);
    return w.data();
}

// 16-bit little-endian mono samples.
QByteArray Pcm16(const std::vector<int>& values)
{
    BitWriter w;
    for (int v : values)
        w.u16(v & 0xffff);
    return w.data();
}

std::vector<int> Constant(int value, int count) { return std::vector<int>(std::size_t(count), value); }

// Steps `frames` frames and collects their sound; `perFrame` gets each frame's count.
std::vector<std::int16_t> RenderAudio(const QByteArray& swf, int frames, std::vector<std::size_t>* perFrame = nullptr)
{
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only return from void
    // functions.
    auto movie = flash::movie::Movie::Load(swf);
    EXPECT_TRUE(movie);
    if (!movie)
        return {};
    flash::host::Stepper s(movie);
    std::vector<std::int16_t> out;
    for (int i = 0; i < frames; ++i) {
        const std::size_t before = out.size();
        // Each frame's tags act before its audio is mixed, so a sound started on a frame is heard
        // from that frame's first sample.
        s.advance();
        s.mixFrameAudio(out);
        if (perFrame)
            perFrame->push_back((out.size() - before) / 2);
    }
    return out;
}

// The cosine of the two signals over their common length, without subtracting the mean. An
// all-zero side yields 0, so a silent render fails any 0.99 threshold.
double Correlation(const std::vector<double>& a, const std::vector<double>& b)
{
    const std::size_t n = std::min(a.size(), b.size());
    double ab = 0, aa = 0, bb = 0;
    for (std::size_t i = 0; i < n; ++i) {
        ab += a[i] * b[i];
        aa += a[i] * a[i];
        bb += b[i] * b[i];
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

std::vector<double> AsDouble(const std::vector<std::int16_t>& v) { return {v.begin(), v.end()}; }

// The bounds count stereo sample frames, not movie frames: [fromFrame, toFrame) covers both
// channels and is clamped to the vector's end.
int Peak(const std::vector<std::int16_t>& v, std::size_t fromFrame, std::size_t toFrame)
{
    int peak = 0;
    for (std::size_t i = fromFrame * 2; i < std::min(v.size(), toFrame * 2); ++i)
        peak = std::max(peak, std::abs(int(v[i])));
    return peak;
}

// --- codecs against ffmpeg ---

struct Packet {
    // The first byte of the FLV audio tag body; it shares the bit layout of FormatByte.
    int format = 0;  // the FLV/SWF format byte
    QByteArray data;
};

// The audio packets of an FLV file (FLV audio tags carry the same codec data as a movie).
std::vector<Packet> FlvAudioPackets(const QByteArray& flv)
{
    std::vector<Packet> packets;
    // Reads n bytes starting at `at` as a big-endian unsigned value.
    auto be = [&flv](qsizetype at, int n) {
        std::uint32_t v = 0;
        for (int i = 0; i < n; ++i)
            v = v << 8 | std::uint8_t(flv[at + i]);
        return v;
    };
    // The FLV header stores its own length at byte 5, and a 4-byte previous-tag size follows it,
    // so with the usual 9-byte header the first tag starts at 13.
    if (flv.size() < 13 || !flv.startsWith("FLV"))
        return packets;
    qsizetype at = qsizetype(be(5, 4)) + 4;
    // Each tag has an 11-byte header (type, 3-byte body size, timestamp, stream id), then the
    // body, then a 4-byte back pointer.
    while (at + 11 <= flv.size()) {
        const int type = std::uint8_t(flv[at]);
        const qsizetype size = qsizetype(be(at + 1, 3));
        // A tag whose body runs past the end of the file ends the scan; the packets read so far
        // are kept.
        if (at + 11 + size > flv.size())
            break;
        // Type 8 is audio. Bodies holding only the format byte are skipped, and the packet keeps
        // the body without that byte.
        if (type == 8 && size > 1)
            packets.push_back({std::uint8_t(flv[at + 11]), flv.mid(at + 12, size - 1)});
        at += 11 + size + 4;
    }
    return packets;
}

class SoundCodecTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A missing ffmpeg skips the test locally but fails it under CI, so CI cannot pass
        // silently.
        m_ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
        if (m_ffmpeg.isEmpty()) {
            if (UnderCi())
                FAIL() << "ffmpeg is needed";
            GTEST_SKIP() << "ffmpeg is not installed";
        }
        m_dir = MakeTempDir("sound");
    }
    void TearDown() override
    {
        if (!m_dir.isEmpty())
            QDir(m_dir).removeRecursively();
    }
    bool run(const QStringList& args)
    {
        QProcess p;
        // -y lets every case overwrite the same clip.flv and ref.raw without a prompt.
        p.start(m_ffmpeg, QStringList{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                                      QStringLiteral("-y")} + args);
        // Waits up to 60 s. On failure it reports ffmpeg's stderr and returns false, so callers
        // can ASSERT on the result.
        const bool ok = p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        if (!ok)
            ADD_FAILURE() << "ffmpeg " << args.join(QLatin1Char(' ')).toStdString() << ": " << p.readAllStandardError().toStdString();
        return ok;
    }
    // ffmpeg's decode of a file, converted to the mixing format.
    std::vector<std::int16_t> ffmpegDecode(const QString& file)
    {
        const QString raw = m_dir + QStringLiteral("/ref.raw");
        // Converting to 44.1 kHz stereo s16le, the format the mixer produces, lets the reference
        // and our output be compared index for index.
        if (!run({QStringLiteral("-i"), file, QStringLiteral("-ar"), QStringLiteral("44100"), QStringLiteral("-ac"),
                  QStringLiteral("2"), QStringLiteral("-f"), QStringLiteral("s16le"), raw}))
            return {};
        const QByteArray bytes = ReadFile(raw);
        // Two bytes per sample; an odd trailing byte would be dropped.
        std::vector<std::int16_t> v(std::size_t(bytes.size() / 2));
        std::memcpy(v.data(), bytes.constData(), v.size() * 2);
        return v;
    }
    QString m_ffmpeg, m_dir;
};

struct CodecCase {
    const char* name;
    const char* encoder;
    int rate, channels;
    bool stream;  // sent as stream blocks (one packet each) rather than one DefineSound
};

TEST_F(SoundCodecTest, EveryCodecDecodesAsFfmpegDecodesTheSameFrames)
{
    const CodecCase cases[] = {
        {"pcm 16-bit stereo 44.1 kHz", "pcm_s16le", 44100, 2, false},
        {"pcm 8-bit mono 11 kHz", "pcm_u8", 11025, 1, false},
        {"adpcm mono 22 kHz", "adpcm_swf", 22050, 1, true},
        {"adpcm stereo 44.1 kHz", "adpcm_swf", 44100, 2, true},
        {"pcm 8-bit mono 5.5 kHz", "pcm_u8", 5512, 1, false},
        {"mp3 stereo 44.1 kHz", "libmp3lame", 44100, 2, false},
        {"mp3 mono 22 kHz", "libmp3lame", 22050, 1, false},
        {"mp3 mono 11 kHz as a stream", "libmp3lame", 11025, 1, true},
        {"nellymoser 22 kHz", "nellymoser", 22050, 1, false},
        {"nellymoser 8 kHz", "nellymoser", 8000, 1, false},
        {"speex 16 kHz as a stream", "libspeex", 16000, 1, true},
    };
    for (const CodecCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString flv = m_dir + QStringLiteral("/clip.flv");
        // Two tones, one per channel, so that a swapped or lost channel shows.
        const QString source = QStringLiteral("sine=frequency=440:duration=1.3:sample_rate=%1").arg(c.rate);
        const QString source2 = QStringLiteral("sine=frequency=660:duration=1.3:sample_rate=%1").arg(c.rate);
        QStringList args{QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), source};
        // amerge puts the 440 Hz tone on the left and the 660 Hz tone on the right.
        if (c.channels == 2)
            args += {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), source2, QStringLiteral("-filter_complex"),
                     QStringLiteral("[0:a][1:a]amerge=inputs=2")};
        args += {QStringLiteral("-c:a"), QString::fromLatin1(c.encoder), QStringLiteral("-ar"), QString::number(c.rate),
                 QStringLiteral("-ac"), QString::number(c.channels), flv};
        ASSERT_TRUE(run(args));
        const std::vector<Packet> packets = FlvAudioPackets(ReadFile(flv));
        ASSERT_GT(packets.size(), 0u);
        const std::vector<std::int16_t> reference = ffmpegDecode(flv);
        // More than 44100 values, that is, over half a second of stereo at 44.1 kHz.
        ASSERT_GT(reference.size(), 44100u);

        // The first packet's format byte is used for the whole sound.
        const int format = packets[0].format;
        // Converts the reference length back to the codec rate, plus one. For 1.3 s at 22050 Hz
        // this is 57330 frames × 22050 / 44100 + 1 = 28666. The 5512 case uses 5513 in the
        // product.
        const std::uint32_t declared = std::uint32_t(reference.size() / 2 * std::uint64_t(c.rate == 5512 ? 5513 : c.rate) / 44100 + 1);
        int frames = 0;
        SwfWriter w(100, 100, 10);
        if (c.stream) {
            // One packet per frame at the rate that keeps the stream in step with the frames.
            const double perPacket = 1.3 * c.rate / double(packets.size());
            SwfWriter sw(100, 100, c.rate / perPacket);
            sw.tag(kStreamHead2, StreamHead(format, int(perPacket)));
            for (const Packet& p : packets) {
                QByteArray block = p.data;
                // Codec-2 stream blocks are prefixed with a u16 sample count and a u16 seek of 0.
                if ((format >> 4) == 2) {  // MP3 blocks start with their sample count and seek
                    BitWriter h;
                    h.u16(int(perPacket));
                    h.u16(0);
                    block = h.data() + block;
                }
                sw.tag(kStreamBlock, block);
                sw.showFrame();
            }
            // One extra frame after the last block, counted in `frames`, so the last block is
            // mixed out.
            sw.showFrame();
            frames = int(packets.size()) + 1;
            w = sw;
        } else {
            // A codec-2 DefineSound body starts with a two-byte seek field, written here as zeros.
            QByteArray data = (format >> 4) == 2 ? QByteArray(2, '\0') : QByteArray();
            for (const Packet& p : packets)
                data += p.data;
            w.tag(kDefineSound, DefineSound(1, format, declared, data));
            w.tag(kStartSound, StartSound(1));
            // At 10 fps each frame takes 4410 samples at 44.1 kHz; two extra frames cover the
            // remainder and the resampler's tail.
            frames = int(reference.size() / 2 / 4410) + 2;
            for (int i = 0; i < frames; ++i)
                w.showFrame();
        }
        const std::vector<std::int16_t> ours = RenderAudio(w.finish(), frames);
        // Our output must reach at least 95% of the reference length before the comparison.
        ASSERT_GE(ours.size(), reference.size() * 95 / 100);
        // ffmpeg reads the 5.5 kHz rate code as 5512 Hz while the movie means 5512.5 Hz, an
        // eighth of 44.1 kHz: the two drift apart slowly, so compare the first 0.3 s there.
        std::vector<double> a = AsDouble(ours), b = AsDouble(reference);
        if (c.rate == 5512)
            a.resize(std::min(a.size(), std::size_t(2 * 13230))), b.resize(std::min(b.size(), std::size_t(2 * 13230)));
        EXPECT_GE(Correlation(a, b), 0.99);
        if (!c.stream) {
            // The sound ends where the declared sample count says, within a resampler's tail.
            const std::size_t heard = std::size_t(std::find_if(ours.rbegin(), ours.rend(), [](std::int16_t v) { return std::abs(v) > 64; }).base() - ours.begin());
            // The sound must end within 2% of where the reference ends.
            EXPECT_NEAR(double(heard), double(reference.size()), 0.02 * reference.size());
        }
    }
}

// --- the sample budget of each frame ---

TEST(SoundFrames, EachFrameGetsExactlyItsSamplesAtAwkwardRates)
{
    for (double fps : {7.0, 12.0, 24.5, 29.97}) {
        SCOPED_TRACE(fps);
        SwfWriter w(10, 10, fps);
        w.showFrame();
        auto movie = flash::movie::Movie::Load(w.finish());
        ASSERT_TRUE(movie);
        // Frames per second times 256, as the header stores it. The test uses this stored value
        // rather than fps, so rounding in the header cannot throw it off.
        const std::int64_t rate88 = movie->header().frameRate88;
        flash::host::Stepper s(movie);
        std::vector<std::int16_t> out;
        std::int64_t total = 0;
        bool each = true;
        for (std::int64_t n = 1; n <= 10000; ++n) {
            out.clear();
            s.advance();
            s.mixFrameAudio(out);
            // A difference of cumulative floors: single frames may vary by one sample, but the
            // running sum never drifts. If the header holds 7672 for 29.97 fps, frame 1 gets 1471
            // samples and frame 2 gets 2943 − 1471 = 1472.
            const std::int64_t want = n * 44100 * 256 / rate88 - (n - 1) * 44100 * 256 / rate88;
            each = each && std::int64_t(out.size()) == 2 * want;
            total += std::int64_t(out.size() / 2);
        }
        EXPECT_TRUE(each);
        // After 10000 frames the total equals floor(10000 × 44100 × 256 / rate88) exactly.
        EXPECT_EQ(total, 10000LL * 44100 * 256 / rate88);
    }
}

// --- event sounds and their sound info ---

struct InfoCase {
    const char* name;
    Info info;
    std::vector<int> expectFrames;  // frames 0..: expected first-sample value per checked position
};

TEST(SoundEvents, SoundInfoShapesWhatIsHeard)
{
    // A ramp 0, 1, 2 ... at 44.1 kHz mono, so every output sample says where in the sound it is.
    std::vector<int> ramp(1000);
    // Each value is ten times its index, so an output sample divided by ten gives its position in
    // the sound.
    for (int i = 0; i < 1000; ++i)
        ramp[std::size_t(i)] = i * 10;
    auto render = [&](const Info& info, int frames = 2) {
        // At 44.1 frames per second, each frame holds exactly 1000 samples at 44.1 kHz, which is
        // the whole ramp.
        SwfWriter w(10, 10, 44.1);  // 1000 samples per frame
        w.tag(kDefineSound, DefineSound(1, FormatByte(3, 3, true, false), 1000, Pcm16(ramp)));
        w.tag(kStartSound, StartSound(1, info));
        for (int i = 0; i < frames; ++i)
            w.showFrame();
        return RenderAudio(w.finish(), frames);
    };
    // Returns -1 past the end of the output, so a short render fails the equality checks instead
    // of reading out of range.
    auto left = [](const std::vector<std::int16_t>& v, std::size_t i) { return i * 2 < v.size() ? int(v[i * 2]) : -1; };

    {
        SCOPED_TRACE("plain: the whole sound, once");
        // Over three frames, frames 2 and 3 (stereo frames 1000 to 2999) must be silent.
        const auto v = render({}, 3);
        EXPECT_EQ(left(v, 0), 0);
        EXPECT_EQ(left(v, 999), 9990);
        EXPECT_EQ(Peak(v, 1000, 3000), 0);
    }
    {
        SCOPED_TRACE("in and out points");
        Info i;
        i.in = 100;
        i.out = 300;
        const auto v = render(i);
        // The in point 100 makes the first sample ramp[100] = 1000; the out point 300 leaves 200
        // samples, the last being 2990.
        EXPECT_EQ(left(v, 0), 1000);
        EXPECT_EQ(left(v, 199), 2990);
        EXPECT_EQ(Peak(v, 200, 2000), 0);
    }
    {
        SCOPED_TRACE("three loops of the in-out span");
        Info i;
        i.in = 500;
        i.out = 600;
        i.loops = 3;
        const auto v = render(i);
        // The 100-sample span plays three times, restarting at indices 100 and 200, for 300
        // samples in all.
        EXPECT_EQ(left(v, 0), 5000);
        EXPECT_EQ(left(v, 100), 5000);
        EXPECT_EQ(left(v, 299), 5990);
        EXPECT_EQ(Peak(v, 300, 2000), 0);
    }
    {
        SCOPED_TRACE("loops run on into the next frames");
        Info i;
        i.loops = 3;
        const auto v = render(i, 4);
        // Three plays of all 1000 samples fill frames 1–3; index 2500 is 500 samples into the
        // third play, hence 5000, and frame 4 is silent.
        EXPECT_EQ(left(v, 1000), 0);
        EXPECT_EQ(left(v, 2500), 5000);
        EXPECT_EQ(Peak(v, 3000, 4000), 0);
    }
    {
        SCOPED_TRACE("an envelope: left fades in, right fades out");
        Info i;
        // Levels are interpolated between the points. At 500 both levels are 16384, half of 5000 =
        // 2500; at 900 the left is 0.9 × 9000 = 8100 and the right is 0.1 × 9000 = 900.
        i.envelope = {{0, 0, 32768}, {1000, 32768, 0}};
        const auto v = render(i);
        EXPECT_EQ(v[0], 0);
        EXPECT_EQ(v[1], 0);
        EXPECT_NEAR(v[500 * 2], 2500, 5);  // 5000 at half level
        EXPECT_NEAR(v[500 * 2 + 1], 2500, 5);
        EXPECT_NEAR(v[900 * 2], 8100, 10);
        EXPECT_NEAR(v[900 * 2 + 1], 900, 10);
    }
}

TEST(SoundEvents, StopAndNoMultipleAndClipping)
{
    // A loud constant sound, started on frames 1 and 2 (and stopped on 4 when asked).
    auto movie = [](const Info& second, bool stopOn4) {
        // 1000 samples per frame, so the 5000-sample sound spans five frames.
        SwfWriter w(10, 10, 44.1);
        w.tag(kDefineSound, DefineSound(1, FormatByte(3, 3, true, false), 5000, Pcm16(Constant(20000, 5000))));
        w.tag(kStartSound, StartSound(1));
        w.showFrame();
        w.tag(kStartSound, StartSound(1, second));
        w.showFrame();
        w.showFrame();
        if (stopOn4) {
            Info stop;
            stop.stop = true;
            w.tag(kStartSound, StartSound(1, stop));
        }
        w.showFrame();
        w.showFrame();
        return RenderAudio(w.finish(), 5);
    };
    const auto twice = movie({}, false);
    // Index 1500 is in frame 2, where both instances play: 20000 + 20000 clips to 32767.
    EXPECT_EQ(twice[1500 * 2], 32767) << "two voices sum and clip";
    Info noMultiple;
    noMultiple.noMultiple = true;
    const auto once = movie(noMultiple, false);
    EXPECT_EQ(once[1500 * 2], 20000) << "no-multiple: the second start is dropped";
    const auto stopped = movie({}, true);
    // The stop tag sits on frame 4, which starts at index 3000, so at 2500 both instances still
    // play.
    EXPECT_EQ(stopped[2500 * 2], 32767);
    EXPECT_EQ(Peak(stopped, 3000, 5000), 0) << "stop silences every instance";
}

TEST(SoundEvents, MixerHoldsAtMostThirtyTwoVoicesAndAppliesTheClipTransform)
{
    flash::audio::Mixer mixer;
    auto clip = std::make_shared<flash::audio::PcmClip>();
    clip->samples.assign(2000, 100);
    // Forty starts are more than the mixer's voice limit; the count must stop at kMaxVoices.
    for (int i = 0; i < 40; ++i)
        mixer.startEvent(std::uint16_t(i), clip, {}, nullptr);
    EXPECT_EQ(mixer.voices(), flash::audio::Mixer::kMaxVoices);
    std::vector<std::int16_t> out(20);
    mixer.mix(out.data(), 10);
    // The output is the sum of the voices that were kept, 100 each, so 3200 here means exactly 32
    // voices.
    EXPECT_EQ(out[0], 3200);
    // The clock counts mixed stereo frames: 10 after one call for 10.
    EXPECT_EQ(mixer.clock(), 10u);

    flash::audio::Mixer panned;
    int key = 0;
    panned.startEvent(1, clip, {}, &key);
    // Volume 50 and pan 100 put everything on the right at half level: a 100 sample becomes 50 on
    // the right and 0 on the left.
    panned.setTransform(&key, flash::swf::SoundTransform::FromVolumePan(50, 100));
    panned.mix(out.data(), 10);
    EXPECT_EQ(out[0], 0) << "panned right: left is silent";
    EXPECT_EQ(out[1], 50) << "half volume";
}

// --- streams ---

// A sprite whose frames each carry one stream block of a constant value (value = 1000 x
// (frame + 1)), 4410 samples at 44.1 kHz, with the movie at 10 frames per second.
QByteArray StreamSprite(int id, int frames)
{
    // Ten frames per second, matching the outer movie, so each 4410-sample block fills exactly one
    // frame.
    SwfWriter inner(10, 10, 10);
    inner.tag(kStreamHead2, StreamHead(FormatByte(3, 3, true, false), 4410));
    for (int f = 0; f < frames; ++f) {
        inner.tag(kStreamBlock, Pcm16(Constant(1000 * (f + 1), 4410)));
        inner.showFrame();
    }
    // The sprite's tags are the writer's tags: take them from a finished file.
    const QByteArray file = inner.finish();
    BitWriter w;
    w.u16(id);
    w.u16(frames);
    // Header: 8 bytes, rectangle (nbits 5 + 4 x nbits, rounded), rate, count.
    const int nbits = std::uint8_t(file[8]) >> 3;
    // The rectangle holds a 5-bit width field and four fields of that width, rounded up to whole
    // bytes; for example, nbits 15 gives (5 + 60 + 7) / 8 = 9 bytes.
    const int rectBytes = (5 + 4 * nbits + 7) / 8;
    // Skips the rectangle and the 4 bytes of rate and frame count, leaving the tag list (end tag
    // included) as the sprite body.
    w.bytes(file.mid(8 + rectBytes + 4));
    return w.data();
}

TEST(SoundStreams, AStreamStartsWithItsClipAndStopsWhenTheClipGoes)
{
    SwfWriter w(10, 10, 10);
    // Frames 1 and 2 are empty; the sprite is placed on frame 3 and removed on frame 6.
    w.tag(kDefineSprite, StreamSprite(5, 8));
    w.showFrame();
    w.showFrame();
    Place p;
    p.depth = 1;
    p.character = 5;
    w.tag(kPlaceObject2, PlaceObject2(p));  // frame 3
    w.showFrame();
    w.showFrame();
    w.showFrame();
    BitWriter remove;
    remove.u16(1);
    w.tag(kRemoveObject2, remove.data());  // frame 6
    w.showFrame();
    w.showFrame();
    const auto v = RenderAudio(w.finish(), 7);
    // Seven frames of 4410 stereo frames.
    ASSERT_EQ(v.size(), 7u * 4410 * 2);
    EXPECT_EQ(Peak(v, 0, 2 * 4410), 0) << "nothing before the clip";
    // Index 2 × 4410 × 2 is the first left sample of frame 3, which holds the sprite's first
    // block, value 1000.
    EXPECT_EQ(v[2 * 4410 * 2], 1000) << "the stream's first sample at the start of frame 3";
    EXPECT_EQ(v[3 * 4410 * 2], 2000);
    // The last left sample of frame 5 comes from the sprite's third block, value 3000.
    EXPECT_EQ(v[5 * 4410 * 2 - 2], 3000);
    EXPECT_EQ(Peak(v, 5 * 4410, 7 * 4410), 0) << "silent once the clip is removed";
}

TEST(SoundStreams, TheMainTimelinesStreamStartsAtItsFirstBlockAndStartsAgainWhenItLoops)
{
    SwfWriter w(10, 10, 10);
    // The head is in frame 1, which has no block; frames 2–4 carry blocks of value 1000, 2000 and
    // 3000.
    w.tag(kStreamHead2, StreamHead(FormatByte(3, 3, true, false), 4410));
    w.showFrame();  // frame 1: no block
    for (int f = 1; f < 4; ++f) {
        w.tag(kStreamBlock, Pcm16(Constant(1000 * f, 4410)));
        w.showFrame();
    }
    // Eight frames of a four-frame movie: frames 5–8 replay frames 1–4 after the loop.
    const auto v = RenderAudio(w.finish(), 8);
    EXPECT_EQ(Peak(v, 0, 4410), 0);
    for (int f = 1; f < 4; ++f) {
        EXPECT_EQ(v[std::size_t(f) * 4410 * 2], 1000 * f);
        // Frame f + 4 is the same timeline frame as f, one loop later.
        EXPECT_EQ(v[std::size_t(f + 4) * 4410 * 2], 1000 * f) << "after the loop, frame " << f + 1 << " plays its own block again";
    }
    EXPECT_EQ(Peak(v, 4 * 4410, 5 * 4410), 0) << "the jump back to frame 1 stopped the stream";
}

// --- the reference player's ADPCM output ---

TEST(SoundReference, CorpusAdpcmSoundsMatchTheirExpectedOutput)
{
    const QString corpus = CorpusDir();
    if (corpus.isEmpty())
        TESSALY_SKIP_OR_FAIL("no corpus (set TESSALY_CORPUS)");
    const QDir dir(corpus + QStringLiteral("/swfdec/test/sound"));
    const QStringList raws = dir.entryList({QStringLiteral("*.raw")}, QDir::Files, QDir::Name);
    ASSERT_FALSE(raws.isEmpty());
    for (const QString& raw : raws) {
        SCOPED_TRACE(raw.toStdString());
        // Keeps the text up to the second dot, the movie's file name.
        const QString swf = raw.section(QLatin1Char('.'), 0, 1);  // NAME.swf
        const QByteArray expected = ReadFile(dir.filePath(raw));
        // The expected file holds 16-bit little-endian stereo pairs, 4 bytes each.
        const std::size_t pairs = std::size_t(expected.size()) / 4;
        auto movie = flash::movie::Movie::Load(ReadFile(dir.filePath(swf)));
        ASSERT_TRUE(movie);
        flash::host::Stepper s(movie);
        std::vector<std::int16_t> out;
        // Renders until output frame (2 × pairs − 1) × 4, the last one read below, exists.
        while (out.size() / 2 < (2 * pairs + 2) * 4) {
            s.advance();
            s.mixFrameAudio(out);
        }
        std::vector<double> ours, ref;
        for (std::size_t k = 0; k < pairs; ++k) {
            for (int c = 0; c < 2; ++c) {
                // Reference pair k is compared with output frame (2k + 1) × 4, that is frames 4,
                // 12, 20 and so on, eight apart.
                ours.push_back(out[(2 * k + 1) * 4 * 2 + std::size_t(c)]);
                // Rebuilds each little-endian int16 from its two bytes.
                ref.push_back(std::int16_t(std::uint8_t(expected[qsizetype(k * 4 + std::size_t(c) * 2)]) |
                                           std::uint8_t(expected[qsizetype(k * 4 + std::size_t(c) * 2 + 1)]) << 8));
            }
        }
        EXPECT_GE(Correlation(ours, ref), 0.99);
    }
}

// --- hostile data ---

TEST(SoundHostile, LyingSoundsDecodeToWhatTheyHoldWithinBounds)
{
    struct Case {
        const char* name;
        int format;
        std::uint32_t samples;
        QByteArray data;
    };
    // A fixed non-zero byte pattern, the same on every run.
    QByteArray garbage(4000, '\0');
    for (int i = 0; i < garbage.size(); ++i)
        garbage[i] = char((i * 7919) ^ 0xff);
    const Case cases[] = {
        {"pcm claiming 2^32-1 samples", FormatByte(3, 0, true, false), 0xffffffffu, Pcm16(Constant(500, 100))},
        {"mp3 of garbage", FormatByte(2, 3, true, true), 0xffffffffu, garbage},
        {"adpcm of garbage", FormatByte(1, 0, true, true), 0xffffffffu, garbage},
        {"nellymoser cut short", FormatByte(6, 1, true, false), 1000000, garbage.left(70)},
        {"an unknown codec", FormatByte(15, 3, true, false), 1000, garbage},
        {"nothing at all", FormatByte(2, 3, true, false), 1000, QByteArray()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray tag = DefineSound(1, c.format, c.samples, c.data);
        // The u16 read consumes the sound id, so ReadDefineSound starts at the format byte.
        flash::swf::Reader r(tag);
        r.u16();
        const auto pcm = flash::audio::DecodeEventSound(flash::swf::ReadDefineSound(r));
        // Every lying sound must still decode to a clip, not a failure.
        ASSERT_TRUE(pcm);
        // Never more than the data could hold: 16 output frames per input bit at most.
        EXPECT_LE(pcm->frames(), std::size_t(c.data.size()) * 8 * 16 + 8192);
    }
    // A stream block claiming more samples than it holds, then a good block.
    SwfWriter w(10, 10, 10);
    w.tag(kStreamHead2, StreamHead(FormatByte(2, 3, true, false), 4410));
    BitWriter lie;
    // The codec-2 block header claims 65535 samples with a seek of 0, followed by 300 bytes of
    // garbage.
    lie.u16(65535);
    lie.u16(0);
    lie.bytes(garbage.left(300));
    w.tag(kStreamBlock, lie.data());
    w.showFrame();
    // It declares 0xffffffff samples but holds 4410 real ones; it is started on frame 2.
    w.tag(kDefineSound, DefineSound(1, FormatByte(3, 3, true, false), 0xffffffffu, Pcm16(Constant(700, 4410))));
    w.tag(kStartSound, StartSound(1));
    w.showFrame();
    w.showFrame();
    const auto v = RenderAudio(w.finish(), 3);
    ASSERT_EQ(v.size(), 3u * 4410 * 2);
    // Index 4410 × 2 is the first left sample of frame 2.
    EXPECT_EQ(v[4410 * 2], 700) << "the good sound still plays";
}

}  // namespace

namespace {

// --- the command-line renderer's sound ---

TEST(SoundRenderTool, AudioHoldsTheSoundOfFramesOneToTheLastListed)
{
    // At 12 frames per second each frame holds 44100 / 12 = 3675 samples.
    SwfWriter w(20, 20, 12);
    // One second of a constant -12000, started on frame 2.
    w.tag(kDefineSound, DefineSound(1, FormatByte(3, 3, true, false), 44100, Pcm16(Constant(-12000, 44100))));
    w.showFrame();
    w.tag(kStartSound, StartSound(1));  // frame 2
    for (int i = 0; i < 5; ++i)
        w.showFrame();
    const QString dir = MakeTempDir("render-audio");
    const QString movie = dir + QStringLiteral("/m.swf"), wav = dir + QStringLiteral("/a.wav");
    ASSERT_TRUE(WriteFile(movie, w.finish()));
    QProcess p;
    // Only frames 3–4 are asked for, yet the audio must cover frames 1 to 4.
    p.start(QStringLiteral(TESSALY_RENDER_TOOL), {movie, QStringLiteral("--frames"), QStringLiteral("3-4"), QStringLiteral("--audio"), wav});
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const QByteArray file = ReadFile(wav);
    ASSERT_GE(file.size(), 44);
    auto u32 = [&file](int at) { return std::uint32_t(std::uint8_t(file[at]) | std::uint8_t(file[at + 1]) << 8 | std::uint8_t(file[at + 2]) << 16 | std::uint32_t(std::uint8_t(file[at + 3])) << 24); };
    auto u16 = [&file](int at) { return int(std::uint8_t(file[at]) | std::uint8_t(file[at + 1]) << 8); };
    EXPECT_TRUE(file.startsWith("RIFF") && file.mid(8, 8) == "WAVEfmt ");
    EXPECT_EQ(u16(22), 2);
    EXPECT_EQ(u32(24), 44100u);
    EXPECT_EQ(u16(34), 16);
    // Four frames of 3675 stereo 16-bit samples at 4 bytes each: the data size field at byte 40 is
    // 58800.
    EXPECT_EQ(u32(40), 4u * 14700);  // four frames at 12 per second
    // The RIFF size field counts the whole file except its first 8 bytes.
    EXPECT_EQ(u32(4), std::uint32_t(file.size() - 8));
    // The 44-byte header is followed by frame 1's 3675 four-byte samples: the last of them must be
    // silent, and the first sample of frame 2 must be the sound's value.
    EXPECT_EQ(std::int16_t(u16(44 + 3675 * 4 - 4)), 0) << "frame 1 is silent";
    EXPECT_EQ(std::int16_t(u16(44 + 3675 * 4)), -12000) << "the sound starts with frame 2";
    EXPECT_FALSE(QFile::exists(dir + QStringLiteral("/frame-0003.png"))) << "no pictures without --out";

    // Without --out or --audio there is nothing to write: a usage error.
    p.start(QStringLiteral(TESSALY_RENDER_TOOL), {movie, QStringLiteral("--frames"), QStringLiteral("3")});
    ASSERT_TRUE(p.waitForFinished(60000));
    // Exit code 2 is the renderer's usage error.
    EXPECT_EQ(p.exitCode(), 2);
    QDir(dir).removeRecursively();
}

}  // namespace
