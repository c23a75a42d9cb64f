/*
 * Checks the conversion pieces that need no encoder run. These are the progress parser, fed whole
 * chunks through ParseProgress or split chunks through CProgressParser::Feed; the argument list
 * BuildEncoderCommand builds; the choice of a free output name; the in-place MP43 patch of an
 * AVI's stream headers; and the bar and percentage arithmetic of the progress window. Each test
 * makes its own temporary folder, file or bytes and removes what it made.
 */
#include "convert/ConvertProgressDlg.h"
#include "convert/EncoderRunner.h"

#include "tests/convert/DefaultProfile.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using tessaly::test::MakeTempDir;
using tessaly::test::ReadFile;
using tessaly::test::WriteFile;

// Passes the chunk with its explicit length, so the empty case reaches the parser with length 0.
int Parse(const std::string& chunk)
{
    return CEncoderRunner::ParseProgress(chunk.c_str(), chunk.size());
}

TEST(ProgressParser, TableOfChunks)
{
    const struct {
        const char* chunk;
        int seconds;
    } cases[] = {
        // Whole status lines in both time forms.
        {"frame=  250 fps= 25 q=2.0 size=    1024kB time=10.00 bitrate= 838.9kbits/s", 10},
        {"frame=  250 fps= 25 q=2.0 size=    1024kB time=00:00:10.00 bitrate= 838.9kbits/s", 10},
        {"frame=  938 fps=0.0 q=2.0 size=    1536kB time=00:01:02.50 bitrate= 201.3kbits/s speed= 124x    ", 62},
        {"size=     9kB time=01:02:03.04 bitrate=  12.0kbits/s", 3723},
        {"size=    12kB time=75.20 bitrate=", 75},
        // The chunk ends with the start of the next line: the search goes back to the time field.
        {"time=3.20 bitrate= 100.0kbits/s\rframe", 3},
        {"time=00:00:03.20 bitrate= 100.0kbits/s\rframe", 3},
        {"size= 1536kB time=00:01:02.50 bitrate= 201.3kbits/s speed= 124x    \rframe=  950 fps=0.0 q=2.0", 62},
        {"time=00:00:04.00 bitrate= 100.0kbits/s\r m", 4},
        // The value may still be cut short: nothing.
        {"size=    1024kB time=9.9", 0},
        {"size=    1024kB time=00:0", 0},
        {"size=    1024kB time=00:01:", 0},
        {"size=    1024kB time=00:01:1", 0},
        {"size=    1024kB tim", 0},
        // No usable time.
        {"size=       0kB time=00:00:00.50 bitrate=N/A speed=N/A", 0},
        {"size=       0kB time=0.50 bitrate=N/A speed=N/A", 0},
        {"size=N/A time=N/A bitrate=N/A speed=N/A    ", 0},
        {"size=       0kB time=-577014:32:22.77 bitrate=N/A", 0},
        {"bitrate= 838.9kbits/s", 0},
        {"m=12345678", 0},
        {"", 0},
        {"Stream mapping:\n  Stream #0:0 -> #0:0 (mpeg4 (native) -> msmpeg4v2 (native))", 0},
    };
    // The chunk is printed on failure so the failing case can be identified.
    for (const auto& c : cases)
        EXPECT_EQ(Parse(c.chunk), c.seconds) << c.chunk;
}

TEST(ProgressParser, FollowsStatusLinesSplitAcrossChunksAndTheClosingSummary)
{
    // The encoder's last status line, split inside its time field, then the summary with its
    // later 'm's ("streams", "muxing").
    const std::string tail =
        "frame=   45 fps=0.0 q=2.0 Lsize=     129kB time=00:00:03.00 bitrate= 351.9kbits/s speed=48.4x    \n"
        "video:68kB audio:47kB subtitle:0kB other streams:0kB global headers:0kB muxing overhead: 12.322961%\n";
    // The whole tail at once yields nothing, so the parser has to carry the status line from one
    // Feed to the next.
    EXPECT_EQ(Parse(tail), 0);  // the status-line search alone loses it
    // Tries every split point, including each one inside "time=00:00:03.00".
    for (std::size_t split = 1; split < tail.size(); ++split) {
        CProgressParser parser;
        const int first = parser.Feed(tail.data(), split);
        const int second = parser.Feed(tail.data() + split, tail.size() - split);
        EXPECT_EQ(std::max(first, second), 3) << "split at " << split;
        // The first part alone gives either nothing yet or the full 3, never a value read from a
        // cut-off field.
        EXPECT_TRUE(first == 0 || first == 3) << "split at " << split;
    }
}

TEST(EncoderCommand, ArgumentVectorOfBothFormats)
{
    OutputSettings s = DefaultProfile();
    // The base path gets .avi and .wav added for the two inputs; the default "Original" size adds
    // no -s option.
    const QStringList original = BuildEncoderCommand("/opt/t/ffmpeg", s, "/tmp/QOMRIX-1/clip", "/out/clip.avi");
    EXPECT_EQ(original, (QStringList{"/opt/t/ffmpeg", "-y", "-i", "/tmp/QOMRIX-1/clip.avi", "-i", "/tmp/QOMRIX-1/clip.wav",
                                     "-pix_fmt", "yuv420p", "-vcodec", "msmpeg4v2", "-b", "1000k", "-r", "20",
                                     "-acodec", "mp2", "-ac", "2", "-ab", "128k", "-ar", "48000", "/out/clip.avi"}));

    // Any other size text, lower-case "original" included, adds "-s" and the text right after the
    // video codec, at positions 10 and 11.
    for (const char* size : {"320x240", "original"}) {
        s.frameSize = size;
        QStringList expected = original;
        expected.insert(10, "-s");
        expected.insert(11, size);
        EXPECT_EQ(BuildEncoderCommand("/opt/t/ffmpeg", s, "/tmp/QOMRIX-1/clip", "/out/clip.avi"), expected) << size;
    }

    // Typed text stays one argument: it can never become options of its own.
    s.frameSize = "Original";
    s.videoBitrate = "1000k -f null";
    s.sampleRate = "48000; rm -rf ~";
    const QStringList typed = BuildEncoderCommand("/opt/t/ffmpeg", s, "/tmp/a b/clip", "/out/x y.avi");
    // Same length as the default list: each typed value stays one element, and "Original" again
    // adds no -s.
    EXPECT_EQ(typed.size(), original.size());
    EXPECT_EQ(typed[typed.indexOf("-b") + 1], "1000k -f null");
    EXPECT_EQ(typed[typed.indexOf("-ar") + 1], "48000; rm -rf ~");
    // Paths with spaces stay whole too; index 3 is the first input, after the program, "-y" and
    // "-i".
    EXPECT_EQ(typed[3], "/tmp/a b/clip.avi");
    EXPECT_EQ(typed.last(), "/out/x y.avi");
}

TEST(UniqueOutputPath, SkipsTakenNamesAndCreatesTheFolder)
{
    const QString dir = MakeTempDir("unique");
    const QString folder = dir + "/new/out";
    // The folder does not exist yet; asking for a name creates it, parents included.
    EXPECT_EQ(MakeUniqueOutputPath(folder, "clip", ".avi"), folder + "/clip.avi");
    EXPECT_TRUE(QDir(folder).exists());

    ASSERT_TRUE(WriteFile(folder + "/clip.avi", "x"));
    ASSERT_TRUE(WriteFile(folder + "/clip_001.avi", "x"));
    // A trailing slash on the folder gives the same path form; the counter has three digits padded
    // with zeros.
    EXPECT_EQ(MakeUniqueOutputPath(folder + "/", "clip", ".avi"), folder + "/clip_002.avi");

    // A dangling link is taken too: the encoder would write wherever it points.
    ASSERT_TRUE(QFile::link(dir + "/nowhere", folder + "/clip_002.avi"));
    // clip_002 is now a link to a path that does not exist, yet it still counts as taken.
    EXPECT_EQ(MakeUniqueOutputPath(folder, "clip", ".avi"), folder + "/clip_003.avi");
    // Another extension is another name.
    EXPECT_EQ(MakeUniqueOutputPath(folder, "clip", ".mp4"), folder + "/clip.mp4");
    QDir(dir).removeRecursively();
}

TEST(UniqueOutputPath, NeverChoosesAnExistingFileWhenAThousandNamesAreTaken)
{
    const QString dir = MakeTempDir("unique1000");
    ASSERT_TRUE(WriteFile(dir + "/clip.avi", "keep"));
    for (int i = 1; i < 1000; ++i)
        ASSERT_TRUE(WriteFile(dir + QStringLiteral("/clip_%1.avi").arg(i, 3, 10, QLatin1Char('0')), "keep"));
    // With the plain name and all 999 three-digit names taken, the counter goes on to 1000 instead
    // of reusing a name.
    EXPECT_EQ(MakeUniqueOutputPath(dir, "clip", ".avi"), dir + "/clip_1000.avi");
    QDir(dir).removeRecursively();
}

// Builds 256 bytes laid out like the start of an AVI file with one video stream: the stream type
// at 108, the stream header's codec code at 112 and the format header's code at 188; all other
// bytes are zero.
QByteArray AviHead()
{
    QByteArray head(256, '\0');
    auto put = [&](int at, const char* four) { std::memcpy(head.data() + at, four, 4); };
    put(0, "RIFF");
    put(8, "AVI ");
    put(100, "strh");
    put(108, "vids");
    put(112, "DIV3");
    put(164, "strf");
    put(188, "DIV3");
    return head;
}

TEST(Mp43Patch, WritesOnlyWhereTheStreamHeadersAre)
{
    const QString dir = MakeTempDir("mp43");
    const QString good = dir + "/good.avi";
    ASSERT_TRUE(WriteFile(good, AviHead()));
    // Returns true when the layout matched and the file was patched.
    EXPECT_TRUE(PatchMp43(good));
    const QByteArray patched = ReadFile(good);
    EXPECT_EQ(patched.mid(112, 4), "MP43");
    EXPECT_EQ(patched.mid(188, 4), "MP43");
    QByteArray expected = AviHead();
    expected.replace(112, 4, "MP43").replace(188, 4, "MP43");
    // Nothing but those eight bytes may change.
    EXPECT_EQ(patched, expected);

    // Another layout, another kind of file or a short file: left exactly as it is.
    QByteArray shifted = AviHead();
    // Four bytes in front push every header out of its expected place.
    shifted.prepend("JUNK");
    QByteArray audioFirst = AviHead();
    audioFirst.replace(108, 4, "auds");
    // A shifted layout, an audio first stream, a file cut off before the format header at 188, and
    // a WAVE file.
    const QByteArray others[] = {shifted, audioFirst, AviHead().left(150), QByteArray("RIFF\0\0\0\0WAVEfmt ", 16)};
    for (const QByteArray& bytes : others) {
        const QString path = dir + "/other.avi";
        ASSERT_TRUE(WriteFile(path, bytes));
        EXPECT_FALSE(PatchMp43(path));
        EXPECT_EQ(ReadFile(path), bytes);
    }
    // A missing file gives false and must not be created.
    EXPECT_FALSE(PatchMp43(dir + "/missing.avi"));
    EXPECT_FALSE(QFile::exists(dir + "/missing.avi"));
    QDir(dir).removeRecursively();
}

TEST(ProgressDisplay, BarAndPercentage)
{
    // 10 seconds of a 20000 ms duration is half: 84 of the 168 bar pixels and 50 percent.
    EXPECT_EQ(CConvertProgressDlg::BarPixels(10, 20000), 84);
    EXPECT_EQ(CConvertProgressDlg::Percent(10, 20000), 50);
    EXPECT_EQ(CConvertProgressDlg::BarPixels(20, 20000), 168);
    EXPECT_EQ(CConvertProgressDlg::Percent(20 + 100, 20000), 100);  // capped
    // 1 second of 3500 ms is 28.57 percent, shown as 28.
    EXPECT_EQ(CConvertProgressDlg::Percent(1, 3500), 28);            // truncated
    EXPECT_EQ(CConvertProgressDlg::BarPixels(0, 20000), 0);
    EXPECT_EQ(CConvertProgressDlg::BarPixels(5, 0), 0);
    EXPECT_EQ(CConvertProgressDlg::Percent(5, 0), 0);
    // A huge number of seconds against a 1 ms duration still gives the full bar rather than
    // wrapping.
    EXPECT_EQ(CConvertProgressDlg::BarPixels(2000000, 1), 168);  // no overflow
}

}  // namespace
