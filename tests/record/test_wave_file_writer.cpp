/*
 * Checks the WAV writer by writing through CWaveFileWriter's Open, Write and Close and then
 * reading the file back byte for byte. WriteSplit is the common path: it opens with a 2-channel,
 * 24000 Hz, 16-bit PCM format, feeds the data in cycled chunk sizes, closes and returns the bytes,
 * so tests can compare files made from different splits. The header is 56 bytes: RIFF and WAVE
 * (12), 'fmt ' (8 + 16), 'fact' (8 + 4) and the 'data' chunk header (8). The size fields hold
 * their final values only after Close, and the fact value reads all ones while writing. Each test
 * gets its own temporary folder from the fixture, removed in TearDown.
 */
#include "record/WaveFileWriter.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace platform;
using tessaly::test::MakeTempDir;
using tessaly::test::ReadFile;

namespace {

WaveFormatEx CaptureFormat()
{
    WaveFormatEx f = MakePcmFormat(2, 24000, 16);
    return f;
}

// Reads a little-endian 32-bit value starting at byte at; for example the bytes 48, 0, 0, 0 give
// 48. Each byte goes through uint8_t first, so a negative char does not sign-extend into the upper
// bits.
std::uint32_t Le32(const QByteArray& b, int at)
{
    auto u = [&](int i) { return static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + i])); };
    return u(0) | u(1) << 8 | u(2) << 16 | u(3) << 24;
}

// Since 7 is odd, i * 7 runs through all 256 byte values over any 256 consecutive i. The i / 251
// term shifts the sequence every 251 bytes, so it does not repeat every 256 and a chunk written at
// the wrong offset shows up. For i = 251 the value is (1757 + 1) & 0xFF = 222.
std::vector<std::uint8_t> Pattern(std::size_t n)
{
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<std::uint8_t>((i * 7 + i / 251) & 0xFF);
    return v;
}

// Writes `data` split at the given chunk sizes (cycled) and returns the file's bytes.
QByteArray WriteSplit(const QString& path, const std::vector<std::uint8_t>& data, const std::vector<std::size_t>& sizes)
{
    CWaveFileWriter w;
    const WaveFormatEx f = CaptureFormat();
    // Failures are recorded with EXPECT, so the helper goes on and still returns whatever reached
    // the disk.
    EXPECT_EQ(w.Open(path.toLocal8Bit().constData(), &f, CWaveFileWriter::kModeWrite), S_OK);
    std::size_t at = 0;
    for (std::size_t i = 0; at < data.size(); ++i) {
        // An empty size list writes everything at once. Otherwise the i-th write takes the cycled
        // size, trimmed to what is left, so {12000} over 96000 bytes gives eight writes of 12000.
        // A zero size writes nothing, and the loop moves on to the next size.
        std::size_t n = sizes.empty() ? data.size() : std::min(sizes[i % sizes.size()], data.size() - at);
        // Set to a marker, so the check below proves Write stores the count, including 0 for a
        // zero-length write.
        std::uint32_t written = 12345;
        EXPECT_EQ(w.Write(static_cast<std::uint32_t>(n), data.data() + at, &written), S_OK);
        EXPECT_EQ(written, n);
        at += n;
    }
    EXPECT_EQ(w.Close(), S_OK);
    return ReadFile(path);
}

class WaveFileWriterTest : public ::testing::Test {
protected:
    void SetUp() override { m_dir = MakeTempDir("wave"); }
    void TearDown() override { QDir(m_dir).removeRecursively(); }
    QString Path(const char* name) const { return m_dir + QLatin1Char('/') + QLatin1String(name); }
    QString m_dir;
};

}  // namespace

TEST_F(WaveFileWriterTest, EmptyFileIsTheExactHeader)
{
    // With no data the file is the header alone: RIFF size 48 (56 minus the 8 bytes of 'RIFF' and
    // its size field), and fact and data values 0.
    const QByteArray file = WriteSplit(Path("empty.wav"), {}, {});
    const unsigned char expected[56] = {
        'R', 'I', 'F', 'F', 48, 0, 0, 0, 'W', 'A', 'V', 'E',
        'f', 'm', 't', ' ', 16, 0, 0, 0,
        1, 0, 2, 0, 0xC0, 0x5D, 0, 0, 0x00, 0x77, 0x01, 0, 4, 0, 16, 0,
        'f', 'a', 'c', 't', 4, 0, 0, 0, 0, 0, 0, 0,
        'd', 'a', 't', 'a', 0, 0, 0, 0};
    ASSERT_EQ(file.size(), 56);
    EXPECT_EQ(std::memcmp(file.constData(), expected, 56), 0);
}

TEST_F(WaveFileWriterTest, FactIsAllOnesWhileWritingAndSizesAreFixedOnClose)
{
    const QString path = Path("open.wav");
    const WaveFormatEx f = CaptureFormat();
    CWaveFileWriter w;
    ASSERT_EQ(w.Open(path.toLocal8Bit().constData(), &f, CWaveFileWriter::kModeWrite), S_OK);
    const auto data = Pattern(20000);  // more than one I/O buffer, so the header reached the disk
    std::uint32_t written = 0;
    ASSERT_EQ(w.Write(static_cast<std::uint32_t>(data.size()), data.data(), &written), S_OK);
    // Read while the writer is still open: offset 44 (12 + 24 + 8) is the fact value, 4 is the
    // RIFF size and 52 is the data size.
    const QByteArray during = ReadFile(path);
    ASSERT_GE(during.size(), 56);
    EXPECT_EQ(Le32(during, 44), 0xFFFFFFFFu);
    EXPECT_EQ(Le32(during, 4), 0u);
    EXPECT_EQ(Le32(during, 52), 0u);
    ASSERT_EQ(w.Close(), S_OK);
    // After Close the file is 20000 + 56 = 20056 bytes, the RIFF size is 20056 - 8 = 20048, the
    // data size is 20000 and the fact value is back to 0.
    const QByteArray after = ReadFile(path);
    EXPECT_EQ(after.size(), 20056);
    EXPECT_EQ(Le32(after, 44), 0u);
    EXPECT_EQ(Le32(after, 4), 20048u);
    EXPECT_EQ(Le32(after, 52), 20000u);
}

TEST_F(WaveFileWriterTest, OneSecondOfCaptureSoundAndAnySplitGiveTheSameFile)
{
    // 96000 bytes are one second of the capture format: 24000 frames of 2 channels times 2 bytes.
    const auto data = Pattern(96000);
    const QByteArray whole = WriteSplit(Path("whole.wav"), data, {});
    ASSERT_EQ(whole.size(), 96056);
    EXPECT_EQ(Le32(whole, 4), 96048u);
    EXPECT_EQ(Le32(whole, 52), 96000u);
    EXPECT_EQ(Le32(whole, 44), 0u);
    // The samples follow the header unchanged, starting at byte 56.
    EXPECT_EQ(std::memcmp(whole.constData() + 56, data.data(), data.size()), 0);

    // Sizes around the I/O buffer's length, single bytes, and odd mixes.
    const std::vector<std::vector<std::size_t>> splits = {
        {1}, {8191, 1, 8192, 8193}, {12000}, {7, 65536, 3}, {8136}, {0, 5000, 0, 1}};  // zero-length writes change nothing
    // Each split must give a file byte-identical to the single write. The sizes include 8136,
    // which with the 56 header bytes makes 8192, and 65536, larger than the whole remainder of
    // some writes. The same path is reused for every split.
    for (const auto& sizes : splits) {
        const QByteArray split = WriteSplit(Path("split.wav"), data, sizes);
        EXPECT_TRUE(split == whole) << "split starting with " << sizes[0] << " differs";
    }
}

TEST_F(WaveFileWriterTest, FfprobeReadsTheCaptureFormat)
{
    // Without ffprobe the test skips, or fails under CI through TESSALY_SKIP_OR_FAIL.
    const QString ffprobe = QStandardPaths::findExecutable(QStringLiteral("ffprobe"));
    if (ffprobe.isEmpty())
        TESSALY_SKIP_OR_FAIL("ffprobe is not installed");
    const QString path = Path("probe.wav");
    // Written in 4000-byte pieces; at 96000 bytes per second ffprobe must report a duration of
    // exactly 1.000000.
    WriteSplit(path, Pattern(96000), {4000});
    QProcess p;
    p.start(ffprobe, {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                      QStringLiteral("stream=codec_name,channels,sample_rate,duration"), QStringLiteral("-of"),
                      QStringLiteral("default=nw=1"), path});
    // Waits up to 20 seconds, so a hanging ffprobe fails the test instead of blocking the run.
    ASSERT_TRUE(p.waitForFinished(20000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("codec_name=pcm_s16le"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("channels=2"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("sample_rate=24000"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("duration=1.000000"))) << out.toStdString();
}

TEST_F(WaveFileWriterTest, FormatWithExtraBytesIsWrittenWholeAndPadded)
{
    WaveFormatEx f = CaptureFormat();
    f.wFormatTag = 2;  // not PCM: the whole description and its extra bytes go into 'fmt '
    // cbSize 3 makes Open take three extra bytes, passed as its fourth argument.
    f.cbSize = 3;
    const std::uint8_t extra[3] = {0xAA, 0xBB, 0xCC};
    const QString path = Path("adpcm.wav");
    {
        CWaveFileWriter w;
        ASSERT_EQ(w.Open(path.toLocal8Bit().constData(), &f, CWaveFileWriter::kModeWrite, extra), S_OK);
        const std::uint8_t odd[3] = {1, 2, 3};
        std::uint32_t written = 0;
        ASSERT_EQ(w.Write(3, odd, &written), S_OK);
    }  // the destructor closes
    const QByteArray b = ReadFile(path);
    // 12 for RIFF, 8 + 22 for 'fmt ' (21 bytes padded to an even 22), 12 for fact, and 8 + 4 for
    // data (3 samples padded to 4): 66 bytes.
    ASSERT_EQ(b.size(), 12 + 8 + 22 + 12 + 8 + 4);
    EXPECT_EQ(Le32(b, 16), 21u);                       // 18 + 3
    // The 'fmt ' body starts at 20, so the extra bytes follow the 18 description bytes at offset
    // 38.
    EXPECT_EQ(b.mid(38, 3), QByteArray("\xAA\xBB\xCC", 3));
    EXPECT_EQ(b[41], '\0');                            // pad byte of the odd 'fmt ' chunk
    // The pad byte moves every later chunk: fact at 42 with its value at 50, data at 54 with its
    // size at 58, and the samples at 62 to 64.
    EXPECT_EQ(b.mid(42, 4), QByteArray("fact"));
    EXPECT_EQ(Le32(b, 50), 0u);
    EXPECT_EQ(b.mid(54, 4), QByteArray("data"));
    EXPECT_EQ(Le32(b, 58), 3u);
    EXPECT_EQ(b[65], '\0');                            // pad byte of the odd 'data' chunk
    // The RIFF size counts the pad bytes: 66 - 8 = 58.
    EXPECT_EQ(Le32(b, 4), static_cast<std::uint32_t>(b.size() - 8));
}

TEST_F(WaveFileWriterTest, ErrorCodesAndUncreatableFiles)
{
    const WaveFormatEx f = CaptureFormat();
    const std::uint8_t byte = 1;
    std::uint32_t written = 7;
    {
        CWaveFileWriter w;
        EXPECT_EQ(w.Write(1, &byte, &written), CO_E_NOTINITIALIZED);
        EXPECT_EQ(w.Close(), CO_E_NOTINITIALIZED);
    }
    {
        // A folder that does not exist: Open still says 0, but no data is taken and no file appears.
        const QString path = Path("missing/dir/x.wav");
        CWaveFileWriter w;
        EXPECT_EQ(w.Open(path.toLocal8Bit().constData(), &f, CWaveFileWriter::kModeWrite), S_OK);
        // The failed create leaves the writer unopened, so later calls fail just as on a writer
        // that was never opened.
        EXPECT_EQ(w.Write(1, &byte, &written), CO_E_NOTINITIALIZED);
        EXPECT_EQ(w.Close(), CO_E_NOTINITIALIZED);
        EXPECT_FALSE(QFile::exists(path));
    }
    {
        const QString path = Path("nulls.wav");
        CWaveFileWriter w;
        ASSERT_EQ(w.Open(path.toLocal8Bit().constData(), &f, CWaveFileWriter::kModeWrite), S_OK);
        // A null buffer or a null count is rejected without writing, and the writer stays open, so
        // Close still succeeds.
        EXPECT_EQ(w.Write(1, nullptr, &written), E_INVALIDARG);
        EXPECT_EQ(w.Write(1, &byte, nullptr), E_INVALIDARG);
        EXPECT_EQ(w.Close(), S_OK);
        EXPECT_EQ(ReadFile(path).size(), 56);  // nothing was written
    }
}

TEST_F(WaveFileWriterTest, FullDiskStopsCopyingAndReportsHowFarItGot)
{
    // /dev/full opens normally but fails writes for lack of space. Write is still expected to
    // return S_OK while reporting in written fewer bytes than asked.
    if (!QFile::exists(QStringLiteral("/dev/full")))
        GTEST_SKIP() << "/dev/full is not there";
    const WaveFormatEx f = CaptureFormat();
    CWaveFileWriter w;
    ASSERT_EQ(w.Open("/dev/full", &f, CWaveFileWriter::kModeWrite), S_OK);
    const auto data = Pattern(100000);
    std::uint32_t written = 0;
    EXPECT_EQ(w.Write(static_cast<std::uint32_t>(data.size()), data.data(), &written), S_OK);
    EXPECT_LT(written, data.size());
    EXPECT_EQ(w.Close(), S_OK);
}
