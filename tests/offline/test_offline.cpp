// Frame-exact conversion: tessaly-convert as users run it, its outputs read back by ffprobe and
// ffmpeg, and compared with tessaly-render's pictures and the stepped sound.
#include "OfflineTestSupport.h"
#include "tests/flash/SwfWriter.h"
#include "tests/support/TestSupport.h"

#include "flash/host/Stepper.h"
#include "flash/movie/Movie.h"
#include "offline/Converter.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <sys/resource.h>

using namespace tessaly::test;

namespace {

// Only the exact value true counts as running under CI.
bool InCi()
{
    return qEnvironmentVariable("CI") == QLatin1String("true");
}

// Both FAIL and GTEST_SKIP return from the enclosing function, so the macro belongs in a test
// body. The do-while makes it a single statement.
#define REQUIRE_PROGRAM(name)                                                         \
    do {                                                                              \
        if (!Have(name)) {                                                            \
            if (InCi())                                                               \
                FAIL() << name << " is not installed";                                \
            GTEST_SKIP() << name << " is not installed; install it (scripts/install-deps)"; \
        }                                                                             \
    } while (0)

// Each test gets its own temporary directory, removed with the fixture, and an environment that
// points the tools' configuration and runtime directories into it.
class OfflineConvert : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The avi profile reads the recorder's settings: a private, empty configuration.
        m_env = QProcessEnvironment::systemEnvironment();
        // The config directory is not created here, so the tools find no settings. The failure
        // test writes a settings file there.
        m_env.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
        m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("runtime")));
        QDir().mkpath(path(QStringLiteral("runtime")));
        // The runtime directory is made accessible only to its owner, as the XDG base directory
        // rules require.
        QFile::setPermissions(path(QStringLiteral("runtime")), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    QString path(const QString& name) const { return QDir(m_dir.path()).filePath(name); }
    QString movie(const QString& name, const QByteArray& bytes)
    {
        const QString p = path(name);
        // EXPECT rather than ASSERT, so the path is returned even when the write fails.
        EXPECT_TRUE(WriteFile(p, bytes));
        return p;
    }
    ToolRun convert(const QStringList& args, std::function<void()> setup = {}) { return Convert(args, m_env, std::move(setup)); }

    // tessaly-render's pictures of frames 1..n at a size.
    std::vector<QImage> rendered(const QString& moviePath, int n, QSize size)
    {
        // The counter gives each call its own output folder, so pictures left by an earlier render
        // are never read back.
        const QString out = path(QStringLiteral("render-%1").arg(++m_renders));
        QProcessEnvironment env = m_env;
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        const ToolRun r = RunProgram(QStringLiteral(TESSALY_RENDER_TOOL),
                                 {moviePath, QStringLiteral("--frames"), QStringLiteral("1-%1").arg(n), QStringLiteral("--out"), out,
                                  QStringLiteral("--size"), QStringLiteral("%1x%2").arg(size.width()).arg(size.height())},
                                 env);
        EXPECT_EQ(r.code, 0) << r.err.constData();
        std::vector<QImage> pictures;
        // Frame files carry four zero-padded digits, e.g. frame-0001.png. A missing file gives a
        // null image, which compares unequal to any decoded picture.
        for (int f = 1; f <= n; ++f)
            pictures.push_back(QImage(QDir(out).filePath(QStringLiteral("frame-%1.png").arg(f, 4, 10, QLatin1Char('0'))))
                                   .convertToFormat(QImage::Format_ARGB32));
        return pictures;
    }

    QTemporaryDir m_dir;
    QProcessEnvironment m_env;
    int m_renders = 0;
};

// Returns the first stream of the given codec type, or an empty object when there is none. The
// tests use that empty object to assert that a stream is absent.
QJsonObject StreamOf(const QJsonObject& probe, const char* type)
{
    for (const QJsonValue& s : probe.value(QStringLiteral("streams")).toArray())
        if (s.toObject().value(QStringLiteral("codec_type")).toString() == QLatin1String(type))
            return s.toObject();
    return {};
}

// Yields one object per non-blank line. A line that is not a JSON object becomes an empty object
// in its place, so positions are kept.
std::vector<QJsonObject> JsonLines(const QByteArray& out)
{
    std::vector<QJsonObject> lines;
    for (const QByteArray& l : out.split('\n'))
        if (!l.trimmed().isEmpty())
            lines.push_back(QJsonDocument::fromJson(l).object());
    return lines;
}

// The samples the engine mixes for movie frames first..last.
std::vector<std::int16_t> SteppedSound(const QString& moviePath, int first, int last)
{
    // Stepping always starts at frame 1 because mixing depends on the frames before. Frames before
    // first are mixed and then discarded.
    auto movie = flash::movie::Movie::LoadFile(moviePath);
    flash::host::Stepper stepper(movie);
    std::vector<std::int16_t> all, frame;
    for (int n = 1; n <= last; ++n) {
        stepper.advance();
        // Cleared before each call so that only this frame's samples are added to all.
        frame.clear();
        stepper.mixFrameAudio(frame);
        if (n >= first)
            all.insert(all.end(), frame.begin(), frame.end());
    }
    return all;
}

}  // namespace

// The lossless profile holds exactly the pictures tessaly-render draws of the same frames:
// at the stage size, at another size, and through loops of the main timeline.
TEST_F(OfflineConvert, LosslessFramesEqualRenderedPictures)
{
    REQUIRE_PROGRAM("ffmpeg");
    struct Case {
        QString movie;
        QStringList options;
        int frames;
        QSize size;
    };
    // The cases are the stage size over 12 frames, a 131x97 output of an 80x60 stage at 12.5 fps,
    // and three loops of a 5-frame movie, expected as 15 frames.
    std::vector<Case> cases = {
        {movie(QStringLiteral("square.swf"), MovingSquareMovie(64, 48, 24, 12)), {}, 12, {64, 48}},
        {movie(QStringLiteral("square-c.swf"), MovingSquareMovie(80, 60, 12.5, 9, 'C')), {QStringLiteral("--size"), QStringLiteral("131x97")}, 9, {131, 97}},
        {movie(QStringLiteral("square-l.swf"), MovingSquareMovie(40, 30, 30, 5)), {QStringLiteral("--loops"), QStringLiteral("3")}, 15, {40, 30}},
    };
    const QString corpus = CorpusDir();
    // CorpusDir returns an empty path when the shared corpus is absent; the corpus movie is
    // compared only when it is present.
    if (!corpus.isEmpty())
        cases.push_back({corpus + QStringLiteral("/ruffle/swf/tests/swfs/DefineMorphShape2.swf"), {}, 30, {550, 400}});
    else
        std::printf("shared corpus absent: only the project's own movies are compared\n");

    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.movie.toStdString());
        const QString out = path(QStringLiteral("lossless-%1.mkv").arg(++n));
        const ToolRun r = convert(QStringList{c.movie, QStringLiteral("--profile"), QStringLiteral("lossless"), QStringLiteral("-o"), out} + c.options);
        ASSERT_EQ(r.code, 0) << r.err.constData();
        const std::vector<QImage> got = DecodePictures(out, c.size);
        // Checked with ASSERT so the indexing below stays in range.
        ASSERT_EQ(int(got.size()), c.frames);
        // For the looping case, tessaly-render is asked for frames 1-15 of a 5-frame movie.
        const std::vector<QImage> want = rendered(c.movie, c.frames, c.size);
        // QImage equality compares every pixel exactly, and both sides are ARGB32.
        for (int f = 0; f < c.frames; ++f)
            EXPECT_TRUE(got[std::size_t(f)] == want[std::size_t(f)]) << "frame " << f + 1 << " differs";
    }
}

// The sound track holds the engine's own samples for exactly the converted frames: the same as
// tessaly-render --audio and as the stepper mixes them, also at a frame rate whose frames do not
// all hold the same number of samples.
TEST_F(OfflineConvert, SoundEqualsTheRenderedAndSteppedSamples)
{
    REQUIRE_PROGRAM("ffmpeg");
    const QString own = movie(QStringLiteral("sound.swf"), MovingSquareMovie(32, 24, 12.5, 10));
    struct Case {
        QString movie;
        QStringList options;
        int first, last;
    };
    // The project's movie needs --sound on to get a track. With --frames 3-8 only movie frames 3
    // to 8 are expected, and --loops 2 expects 20 stepped frames. With --fps 5 the expected
    // samples are still those of movie frames 1 to 10.
    std::vector<Case> cases = {{own, {QStringLiteral("--sound"), QStringLiteral("on")}, 1, 10},
                               {own, {QStringLiteral("--sound"), QStringLiteral("on"), QStringLiteral("--frames"), QStringLiteral("3-8")}, 3, 8},
                               {own, {QStringLiteral("--sound"), QStringLiteral("on"), QStringLiteral("--loops"), QStringLiteral("2")}, 1, 20},
                               {own, {QStringLiteral("--sound"), QStringLiteral("on"), QStringLiteral("--fps"), QStringLiteral("5")}, 1, 10}};
    const QString corpus = CorpusDir();
    // The corpus case passes no options, so the converter must detect its sound by itself.
    if (!corpus.isEmpty()) {
        // A streamed sound of 90 frames, found by the converter on its own.
        cases.push_back({corpus + QStringLiteral("/ruffle/tests/tests/swfs/audio/stream_incomplete_loop/test.swf"), {}, 1, 90});
    } else {
        std::printf("shared corpus absent: only the project's own movie is compared\n");
    }
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE((c.movie + QLatin1Char(' ') + c.options.join(QLatin1Char(' '))).toStdString());
        const QString out = path(QStringLiteral("sound-%1.mkv").arg(++n));
        const ToolRun r = convert(QStringList{c.movie, QStringLiteral("--profile"), QStringLiteral("lossless"), QStringLiteral("-o"), out} + c.options);
        ASSERT_EQ(r.code, 0) << r.err.constData();
        const std::vector<std::int16_t> got = DecodeSound(out);
        const std::vector<std::int16_t> want = SteppedSound(c.movie, c.first, c.last);
        // frameRate88 is the header's 8.8 fixed-point rate, so 12.5 fps reads as 3200 and 24 fps
        // as 6144.
        const double rate = flash::movie::Movie::LoadFile(c.movie)->header().frameRate88;
        // Frame boundaries are floored cumulative sample positions. At 12.5 fps, frames 3-8 give
        // 8·44100·256/3200 − 2·44100·256/3200 = 28224 − 7056 = 21168 stereo samples. At 24 fps,
        // frame 1 ends at 1837 and frame 2 at 3675, so those two frames hold 1837 and 1838
        // samples.
        EXPECT_EQ(want.size() / 2, std::size_t(std::int64_t(c.last * 44100LL * 256 / rate) - std::int64_t((c.first - 1) * 44100LL * 256 / rate)));
        // The converted track must equal the stepped samples exactly, interleaved stereo included.
        EXPECT_EQ(got, want);

        // tessaly-render --audio writes frames 1 to the last: the output is its tail.
        const QString wav = path(QStringLiteral("rendered-%1.wav").arg(n));
        QProcessEnvironment env = m_env;
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        const ToolRun rr = RunProgram(QStringLiteral(TESSALY_RENDER_TOOL), {c.movie, QStringLiteral("--frames"), QString::number(c.last),
                                                                          QStringLiteral("--audio"), wav}, env);
        ASSERT_EQ(rr.code, 0) << rr.err.constData();
        const std::vector<std::int16_t> rendered = DecodeSound(wav);
        // The rendered track starts at frame 1 and so is at least as long. This ASSERT keeps the
        // tail comparison below in range.
        ASSERT_GE(rendered.size(), got.size());
        EXPECT_TRUE(std::equal(got.begin(), got.end(), rendered.end() - std::ptrdiff_t(got.size())));
        // Only the corpus case passes no options, so only its sound is required to be audible.
        if (c.options.isEmpty()) {
            EXPECT_TRUE(std::any_of(got.begin(), got.end(), [](std::int16_t v) { return v != 0; })) << "the movie's sound is silent";
        }
    }
}

// Every profile's output reads back with the right streams, size, rate and frame count.
TEST_F(OfflineConvert, EveryProfileReadsBack)
{
    REQUIRE_PROGRAM("ffprobe");
    const QString m = movie(QStringLiteral("clip.swf"), MovingSquareMovie(64, 48, 24, 12));
    struct Case {
        const char* profile;
        const char* file;
        const char* video;
        const char* audio;  // null: no sound stream
    };
    // All profiles write into the shared outDir under the movie's base name. The png profile
    // writes a folder of frames with five-digit numbers plus sound.wav instead of a single file.
    const Case cases[] = {
        {"mp4", "clip.mp4", "h264", "aac"},       {"webm", "clip.webm", "vp9", "opus"},      {"lossless", "clip.mkv", "ffv1", "flac"},
        {"prores", "clip.mov", "prores", "pcm_s16le"}, {"gif", "clip.gif", "gif", nullptr}, {"avi", "clip.avi", "mpeg4", "pcm_s16le"},
        {"png", "clip/frame-00001.png", "png", nullptr},
    };
    const QString outDir = path(QStringLiteral("profiles"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile);
        const ToolRun r = convert({m, QStringLiteral("--profile"), QLatin1String(c.profile), QStringLiteral("--out-dir"), outDir, QStringLiteral("--sound"), QStringLiteral("on")});
        ASSERT_EQ(r.code, 0) << r.err.constData();
        const QJsonObject probe = Probe(QDir(outDir).filePath(QLatin1String(c.file)));
        const QJsonObject v = StreamOf(probe, "video");
        EXPECT_EQ(v.value(QStringLiteral("codec_name")).toString(), QLatin1String(c.video));
        EXPECT_EQ(v.value(QStringLiteral("width")).toInt(), 64);
        EXPECT_EQ(v.value(QStringLiteral("height")).toInt(), 48);
        // For png, the probed first picture stands in for the video stream. The frame count comes
        // from the folder and the sound from the separate WAV.
        if (QLatin1String(c.profile) == QLatin1String("png")) {
            EXPECT_EQ(QDir(QDir(outDir).filePath(QStringLiteral("clip"))).entryList({QStringLiteral("frame-*.png")}).size(), 12);
            const QJsonObject wav = StreamOf(Probe(QDir(outDir).filePath(QStringLiteral("clip/sound.wav"))), "audio");
            EXPECT_EQ(wav.value(QStringLiteral("codec_name")).toString(), QStringLiteral("pcm_s16le"));
            // 12 frames at 24 fps is half a second: 12 × 44100 / 24 = 22050 samples.
            EXPECT_EQ(wav.value(QStringLiteral("duration_ts")).toInt(), 12 * 44100 / 24);
            continue;
        }
        // ffprobe reports nb_read_frames as a string, and only fills it because Probe passes
        // -count_frames.
        EXPECT_EQ(v.value(QStringLiteral("nb_read_frames")).toString().toInt(), 12);
        if (QLatin1String(c.profile) != QLatin1String("gif")) {  // GIF keeps delays in 1/100 s
            EXPECT_EQ(v.value(QStringLiteral("r_frame_rate")).toString(), QStringLiteral("24/1"));
        }
        const QJsonObject a = StreamOf(probe, "audio");
        if (c.audio) {
            EXPECT_EQ(a.value(QStringLiteral("codec_name")).toString(), QLatin1String(c.audio));
            EXPECT_EQ(a.value(QStringLiteral("channels")).toInt(), 2);
        } else {
            EXPECT_TRUE(a.isEmpty());
        }
    }
    // MP4 is for the web: 4:2:0 pictures and the index at the front.
    const QJsonObject mp4 = StreamOf(Probe(QDir(outDir).filePath(QStringLiteral("clip.mp4"))), "video");
    EXPECT_EQ(mp4.value(QStringLiteral("pix_fmt")).toString(), QStringLiteral("yuv420p"));
    const QByteArray head = ReadFile(QDir(outDir).filePath(QStringLiteral("clip.mp4"))).left(4096);
    // If mdat does not appear in the first 4096 bytes, its position counts as 4096.
    EXPECT_LT(head.indexOf("moov"), head.indexOf("mdat") < 0 ? 4096 : head.indexOf("mdat"));
    // A movie without sound gets no sound track unless asked.
    ASSERT_EQ(convert({m, QStringLiteral("-o"), path(QStringLiteral("quiet.mp4"))}).code, 0);
    // The quiet conversion has an audio stream exactly when the stepper reports sound for this
    // movie.
    EXPECT_TRUE(StreamOf(Probe(path(QStringLiteral("quiet.mp4"))), "audio").isEmpty() == !flash::host::Stepper(flash::movie::Movie::LoadFile(m)).hasSound());
}

// --transparent keeps the stage's empty parts transparent in every profile that has alpha.
TEST_F(OfflineConvert, TransparentKeepsAlpha)
{
    REQUIRE_PROGRAM("ffmpeg");
    const QString m = movie(QStringLiteral("alpha.swf"), MovingSquareMovie(64, 48, 24, 4));
    struct Case {
        const char* profile;
        const char* file;
        QStringList decoder;
    };
    // Decoder arguments go before -i, so the WebM case decodes with libvpx-vp9. The png case hands
    // ffmpeg a numbered file pattern as its input.
    const Case cases[] = {{"webm", "alpha.webm", {QStringLiteral("-c:v"), QStringLiteral("libvpx-vp9")}},
                          {"prores", "alpha.mov", {}},
                          {"lossless", "alpha.mkv", {}},
                          {"png", "alpha/frame-%05d.png", {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile);
        const QString outDir = path(QStringLiteral("alpha-%1").arg(QLatin1String(c.profile)));
        const ToolRun r = convert({m, QStringLiteral("--profile"), QLatin1String(c.profile), QStringLiteral("--transparent"), QStringLiteral("--out-dir"), outDir});
        ASSERT_EQ(r.code, 0) << r.err.constData();
        const std::vector<QImage> pictures = DecodePictures(QDir(outDir).filePath(QLatin1String(c.file)), {64, 48}, c.decoder);
        ASSERT_EQ(pictures.size(), 4u);
        // Frame 1: the square covers the top-left corner; the bottom-left corner is empty stage.
        EXPECT_EQ(qAlpha(pictures[0].pixel(0, 47)), 0);
        // On frame 1 the square sits at the origin and spans 200 twips, ten pixels. The second
        // shape starts 40 twips (two pixels) in, so pixel (1,1) shows the square's fill, whose red
        // is 240.
        EXPECT_EQ(qAlpha(pictures[0].pixel(1, 1)), 255);
        EXPECT_GT(qRed(pictures[0].pixel(1, 1)), 200);
    }
    // A profile without alpha says so instead of dropping it.
    const ToolRun r = convert({m, QStringLiteral("--profile"), QStringLiteral("mp4"), QStringLiteral("--transparent"), QStringLiteral("-o"), path(QStringLiteral("x.mp4"))});
    // Status 2 is the usage-error status, the same one used in the failure table.
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(r.err.contains("keeps no alpha")) << r.err.constData();
}

// Where a conversion ends, as the pre-flight report says and as the output holds.
TEST_F(OfflineConvert, WhereTheMovieEnds)
{
    REQUIRE_PROGRAM("ffprobe");
    const QString m = movie(QStringLiteral("ends.swf"), MovingSquareMovie(32, 24, 24, 12));
    struct Case {
        QStringList options;
        int frames;
    };
    // The movie runs 12 frames at 24 fps. Three loops give 36 frames, 2.5 s gives 60, and frames
    // 2-5 give 4. The 12 frames at 12 fps give 6, and two loops, one second, at 30 fps give 30.
    const Case cases[] = {{{}, 12},
                          {{QStringLiteral("--loops"), QStringLiteral("3")}, 36},
                          {{QStringLiteral("--duration"), QStringLiteral("2.5")}, 60},
                          {{QStringLiteral("--frames"), QStringLiteral("2-5")}, 4},
                          {{QStringLiteral("--fps"), QStringLiteral("12")}, 6},
                          {{QStringLiteral("--fps"), QStringLiteral("30"), QStringLiteral("--loops"), QStringLiteral("2")}, 30}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.join(QLatin1Char(' ')).toStdString());
        // The first JSON line of the pre-flight report carries the frame counts checked below.
        const ToolRun info = convert(QStringList{m, QStringLiteral("--info"), QStringLiteral("--json-progress")} + c.options);
        ASSERT_EQ(info.code, 0) << info.err.constData();
        const QJsonObject report = JsonLines(info.out).at(0);
        EXPECT_EQ(report.value(QStringLiteral("outputFrames")).toInt(), c.frames);
        // frames stays the movie's own 12, whatever the options.
        EXPECT_EQ(report.value(QStringLiteral("frames")).toInt(), 12);
        const QString out = path(QStringLiteral("ends-%1.mkv").arg(++n));
        // The same options then drive a real lossless conversion, whose frame count must match the
        // report.
        ASSERT_EQ(convert(QStringList{m, QStringLiteral("--profile"), QStringLiteral("lossless"), QStringLiteral("-o"), out} + c.options).code, 0);
        EXPECT_EQ(StreamOf(Probe(out), "video").value(QStringLiteral("nb_read_frames")).toString().toInt(), c.frames);
    }
    // The human report names what matters before converting.
    const ToolRun text = convert({m, QStringLiteral("--info")});
    // Each label must appear in the plain-text report.
    for (const char* field : {"stage:", "frame rate:", "frames:", "version:", "script:", "sound:", "device fonts:", "video:", "preloader:", "ends:", "unsupported:"})
        EXPECT_TRUE(text.out.contains(field)) << field;
}

// Failures say what happened, by message and exit status, and leave no output behind.
TEST_F(OfflineConvert, FailuresHaveTheirStatusAndLeaveNothing)
{
    const QString good = movie(QStringLiteral("good.swf"), MovingSquareMovie(32, 24, 24, 3));
    const QString junk = movie(QStringLiteral("junk.swf"), QByteArray("this is no movie at all, only text"));
    // A minimal movie whose tags mark it as ActionScript 3, so the converter refuses it.
    SwfWriter as3(32, 24);
    as3.tag(69, QByteArray("\x08\x00\x00\x00", 4));   // FileAttributes: ActionScript 3
    as3.tag(82, QByteArray("\x01\x00\x00\x00\x00\x10\x00\x2e\x00", 9));  // DoABC
    as3.showFrame();
    const QString as3Movie = movie(QStringLiteral("as3.swf"), as3.finish());
    // A plain file, so no path inside it can be created.
    const QString blocker = movie(QStringLiteral("blocker"), QByteArray("a file where a folder should be"));
    // The settings go under the XDG_CONFIG_HOME that SetUp chose. The avi profile reads its
    // compressor code from them.
    QDir().mkpath(path(QStringLiteral("config/Orbelin")));
    ASSERT_TRUE(WriteFile(path(QStringLiteral("config/Orbelin/Tessaly.conf")), "[Settings]\nCompressorFOURCC=1111638594\n"));  // "BBBB"

    struct Case {
        const char* what;
        QStringList args;
        int status;
        const char* message;
    };
    const QString out = path(QStringLiteral("out.mp4"));
    // Statuses by cause: 2 for usage errors, 3 for a missing input, 4 for not a movie, 5 for
    // ActionScript 3, 6 for an output that cannot be created, 8 for a missing encoder.
    const Case cases[] = {
        {"missing file", {path(QStringLiteral("nowhere.swf")), QStringLiteral("-o"), out}, 3, "no such file"},
        {"not a movie", {junk, QStringLiteral("-o"), out}, 4, "not a Flash movie"},
        {"ActionScript 3", {as3Movie, QStringLiteral("-o"), out}, 5, "ActionScript 3"},
        {"unknown profile", {good, QStringLiteral("--profile"), QStringLiteral("mkv2"), QStringLiteral("-o"), out}, 2, "unknown profile"},
        {"bad size", {good, QStringLiteral("--size"), QStringLiteral("0x10"), QStringLiteral("-o"), out}, 2, "bad --size"},
        {"unwritable output", {good, QStringLiteral("-o"), blocker + QStringLiteral("/out.mp4")}, 6, "cannot create"},
        {"encoder missing", {good, QStringLiteral("--profile"), QStringLiteral("avi"), QStringLiteral("-o"), path(QStringLiteral("out.avi"))}, 8, "BBBB"},
        {"no movie", {QStringLiteral("-o"), out}, 2, "no movie"},
        {"unknown option", {good, QStringLiteral("--colour"), QStringLiteral("red")}, 2, "Unknown option"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ToolRun r = convert(c.args);
        EXPECT_EQ(r.code, c.status) << r.err.constData();
        EXPECT_TRUE(r.err.contains(c.message)) << r.err.constData();
        // Every case, even one that fails before writing anything, must leave out, its .part
        // temporary and out.avi absent.
        EXPECT_FALSE(QFile::exists(out));
        EXPECT_FALSE(QFile::exists(out + QStringLiteral(".part")));
        EXPECT_FALSE(QFile::exists(path(QStringLiteral("out.avi"))));
    }
}

// A disk that fills (here: a file size limit) ends with its own status and no partial file.
TEST_F(OfflineConvert, FullDiskRemovesThePartialOutput)
{
    const QString m = movie(QStringLiteral("big.swf"), MovingSquareMovie(320, 240, 24, 48));
    const QString out = path(QStringLiteral("big.mkv"));
    // The lambda runs in the child before exec, so the 16 KiB limit on file size binds only the
    // converter.
    const ToolRun r = convert({m, QStringLiteral("--profile"), QStringLiteral("lossless"), QStringLiteral("-o"), out}, [] {
        std::signal(SIGXFSZ, SIG_IGN);  // writes past the limit fail with EFBIG instead
        rlimit limit{16 * 1024, 16 * 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
    });
    // A full disk has status 7, apart from the statuses of the other failures.
    EXPECT_EQ(r.code, 7) << r.err.constData();
    EXPECT_TRUE(r.err.contains("disk is full")) << r.err.constData();
    EXPECT_FALSE(QFile::exists(out));
    EXPECT_FALSE(QFile::exists(out + QStringLiteral(".part")));
}

// A batch converts every good movie side by side, reports each broken one and sums up.
TEST_F(OfflineConvert, BatchWithBrokenMoviesGoesOn)
{
    // Two good movies, one file with a truncated header, and one path that is never written.
    const QStringList movies{movie(QStringLiteral("a.swf"), MovingSquareMovie(32, 24, 24, 6)),
                             movie(QStringLiteral("broken.swf"), QByteArray("FWS\x0a\x10\x00\x00\x00", 8)),
                             movie(QStringLiteral("b.swf"), MovingSquareMovie(40, 30, 12, 5, 'C')), path(QStringLiteral("gone.swf"))};
    const QString outDir = path(QStringLiteral("batch"));
    // --jobs 2 converts two movies side by side.
    const ToolRun r = convert(movies + QStringList{QStringLiteral("--out-dir"), outDir, QStringLiteral("--json-progress"), QStringLiteral("--jobs"), QStringLiteral("2")});
    EXPECT_EQ(r.code, 1) << r.err.constData();  // two failures for two different reasons
    EXPECT_TRUE(QFile::exists(QDir(outDir).filePath(QStringLiteral("a.mp4"))));
    EXPECT_TRUE(QFile::exists(QDir(outDir).filePath(QStringLiteral("b.mp4"))));
    // Only the two outputs remain; neither failure leaves a partial file.
    EXPECT_EQ(QDir(outDir).entryList(QDir::Files).size(), 2) << QDir(outDir).entryList(QDir::Files).join(QLatin1Char(' ')).toStdString();
    const std::vector<QJsonObject> lines = JsonLines(r.out);
    ASSERT_FALSE(lines.empty());
    const QJsonObject summary = lines.back();
    EXPECT_EQ(summary.value(QStringLiteral("event")).toString(), QStringLiteral("summary"));
    EXPECT_EQ(summary.value(QStringLiteral("converted")).toInt(), 2);
    EXPECT_EQ(summary.value(QStringLiteral("failed")).toInt(), 2);
    // reasons counts failures by kind, and the missing gone.swf counts as input-missing.
    EXPECT_EQ(summary.value(QStringLiteral("reasons")).toObject().value(QStringLiteral("input-missing")).toInt(), 1);
    int failed = 0;
    // Each comparison adds 1 for every line whose event is failed.
    for (const QJsonObject& l : lines)
        failed += l.value(QStringLiteral("event")).toString() == QLatin1String("failed");
    EXPECT_EQ(failed, 2);
    EXPECT_TRUE(r.err.contains("Converted 2 of 4 movies")) << r.err.constData();
    EXPECT_TRUE(r.err.contains("gone.swf: no such file")) << r.err.constData();
}

// An --input file lists movies with options of their own; the command line sets the rest.
TEST_F(OfflineConvert, InputFileGivesMoviesAndTheirOptions)
{
    movie(QStringLiteral("one.swf"), MovingSquareMovie(32, 24, 24, 4));
    movie(QStringLiteral("two.swf"), MovingSquareMovie(32, 24, 24, 6));
    // The top-level profile applies to one.swf, while two.swf's own entry overrides the profile
    // and the size. The bare names match the files written beside the list.
    ASSERT_TRUE(WriteFile(path(QStringLiteral("list.json")),
                          R"({"profile": "lossless", "movies": ["one.swf", {"movie": "two.swf", "profile": "gif", "size": "64x48"}]})"));
    const QString outDir = path(QStringLiteral("listed"));
    const ToolRun r = convert({QStringLiteral("--input"), path(QStringLiteral("list.json")), QStringLiteral("--out-dir"), outDir});
    ASSERT_EQ(r.code, 0) << r.err.constData();
    EXPECT_EQ(StreamOf(Probe(QDir(outDir).filePath(QStringLiteral("one.mkv"))), "video").value(QStringLiteral("codec_name")).toString(), QStringLiteral("ffv1"));
    const QJsonObject gif = StreamOf(Probe(QDir(outDir).filePath(QStringLiteral("two.gif"))), "video");
    // The width of 64 comes from the entry's size, not from the 32x24 stage.
    EXPECT_EQ(gif.value(QStringLiteral("width")).toInt(), 64);
    EXPECT_EQ(gif.value(QStringLiteral("nb_read_frames")).toString().toInt(), 6);
    // A file that is not a list of movies is a usage error.
    ASSERT_TRUE(WriteFile(path(QStringLiteral("bad.json")), "[1, 2"));
    // Truncated JSON is a usage error, status 2.
    EXPECT_EQ(convert({QStringLiteral("--input"), path(QStringLiteral("bad.json"))}).code, 2);
}

// GNU Parallel runs the shards of one list; together they convert every movie exactly once.
TEST_F(OfflineConvert, GnuParallelShardsCoverTheList)
{
    REQUIRE_PROGRAM("parallel");
    QStringList movies;
    // Seven movies whose stage widths run from 16 to 28.
    for (int i = 0; i < 7; ++i)
        movies << movie(QStringLiteral("m%1.swf").arg(i), MovingSquareMovie(16 + 2 * i, 12, 24, 3));
    // Each shard's share, from the pre-flight reports: disjoint, and together the whole list.
    QStringList seen;
    // With --info, --shard k/3 lists only shard k's movies, one JSON line each carrying its path.
    for (int k = 1; k <= 3; ++k) {
        const ToolRun r = convert(movies + QStringList{QStringLiteral("--info"), QStringLiteral("--json-progress"), QStringLiteral("--shard"), QStringLiteral("%1/3").arg(k)});
        ASSERT_EQ(r.code, 0);
        for (const QJsonObject& l : JsonLines(r.out))
            seen << l.value(QStringLiteral("movie")).toString();
    }
    seen.sort();
    // The paths share one folder and m0 to m6 sort in creation order, so the sorted union must
    // equal the list: every movie once, none twice.
    EXPECT_EQ(seen, movies);

    const QString outDir = path(QStringLiteral("cluster"));
    QProcessEnvironment env = m_env;
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // GNU Parallel replaces {} with 1, 2 and 3 from the ::: list and runs three converters at
    // once, each given the whole list and its own shard. --halt never lets the others finish if
    // one fails, and --will-cite silences its citation notice.
    const ToolRun r = RunProgram(QStringLiteral("parallel"),
                             QStringList{QStringLiteral("--will-cite"), QStringLiteral("--halt"), QStringLiteral("never"), QStringLiteral("-j"), QStringLiteral("3"),
                                         QStringLiteral(TESSALY_CONVERT_TOOL), QStringLiteral("--shard"), QStringLiteral("{}/3"), QStringLiteral("--out-dir"), outDir}
                                 + movies + QStringList{QStringLiteral(":::"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")},
                             env);
    EXPECT_EQ(r.code, 0) << r.err.constData();
    QStringList outputs = QDir(outDir).entryList(QDir::Files);
    // entryList sorts by name, so this checks for exactly one mp4 per movie and no leftover files.
    EXPECT_EQ(outputs, (QStringList{QStringLiteral("m0.mp4"), QStringLiteral("m1.mp4"), QStringLiteral("m2.mp4"), QStringLiteral("m3.mp4"),
                                     QStringLiteral("m4.mp4"), QStringLiteral("m5.mp4"), QStringLiteral("m6.mp4")}));
}

// A conversion cancelled half way leaves neither the output nor its temporary file.
TEST_F(OfflineConvert, CancelLeavesNothing)
{
    // Drives the in-process converter API rather than the command-line tool.
    offline::ConvertOptions o;
    o.moviePath = movie(QStringLiteral("long.swf"), MovingSquareMovie(32, 24, 24, 40));
    o.outputPath = path(QStringLiteral("long.mp4"));
    // The callback returns false once progress reaches frame 10, which cancels the conversion.
    const offline::ConvertResult r = offline::Convert(o, [](const offline::ConvertProgress& p) { return p.frame < 10; });
    EXPECT_EQ(r.status, offline::Status::Cancelled);
    EXPECT_FALSE(QFile::exists(o.outputPath));
    EXPECT_FALSE(QFile::exists(o.outputPath + QStringLiteral(".part")));
    // The same movie converts whole when left alone.
    const offline::ConvertResult whole = offline::Convert(o);
    EXPECT_EQ(whole.status, offline::Status::Ok) << whole.message.toStdString();
    EXPECT_EQ(whole.frames, 40);
}
