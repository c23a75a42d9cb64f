// Sound capture against a real PulseAudio server (scripts/pulse start gives one with a null
// sink whose monitor is the default source).
#include "platform/PulseAudio.h"
#include "record/SoundCapture.h"
#include "record/WaveFileWriter.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>
#include <cstdlib>
#include <iostream>
#include <numbers>
#include <optional>
#include <thread>
#include <vector>

using namespace platform;
using tessaly::test::MakeTempDir;
using tessaly::test::ReadFile;

namespace {

// The tone that WriteTone renders and that the first test must find again in the capture, within
// 12 percent.
constexpr double kToneHz = 1000.0;

// Counts every entry of a directory except "." and "..", with system entries included; on
// /proc/self/fd and /proc/self/task this is the number of open descriptors and of threads in the
// test process.
int CountEntries(const char* dir)
{
    return static_cast<int>(QDir(QString::fromLatin1(dir)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size());
}

// Runs the Qt event loop in slices of about 10 ms until ms milliseconds have passed, so queued
// events still reach their receivers while the test waits; a zero or negative ms returns at once.
void PumpFor(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// A stereo 16-bit sine file for paplay.
bool WriteTone(const std::string& path, double hz, int seconds)
{
    WaveFormatEx f = MakePcmFormat(2, 48000, 16);
    CWaveFileWriter w;
    if (w.Open(path.c_str(), &f, CWaveFileWriter::kModeWrite) != S_OK)
        return false;
    // 192000 bytes make one second at 48000 frames of 2 channels by 2 bytes, so 13 seconds give
    // 2496000 bytes and bytes.size()/4 frames.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(seconds) * 192000);
    for (std::size_t i = 0; i < bytes.size() / 4; ++i) {
        // Frame i lies at i/48000 seconds; an amplitude of 16000 keeps every sample inside the
        // int16 range.
        const auto v = static_cast<std::int16_t>(16000 * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / 48000));
        for (int c = 0; c < 2; ++c) {
            // The same sample goes to both channels, low byte first, as 16-bit PCM WAVE data is
            // little-endian.
            bytes[i * 4 + c * 2] = static_cast<std::uint8_t>(v & 0xFF);
            bytes[i * 4 + c * 2 + 1] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
        }
    }
    std::uint32_t written = 0;
    // True only if Write took every byte and Close succeeded; when Write fails, Close is not
    // reached.
    return w.Write(static_cast<std::uint32_t>(bytes.size()), bytes.data(), &written) == S_OK &&
           written == bytes.size() && w.Close() == S_OK;
}

// Frequency of the left channel from its rising zero crossings (with some hysteresis).
double ToneFrequency(const QByteArray& data, int firstFrame, int frames, int rate, double* rms)
{
    int crossings = 0;
    // low starts true, so the first rise above +1000 counts; after that, a rise counts only after
    // the signal has fallen below -1000, and small noise around zero adds no crossings.
    bool low = true;
    double sum = 0;
    int firstCross = -1, lastCross = -1;
    for (int i = firstFrame; i < firstFrame + frames; ++i) {
        // Reads the left sample of frame i: stereo 16-bit frames are 4 bytes, and the left channel
        // holds the first two, little-endian.
        const auto v = static_cast<std::int16_t>(static_cast<std::uint8_t>(data[i * 4]) |
                                                 static_cast<std::uint8_t>(data[i * 4 + 1]) << 8);
        sum += static_cast<double>(v) * v;
        if (low && v > 1000) {
            low = false;
            // The first rising crossing only marks where counting starts; each later one closes
            // one full period.
            if (firstCross < 0)
                firstCross = i;
            else
                ++crossings;
            lastCross = i;
        } else if (!low && v < -1000) {
            low = true;
        }
    }
    *rms = std::sqrt(sum / frames);
    if (crossings == 0)
        return 0;
    // Periods times rate over the frames they span. At 24000 Hz a 1000 Hz tone rises every 24
    // frames, so in 2400 frames crossings at 0 and 2376 give 99 periods and 99 * 24000 / 2376 =
    // 1000 Hz. With fewer than two rises the result is 0.
    return crossings * static_cast<double>(rate) / (lastCross - firstCross);
}

// Waits until the default source delivers sound: a null sink that was idle starts its
// monitor late, and the capture under test must not lose its first seconds to that.
bool WaitUntilSourceDelivers(int ms)
{
    // Opens the first source that is listed; the adapter test expects that first source to be the
    // default.
    std::vector<PulseSourceInfo> sources;
    if (!QueryPulseSources(&sources) || sources.empty())
        return false;
    std::shared_ptr<CaptureDevice> device;
    if (CaptureDevice::Create(sources.front().name, &device) != S_OK)
        return false;
    // 24000 Hz stereo 16-bit is 96000 bytes a second, so the 192000-byte buffer holds two seconds.
    WaveFormatEx f = MakePcmFormat(2, 24000, 16);
    CaptureBufferDesc desc;
    desc.dwBufferBytes = 192000;
    desc.lpwfxFormat = &f;
    std::shared_ptr<CaptureBuffer> buffer;
    if (device->CreateCaptureBuffer(desc, &buffer) != S_OK || buffer->Start(true) != S_OK)
        return false;
    QElapsedTimer t;
    t.start();
    std::uint32_t capture = 0, read = 0;
    // Polls every 10 ms until the read position leaves 0, the time runs out, or the position query
    // fails. The result rests only on whether the position moved, and the device and buffer are
    // released on return.
    while (t.elapsed() < ms && buffer->GetCurrentPosition(&capture, &read) == S_OK && read == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return read != 0;
}

class PulseCaptureTest : public ::testing::Test {
protected:
    // When no server answers, the test is skipped or failed before any temporary directory is
    // made.
    void SetUp() override
    {
        std::vector<PulseSourceInfo> sources;
        if (!QueryPulseSources(&sources))
            TESSALY_SKIP_OR_FAIL("no PulseAudio server answers (PULSE_SERVER="
                         << (std::getenv("PULSE_SERVER") ? std::getenv("PULSE_SERVER") : "unset")
                         << "); scripts/pulse start runs one");
        m_dir = MakeTempDir("pulse");
    }
    void TearDown() override
    {
        // Stops any capture that an assertion left running, so the next test starts from a stopped
        // capture.
        StopSoundCapture();
        if (!m_dir.isEmpty())
            QDir(m_dir).removeRecursively();
    }
    std::string Path(const char* name) const { return (m_dir + QLatin1Char('/') + QLatin1String(name)).toStdString(); }
    QString m_dir;
};

}  // namespace

TEST_F(PulseCaptureTest, TenSecondsOfAToneBecomeAWaveFileInTheCaptureFormat)
{
    const QString paplay = QStandardPaths::findExecutable(QStringLiteral("paplay"));
    if (paplay.isEmpty())
        TESSALY_SKIP_OR_FAIL("paplay is not installed (pulseaudio-utils)");
    const std::string tone = Path("tone.wav");
    // 13 seconds of tone, so the player keeps sounding through the wait of up to five seconds and
    // then the ten-second recording.
    ASSERT_TRUE(WriteTone(tone, kToneHz, 13));
    // A playing stream keeps the null sink running, and a short latency makes it render in
    // small blocks, so the capture gets sound from its start.
    QProcess player;
    player.start(paplay, {QStringLiteral("--latency-msec=20"), QString::fromStdString(tone)});
    ASSERT_TRUE(player.waitForStarted(5000));
    ASSERT_TRUE(WaitUntilSourceDelivers(5000)) << "the default source gives no sound";

    // Ten seconds from the start of the recording to its stop, as the recorder would time it.
    const std::string path = Path("capture.wav");
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(StartSoundCapture(path.c_str()));
    ASSERT_TRUE(StartCaptureThread());
    // Takes off the time already spent starting, so about ten seconds pass from StartSoundCapture
    // to StopSoundCapture.
    PumpFor(static_cast<int>(10000 - clock.elapsed()));
    ASSERT_TRUE(StopSoundCapture());
    // The player is only killed after the capture has stopped, so the sink receives sound until
    // the very end.
    player.kill();
    player.waitForFinished(5000);

    const QByteArray file = ReadFile(QString::fromStdString(path));
    // The checks assume a 56-byte header: the data size is read at offset 52 and the sound starts
    // at 56.
    ASSERT_GE(file.size(), 56);
    EXPECT_EQ(file.mid(8, 4), QByteArray("WAVE"));
    const auto le16 = [&](int at) { return static_cast<std::uint8_t>(file[at]) | static_cast<std::uint8_t>(file[at + 1]) << 8; };
    const auto le32 = [&](int at) { return static_cast<std::uint32_t>(le16(at)) | static_cast<std::uint32_t>(le16(at + 2)) << 16; };
    // At offsets 20, 22, 24 and 34 sit the format tag, channel count, sample rate and bits per
    // sample. The capture must be PCM stereo at 24000 Hz and 16 bits, even though the tone was
    // played at 48000 Hz.
    EXPECT_EQ(le16(20), 1);
    EXPECT_EQ(le16(22), 2);
    EXPECT_EQ(le32(24), 24000u);
    EXPECT_EQ(le16(34), 16);
    const std::uint32_t dataBytes = le32(52);
    EXPECT_EQ(dataBytes, static_cast<std::uint32_t>(file.size() - 56));
    // At 96000 bytes a second, 12000 bytes are one eighth of a second. The size must be whole
    // eighths between 9.375 and 10 seconds.
    EXPECT_EQ(dataBytes % 12000, 0u);
    EXPECT_GE(dataBytes, 900000u);
    EXPECT_LE(dataBytes, 960000u);

    const QByteArray data = file.mid(56);
    const int frames = static_cast<int>(data.size() / 4);
    // Over four seconds of frames: one second is skipped at each end, and at least two seconds are
    // measured.
    ASSERT_GT(frames, 4 * 24000);
    // The pitch of each tenth of a second that holds sound, and their median: under load the
    // player can starve the null sink, whose monitor then delivers stretches of silence.
    double rms = 0;
    std::vector<double> pitches;
    // Windows of 2400 frames, a tenth of a second, skipping the first and last 24000 frames. A
    // window counts only if its level tops 3000 and it holds a full period.
    for (int at = 24000; at + 2400 <= frames - 24000; at += 2400) {
        double level = 0;
        const double hz = ToneFrequency(data, at, 2400, 24000, &level);
        rms = std::max(rms, level);
        if (level > 3000 && hz > 0)
            pitches.push_back(hz);
    }
    ASSERT_FALSE(pitches.empty()) << "the capture holds no tone";
    // nth_element puts the middle value in place without a full sort; with an even count, the
    // upper of the two middle pitches is taken.
    std::nth_element(pitches.begin(), pitches.begin() + std::ptrdiff_t(pitches.size() / 2), pitches.end());
    const double hz = pitches[pitches.size() / 2];
    std::cout << "[ figures  ] " << dataBytes << " bytes of sound in 10 s, tone found at " << hz << " Hz (played "
              << kToneHz << " Hz), level " << rms << "\n";
    // rms holds the level of the loudest window, not that of the whole capture.
    EXPECT_GT(rms, 3000) << "the capture holds no tone";
    // A wrong format or a byte-order fault would be far off.
    EXPECT_NEAR(hz, kToneHz, kToneHz * 0.12);
}

TEST_F(PulseCaptureTest, HundredStartsAndStopsLeaveNoThreadOrDescriptorBehind)
{
    const std::string path = Path("cycle.wav");
    // One round first, so that what the sound library sets up once is not counted.
    ASSERT_TRUE(StartSoundCapture(path.c_str()));
    ASSERT_TRUE(StartCaptureThread());
    ASSERT_TRUE(StopSoundCapture());
    // These baselines are taken after the warm-up round, so only growth over the hundred rounds
    // shows.
    const int fds = CountEntries("/proc/self/fd");
    const int tasks = CountEntries("/proc/self/task");

    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(StartSoundCapture(path.c_str())) << "round " << i;
        ASSERT_TRUE(StartCaptureThread());
        ASSERT_TRUE(StopSoundCapture());
    }
    EXPECT_EQ(CountEntries("/proc/self/fd"), fds);
    EXPECT_EQ(CountEntries("/proc/self/task"), tasks);
    // After the last stop, the file is still a RIFF file.
    EXPECT_EQ(ReadFile(QString::fromStdString(path)).left(4), QByteArray("RIFF"));
}

TEST_F(PulseCaptureTest, AdapterListsDefaultFirstRefusesMissingSourcesAndKeepsTheFormat)
{
    std::vector<std::pair<bool, std::string>> entries;  // (has id, id or description)
    ASSERT_EQ(CaptureEnumerate([&](const char* id, const char* description) {
                  entries.emplace_back(id != nullptr, id ? id : description);
                  return true;
              }),
              S_OK);
    std::vector<PulseSourceInfo> sources;
    ASSERT_TRUE(QueryPulseSources(&sources));
    // One entry more than there are sources: the default device, listed before them.
    ASSERT_EQ(entries.size(), sources.size() + 1);
    EXPECT_FALSE(entries[0].first);  // the default device comes first, without identifier
    for (std::size_t i = 0; i < sources.size(); ++i)
        EXPECT_EQ(entries[i + 1].second, sources[i].name);
    EXPECT_TRUE(sources[0].isDefault);

    std::shared_ptr<CaptureDevice> device;
    // An unknown source name gives a negative result and leaves device empty.
    EXPECT_LT(CaptureDevice::Create("tessaly-no-such-source", &device), 0);
    EXPECT_FALSE(device);

    ASSERT_EQ(CaptureDevice::Create(sources[0].name, &device), S_OK);
    WaveFormatEx f = MakePcmFormat(1, 22050, 16);
    CaptureBufferDesc desc;
    // 88192 bytes are about two seconds of 22050 Hz mono 16-bit sound, at 44100 bytes a second.
    desc.dwBufferBytes = 16 * 5512;
    desc.lpwfxFormat = &f;
    std::shared_ptr<CaptureBuffer> buffer;
    ASSERT_EQ(device->CreateCaptureBuffer(desc, &buffer), S_OK);
    WaveFormatEx actual;
    std::uint32_t got = 0;
    ASSERT_EQ(buffer->GetFormat(&actual, kWaveFormatExBytes, &got), S_OK);
    // GetFormat reports 18 bytes, and the format it returns must equal the requested one field for
    // field.
    EXPECT_EQ(got, 18u);
    EXPECT_EQ(actual, f);
    f.wBitsPerSample = 12;  // no such PCM layout
    EXPECT_LT(device->CreateCaptureBuffer(desc, &buffer), 0);
}

// No fixture here, since its SetUp needs a live server. PULSE_SERVER is pointed at a socket path
// inside a fresh empty directory, so no connection can succeed.
TEST(PulseCaptureNoServer, DeadServerMeansNoCaptureAndNoFile)
{
    const QString dir = MakeTempDir("deadpulse");
    const char* old = std::getenv("PULSE_SERVER");
    const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    const std::string dead = "unix:" + dir.toStdString() + "/no-such-socket";
    setenv("PULSE_SERVER", dead.c_str(), 1);

    const std::string path = dir.toStdString() + "/capture.wav";
    EXPECT_FALSE(StartSoundCapture(path.c_str()));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(path)));
    // Starting the thread and stopping still report success when nothing was started, and
    // afterwards every member of the shared state is empty or false.
    EXPECT_TRUE(StartCaptureThread());
    EXPECT_TRUE(StopSoundCapture());
    const SoundCaptureState& s = CaptureState();
    EXPECT_FALSE(s.thread || s.captureObject || s.captureBuffer || s.waveWriter || s.dataReady || s.stop);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(path)));

    // Restores PULSE_SERVER as it was, or removes it, so later tests in this process reach the
    // original server.
    if (saved)
        setenv("PULSE_SERVER", saved->c_str(), 1);
    else
        unsetenv("PULSE_SERVER");
    QDir(dir).removeRecursively();
}
