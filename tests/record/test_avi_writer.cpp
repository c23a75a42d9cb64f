/*
 * Drives CAviWriter end to end. Each test records MakeFrame pictures into a per-test temporary
 * folder, reads back the writer's state, error text and stream settings, and then inspects the
 * file with ffprobe or ffmpeg. Wherever a file is probed, the writer lives in an inner scope, so
 * its destructor has finished the file first. The tests also show that a writer makes no file
 * until its first frame. Each failure they trigger puts the writer in kFailed, after which appends
 * fail without writing.
 */
#include "record/AviWriter.h"
#include "tests/record/AviTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <sys/mount.h>

#include <cerrno>
#include <cstring>

using namespace tessaly::test;
using platform::kResultFail;
using platform::kResultOk;
using platform::MakeFourcc;

namespace {

constexpr std::uint32_t kXvid = MakeFourcc('X', 'V', 'I', 'D');

bool HaveFfprobe()
{
    // Both tools are needed: the probe helpers run ffprobe and DecodeFrameBgr runs ffmpeg.
    return !QStandardPaths::findExecutable("ffprobe").isEmpty() && !QStandardPaths::findExecutable("ffmpeg").isEmpty();
}

// Records `frames` moving frames; returns the number of AppendFrame calls that succeeded.
int Record(CAviWriter& w, int frames, int width = 550, int height = 400, int bits = 32)
{
    int ok = 0;
    // A failed append does not end the loop, so the count shows how many frames got in before the
    // writer failed, and the later calls are still made.
    for (int i = 0; i < frames; ++i) {
        auto frame = MakeFrame(width, height, bits, i);
        if (w.AppendFrame(width, height, frame.data(), bits) == kResultOk)
            ++ok;
    }
    return ok;
}

class AviWriterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!HaveFfprobe())
            TESSALY_SKIP_OR_FAIL("ffmpeg/ffprobe not installed");
        m_dir = MakeTempDir("avi");
        // If no folder could be made the test stops here, before any path is built from an empty
        // m_dir.
        ASSERT_FALSE(m_dir.isEmpty());
    }
    void TearDown() override
    {
        if (!m_dir.isEmpty())
            QDir(m_dir).removeRecursively();
    }
    std::string Path(const char* name) const { return (m_dir + "/" + name).toStdString(); }

    QString m_dir;
};

}  // namespace

TEST_F(AviWriterTest, TenSecondsOfXvidAtFifteenFps)
{
    const std::string path = Path("movie.avi");
    {
        // Nothing is written at construction, so the state is still kWaitingForFirstFrame.
        CAviWriter w(path, kXvid, 80, 15);
        EXPECT_STREQ(w.GetLastErrorText(), "Method Succeeded");
        EXPECT_EQ(w.GetState(), CAviWriter::kWaitingForFirstFrame);
        // 150 frames at 15 fps make ten seconds.
        ASSERT_EQ(Record(w, 150), 150) << w.GetLastErrorText();
        EXPECT_EQ(w.GetState(), CAviWriter::kWriting);
        EXPECT_EQ(w.GetFrameIndex(), 150);

        const auto& info = w.GetStreamInfo();
        EXPECT_EQ(info.fccType, MakeFourcc('v', 'i', 'd', 's'));
        EXPECT_EQ(info.rate, 15u);
        EXPECT_EQ(info.scale, 1u);
        // 880000 is one 550x400 frame at 4 bytes a pixel: 550*400*4.
        EXPECT_EQ(info.suggestedBufferSize, 880000u);
        EXPECT_EQ(info.quality, 0xFFFFFFFFu);
        EXPECT_EQ(info.frame.right, 550);
        EXPECT_EQ(info.frame.bottom, 400);
        EXPECT_EQ(info.name, "Video Stream");
        const auto& opts = w.GetCompressOptions();
        EXPECT_EQ(opts.fccHandler, kXvid);
        EXPECT_EQ(opts.quality, 8000u);
        // One key frame every 15 frames is one a second at 15 fps; the packet flags below check
        // this.
        EXPECT_EQ(opts.keyFrameEvery, 15u);
        EXPECT_EQ(opts.flags, 12u);
    }
    // nb_frames is the count the file states and nb_read_packets the count ffprobe actually read,
    // so both the index and the data are checked.
    auto facts = ProbeVideo(QString::fromStdString(path));
    EXPECT_EQ(facts["codec_name"], "mpeg4");
    EXPECT_EQ(facts["codec_tag_string"], "XVID");
    EXPECT_EQ(facts["r_frame_rate"], "15/1");
    EXPECT_EQ(facts["avg_frame_rate"], "15/1");
    EXPECT_EQ(facts["nb_frames"], "150");
    EXPECT_EQ(facts["nb_read_packets"], "150");
    EXPECT_EQ(facts["width"], "550");
    EXPECT_EQ(facts["height"], "400");

    // One key frame each second, on the second.
    QStringList flags = ProbePacketFlags(QString::fromStdString(path));
    ASSERT_EQ(flags.size(), 150);
    // Only frames 0, 15, ..., 135 must be key frames; the others may be either.
    for (int i = 0; i < 150; i += 15)
        EXPECT_TRUE(flags[i].startsWith('K')) << "frame " << i;
}

// Bottom-up rows of 24 or 32 bits, with 24-bit rows padded to 4 bytes, come out upright.
TEST_F(AviWriterTest, BottomUpFramesOfBothDepthsComeOutUpright)
{
    struct Case { int width; int bits; std::uint32_t bufferSize; };
    // Buffer sizes are one frame with rows rounded up to 4 bytes: 550*4*400 = 880000; 550*3 = 1650
    // rounds to 1652, and 1652*400 = 660800; 321*3 = 963 rounds to 964.
    for (const Case c : {Case{550, 32, 880000}, Case{550, 24, 660800}, Case{321, 24, 964 * 400}}) {
        SCOPED_TRACE(testing::Message() << c.width << "x400 at " << c.bits);
        const std::string path = Path("upright.avi");
        {
            CAviWriter w(path, kXvid, 100, 15);
            ASSERT_EQ(Record(w, 3, c.width, 400, c.bits), 3) << w.GetLastErrorText();
            EXPECT_EQ(w.GetStreamInfo().suggestedBufferSize, c.bufferSize);
        }
        // Frame 2 is the last one written. ffmpeg returns rows top first, so y = 5 is near the top
        // of the picture and y = 395 near the bottom.
        QByteArray bgr = DecodeFrameBgr(QString::fromStdString(path), 2, c.width, 400);
        ASSERT_FALSE(bgr.isEmpty());
        // Points at a pixel's three bytes in the packed frame: index 0 is blue and index 2 red.
        // For frame 2 the square covers x 14 to 53 and y 6 to 45, well away from x = width-5.
        auto px = [&](int x, int y) { return reinterpret_cast<const std::uint8_t*>(bgr.constData()) + (y * c.width + x) * 3; };
        // Top half red, bottom half blue; the moving square is away from these corners.
        EXPECT_GT(px(c.width - 5, 5)[2], 180);
        EXPECT_LT(px(c.width - 5, 5)[0], 60);
        EXPECT_GT(px(c.width - 5, 395)[0], 180);
        EXPECT_LT(px(c.width - 5, 395)[2], 60);
    }
}

TEST_F(AviWriterTest, QualityChangesTheFileSize)
{
    for (std::uint32_t handler : {kXvid, MakeFourcc('H', '2', '6', '4')}) {
        // Compressors that cannot be opened on this machine are skipped rather than failed.
        if (!platform::VideoCompressor::Open(handler))
            continue;
        SCOPED_TRACE(platform::FourccToString(handler));
        qint64 sizes[2];
        int i = 0;
        for (int quality : {10, 100}) {
            // Both qualities write q.avi, so each size is taken as soon as its writer is closed.
            const std::string path = Path("q.avi");
            {
                CAviWriter w(path, handler, quality, 15);
                ASSERT_EQ(Record(w, 30), 30) << w.GetLastErrorText();
            }
            sizes[i++] = QFileInfo(QString::fromStdString(path)).size();
        }
        // Over the same 30 frames, quality 100 must give a file more than twice the size of
        // quality 10.
        EXPECT_LT(sizes[0] * 2, sizes[1]);
    }
}

// A failure at the first frame ends in state 0 with its text; later frames fail at once and
// do not touch the disk.
TEST_F(AviWriterTest, FirstFrameFailuresLeaveStateZero)
{
    struct Case {
        const char* what;
        std::string path;
        std::uint32_t fourcc;
        int fps;
        int bits;
        const char* text;
    };
    // As the texts show, each case fails at a different step of the first append: creating the
    // file, opening the compressor, setting a 16-bit format, or creating a stream at 0 frames per
    // second.
    const Case cases[] = {
        {"missing folder", Path("no/such/folder/x.avi"), kXvid, 15, 32, "Unable to Create the Movie File"},
        {"unknown compressor", Path("zzzz.avi"), MakeFourcc('Z', 'Z', 'Z', 'Z'), 15, 32,
         "Unable to Create Compressed Stream: Check your CODEC options"},
        {"16-bit frames", Path("b16.avi"), kXvid, 15, 16, "Unable to Set Video Stream Format"},
        {"no frame rate", Path("fps0.avi"), kXvid, 0, 32, "Unable to Create Video Stream in the Movie File"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CAviWriter w(c.path, c.fourcc, 80, c.fps);
        auto frame = MakeFrame(550, 400, 32, 0);
        EXPECT_EQ(w.AppendFrame(550, 400, frame.data(), c.bits), kResultFail);
        EXPECT_EQ(w.GetState(), CAviWriter::kFailed);
        EXPECT_STREQ(w.GetLastErrorText(), c.text);

        QFileInfo before(QString::fromStdString(c.path));
        // A second frame, with valid 32-bit data, still fails, keeps the first error text and
        // leaves the file's existence and size as they were.
        EXPECT_EQ(w.AppendFrame(550, 400, frame.data(), 32), kResultFail);
        QFileInfo after(QString::fromStdString(c.path));
        EXPECT_EQ(before.exists(), after.exists());
        EXPECT_EQ(before.size(), after.size());
        EXPECT_STREQ(w.GetLastErrorText(), c.text);
    }
    // The missing folder is not created along the way.
    EXPECT_FALSE(QFileInfo::exists(m_dir + "/no"));
}

TEST_F(AviWriterTest, WriterWithoutFramesCreatesNoFile)
{
    const std::string path = Path("empty.avi");
    { CAviWriter w(path, kXvid, 80, 15); }
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(path)));
}

// A later frame of another size or depth is refused, and the frames before it stay readable.
TEST_F(AviWriterTest, FrameOfAnotherFormatIsRefused)
{
    struct Case { int width; int height; int bits; };
    // Each case differs in one thing from the 550x400, 32-bit frames recorded first: width, height
    // or depth.
    for (const Case c : {Case{551, 400, 32}, Case{550, 401, 32}, Case{550, 400, 24}}) {
        const std::string path = Path("mixed.avi");
        {
            CAviWriter w(path, kXvid, 80, 15);
            ASSERT_EQ(Record(w, 2), 2);
            auto other = MakeFrame(c.width, c.height, c.bits, 0);
            EXPECT_EQ(w.AppendFrame(c.width, c.height, other.data(), c.bits), kResultFail);
            EXPECT_EQ(w.GetState(), CAviWriter::kFailed);
            EXPECT_STREQ(w.GetLastErrorText(), "Unable to Write Video Stream to the output Movie File");
            // Once failed, the writer refuses good frames too.
            EXPECT_EQ(Record(w, 1), 0);
        }
        // The two frames written before the refusal still make a readable file after the
        // destructor.
        EXPECT_EQ(ProbeVideo(QString::fromStdString(path))["nb_read_packets"], "2");
    }
}

TEST_F(AviWriterTest, CompressorStateReachesTheCompressor)
{
    const std::string bad = "no_such_option=1";
    {
        CAviWriter w(Path("bad.avi"), kXvid, 80, 15);
        // The option text is accepted and stored here, with its terminating zero counted in the
        // size. The unknown option only shows up at the first frame, with the compressor error
        // text.
        ASSERT_NE(w.SetCompressorState(bad.c_str(), std::uint32_t(bad.size() + 1)), nullptr);
        EXPECT_EQ(Record(w, 1), 0);
        EXPECT_STREQ(w.GetLastErrorText(), "Unable to Create Compressed Stream: Check your CODEC options");
    }
    const std::string good = "mpeg_quant=1";
    const std::string path = Path("good.avi");
    {
        CAviWriter w(path, kXvid, 80, 15);
        const std::uint8_t* copy = w.SetCompressorState(good.c_str(), std::uint32_t(good.size() + 1));
        ASSERT_NE(copy, nullptr);
        // The returned pointer is not the caller's string, so the writer keeps its own copy.
        EXPECT_NE(static_cast<const void*>(copy), static_cast<const void*>(good.c_str()));
        EXPECT_EQ(Record(w, 15), 15) << w.GetLastErrorText();
    }
    EXPECT_EQ(ProbeVideo(QString::fromStdString(path))["nb_read_packets"], "15");
}

// A disk that fills up while recording: the write fails, the writer stops, and what was
// written before stays a finished file.
TEST_F(AviWriterTest, FullDiskEndsTheRecording)
{
    const QString mountPoint = m_dir + "/small";
    ASSERT_TRUE(QDir().mkpath(mountPoint));
    // A tmpfs limited to 128 KiB runs out during the 300 frames. Mounting needs root; without it
    // the test is skipped.
    if (mount("tessaly-test", mountPoint.toUtf8().constData(), "tmpfs", 0, "size=128k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs root): " << std::strerror(errno);
    // Unmounts when the test body ends, early ASSERT returns included. This runs after the
    // inner-scope writer has closed its file and before TearDown removes m_dir.
    struct Unmount {
        QByteArray at;
        ~Unmount() { umount(at.constData()); }
    } unmount{mountPoint.toUtf8()};
    const std::string path = (mountPoint + "/full.avi").toStdString();
    {
        CAviWriter w(path, kXvid, 100, 15);
        int written = Record(w, 300);
        EXPECT_LT(written, 300);
        EXPECT_EQ(w.GetState(), CAviWriter::kFailed);
        EXPECT_STREQ(w.GetLastErrorText(), "Unable to Write Video Stream to the output Movie File");
        // The size at failure is kept to show that the next append adds nothing.
        qint64 size = QFileInfo(QString::fromStdString(path)).size();
        EXPECT_EQ(Record(w, 1), 0);
        EXPECT_EQ(QFileInfo(QString::fromStdString(path)).size(), size);
    }
}
