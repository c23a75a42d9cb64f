/*
 * Tests the sound recorder's global capture state against FakeBackend, a capture device that the
 * test thread feeds with a known byte pattern. StartSoundCapture picks a device, sizes a ring
 * buffer of 16 notification slices and opens a WAV file. The capture thread, or RunCapture and
 * DrainCaptureBuffer called step by step, copies whole slices from the ring into the file, and
 * StopSoundCapture ends the thread, finishes the file and releases everything. Each test reads the
 * file back, checks its header and compares every data byte with the pattern at its position, so
 * lost, repeated or reordered bytes show up. Failed starts and a stop that receives re-entrant
 * calls are covered too.
 */
#include "platform/PulseAudio.h"
#include "record/SoundCapture.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

using namespace platform;
using tessaly::test::MakeTempDir;
using tessaly::test::ReadFile;

namespace {

std::uint8_t PatternByte(std::size_t i)
{
    // Each byte depends on its position: i*13 steps through all 256 values, and the i/257 term
    // shifts the sequence every 257 bytes, so data moved by a multiple of 256 still mismatches.
    // For example, byte 1 is 13 and byte 257 is (3341 + 1) & 255 = 14.
    return static_cast<std::uint8_t>((i * 13 + i / 257) & 0xFF);
}

std::uint32_t Le32(const QByteArray& b, int at)
{
    // Each byte goes through uint8_t first, so values of 0x80 and up do not sign-extend into the
    // higher bits.
    auto u = [&](int i) { return static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + i])); };
    return u(0) | u(1) << 8 | u(2) << 16 | u(3) << 24;
}

std::uint16_t Le16(const QByteArray& b, int at)
{
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8);
}

// A capture backend whose single device delivers whatever the test feeds it: a counting
// pattern, so every byte's place in the file can be checked.
class FakeBackend : public ICaptureBackend {
public:
    struct Device {
        std::string id;
        std::string description;
    };
    // Order matters: the first device, fake.monitor, is the one the capture picks in these tests.
    std::vector<Device> devices{{"fake.monitor", "Monitor of Fake Output"}, {"fake.mic", "Fake Microphone"}};
    bool failEnumerate = false;
    bool failOpen = false;
    int stopDelayMs = 0;
    std::vector<std::string> opened;

    HRESULT Enumerate(const std::function<bool(const char*, const char*)>& found) override
    {
        if (failEnumerate)
            return E_FAIL;
        // An entry with no identifier is offered first; if the callback answers false, enumeration
        // ends there.
        if (!found(nullptr, "Default capture device"))
            return S_OK;
        for (const auto& d : devices)
            if (!found(d.id.c_str(), d.description.c_str()))
                break;
        return S_OK;
    }

    HRESULT Open(const std::string& id, std::unique_ptr<ICaptureStream>* stream) override
    {
        if (failOpen)
            return E_FAIL;
        opened.push_back(id);
        // Each stream points back to this backend, so the backend must outlive every stream it
        // opened.
        stream->reset(new Stream(this));
        return S_OK;
    }

    // Delivers the next `count` pattern bytes in pieces of `piece`; false when nothing listens.
    bool Feed(std::size_t count, std::size_t piece = 1000)
    {
        // The lock keeps StopStream from clearing the sink while a piece is being delivered.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_sink)
            return false;
        std::vector<std::uint8_t> bytes(piece);
        while (count > 0) {
            // Example: Feed(48100, 777) delivers 61 pieces of 777 and a last one of 703.
            const std::size_t n = std::min(count, piece);
            for (std::size_t i = 0; i < n; ++i)
                bytes[i] = PatternByte(m_fed + i);
            m_sink->Deliver(bytes.data(), n);
            // m_fed carries over between calls, so each feed continues the pattern rather than
            // starting it again.
            m_fed += n;
            count -= n;
        }
        return true;
    }

    bool WaitForListener(int ms = 3000)
    {
        // Polls every 2 ms until StartStream has registered a sink, so feeding waits for the
        // capture to listen; false after `ms` milliseconds.
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_sink)
                    return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    // Set by StopStream only when it finds a sink still registered, that is, when a running stream
    // was actually stopped.
    bool stopFinished = false;

private:
    class Stream : public ICaptureStream {
    public:
        explicit Stream(FakeBackend* owner) : m_owner(owner) {}
        HRESULT CheckFormat(const WaveFormatEx& wanted, WaveFormatEx* actual) override
        {
            *actual = wanted;
            return S_OK;
        }
        HRESULT StartStream(const WaveFormatEx&, ICaptureSink* sink) override
        {
            std::lock_guard<std::mutex> lock(m_owner->m_mutex);
            m_owner->m_sink = sink;
            return S_OK;
        }
        void StopStream() override
        {
            // The delay comes before the lock, so Feed and WaitForListener are not held up during
            // a slow stop.
            std::this_thread::sleep_for(std::chrono::milliseconds(m_owner->stopDelayMs));
            std::lock_guard<std::mutex> lock(m_owner->m_mutex);
            if (m_owner->m_sink)
                m_owner->stopFinished = true;
            m_owner->m_sink = nullptr;
        }

    private:
        FakeBackend* m_owner;
    };

    std::mutex m_mutex;
    ICaptureSink* m_sink = nullptr;
    std::size_t m_fed = 0;
};

class SoundCaptureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = MakeTempDir("sound");
        // The fake replaces the current backend for the whole test; the previous one is put back
        // in TearDown.
        m_previous = SetCaptureBackend(&m_fake);
    }
    void TearDown() override
    {
        // Capture stops before the backend is swapped back, so any stream opened from m_fake is
        // stopped while the fixture, and m_fake with it, still exists.
        StopSoundCapture();
        SetCaptureBackend(m_previous);
        QDir(m_dir).removeRecursively();
    }
    std::string Path(const char* name) const { return (m_dir + QLatin1Char('/') + QLatin1String(name)).toStdString(); }

    static void ExpectNothingHeld()
    {
        // After a stop or a failed start, every handle must be released and the device count reset
        // to 0.
        const SoundCaptureState& s = CaptureState();
        EXPECT_FALSE(s.thread);
        EXPECT_FALSE(s.dataReady);
        EXPECT_FALSE(s.stop);
        EXPECT_FALSE(s.captureObject);
        EXPECT_FALSE(s.captureBuffer);
        EXPECT_FALSE(s.notify);
        EXPECT_FALSE(s.waveWriter);
        EXPECT_EQ(s.deviceCount, 0);
    }

    // The 'data' bytes of a finished capture file, after checking its format fields.
    static QByteArray DataOf(const QByteArray& file)
    {
        // A file shorter than the 56-byte header gives empty data, which the callers' size checks
        // then catch.
        if (file.size() < 56)
            return {};
        EXPECT_EQ(file.left(4), QByteArray("RIFF"));
        EXPECT_EQ(Le16(file, 20), 1);      // PCM
        EXPECT_EQ(Le16(file, 22), 2);      // channels
        EXPECT_EQ(Le32(file, 24), 24000u); // samples per second
        // 96000 bytes a second is 24000 samples * 2 channels * 2 bytes; the 4 below is the bytes
        // in one sample frame.
        EXPECT_EQ(Le32(file, 28), 96000u);
        EXPECT_EQ(Le16(file, 32), 4);
        EXPECT_EQ(Le16(file, 34), 16);
        EXPECT_EQ(Le32(file, 44), 0u);     // 'fact' closed
        // The data length field must match the bytes that actually follow the header.
        EXPECT_EQ(Le32(file, 52), static_cast<std::uint32_t>(file.size() - 56));
        return file.mid(56);
    }

    static void ExpectPattern(const QByteArray& data, std::size_t from = 0)
    {
        for (qsizetype i = 0; i < data.size(); ++i)
            if (static_cast<std::uint8_t>(data[i]) != PatternByte(from + static_cast<std::size_t>(i))) {
                // Only the first wrong byte is reported, so a shifted stream gives one failure
                // rather than thousands.
                ADD_FAILURE() << "byte " << i << " of the data is not the one captured there";
                return;
            }
    }

    QString m_dir;
    FakeBackend m_fake;
    ICaptureBackend* m_previous = nullptr;
};

}  // namespace

TEST_F(SoundCaptureTest, CaptureWritesWholeSlicesInOrder)
{
    const std::string path = Path("rec.wav");
    ASSERT_TRUE(StartSoundCapture(path.c_str()));
    const SoundCaptureState& s = CaptureState();
    EXPECT_EQ(s.deviceCount, 2);               // the default entry without identifier is skipped
    EXPECT_EQ(s.chosenDevice, "fake.monitor"); // the first device
    // 12000 is an eighth of this format's 96000 bytes a second, and the ring holds 16 slices,
    // 192000 bytes. Each notification sits on the last byte of its slice: 11999 for the first,
    // 191999 for the sixteenth.
    EXPECT_EQ(s.notifySize, 12000u);
    EXPECT_EQ(s.bufferSize, 192000u);
    EXPECT_EQ(s.positions[0].dwOffset, 11999u);
    EXPECT_EQ(s.positions[15].dwOffset, 191999u);
    ASSERT_TRUE(s.waveWriter && s.waveWriter->IsOpen());

    // The thread must be listening before any Feed, which returns false while there is no sink.
    ASSERT_TRUE(StartCaptureThread());
    ASSERT_TRUE(m_fake.WaitForListener());
    // 2.5 buffers' worth in small pieces with pauses, so the thread drains while it runs.
    for (int i = 0; i < 10; ++i) {
        // Ten feeds of 48100 deliver 481000 bytes; the pauses let the thread copy slices out
        // before the 192000-byte ring wraps over them.
        ASSERT_TRUE(m_fake.Feed(48100, 777));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(StopSoundCapture());
    ExpectNothingHeld();

    // 481000 bytes hold 40 whole slices of 12000, that is 480000; the 1000 bytes of the unfinished
    // forty-first are dropped.
    const QByteArray data = DataOf(ReadFile(QString::fromStdString(path)));
    EXPECT_EQ(data.size(), 480000);  // 481000 delivered: the last part of a slice is not copied
    ExpectPattern(data);
}

TEST_F(SoundCaptureTest, DrainReadsAcrossTheEndOfTheRingInTwoPieces)
{
    const std::string path = Path("wrap.wav");
    ASSERT_TRUE(StartSoundCapture(path.c_str()));
    RunCapture(true);  // as the capture thread would, but driven step by step here
    const SoundCaptureState& s = CaptureState();
    ASSERT_TRUE(s.captureBuffer);

    // 180000 bytes are 15 whole slices, so the drain copies them all and leaves the read offset at
    // the start of slice 16.
    ASSERT_TRUE(m_fake.Feed(180000));
    EXPECT_EQ(DrainCaptureBuffer(), 0);
    EXPECT_EQ(s.nextReadOffset, 180000u);

    // 24000 more bytes run past the end of the ring: 12000 fill slice 16 and 12000 wrap to the
    // start, so the position reported as read is 12000.
    ASSERT_TRUE(m_fake.Feed(24000));
    std::uint32_t capture = 0, read = 0;
    ASSERT_EQ(s.captureBuffer->GetCurrentPosition(&capture, &read), S_OK);
    EXPECT_EQ(read, 12000u);
    void *first = nullptr, *second = nullptr;
    std::uint32_t firstBytes = 0, secondBytes = 0;
    // Locking 24000 bytes from offset 180000 yields two pieces, 12000 at the end of the ring and
    // 12000 from its start, so the first pointer lies 180000 bytes after the second.
    ASSERT_EQ(s.captureBuffer->Lock(180000, 24000, &first, &firstBytes, &second, &secondBytes), S_OK);
    EXPECT_EQ(firstBytes, 12000u);
    EXPECT_EQ(secondBytes, 12000u);
    EXPECT_EQ(static_cast<std::uint8_t*>(first) - static_cast<std::uint8_t*>(second), 180000);
    ASSERT_EQ(s.captureBuffer->Unlock(first, firstBytes, second, secondBytes), S_OK);

    // The drain copies both pieces and moves the read offset past the wrap to 12000.
    EXPECT_EQ(DrainCaptureBuffer(), 0);
    EXPECT_EQ(s.nextReadOffset, 12000u);
    EXPECT_EQ(DrainCaptureBuffer(), 1);  // nothing left

    ASSERT_TRUE(m_fake.Feed(5000));       // less than a slice
    EXPECT_EQ(DrainCaptureBuffer(), 1);
    RunCapture(false);                    // stops, drains, finishes the file
    EXPECT_FALSE(s.waveWriter);

    const QByteArray data = DataOf(ReadFile(QString::fromStdString(path)));
    // 204000 = 180000 + 24000: the 5000-byte partial slice is not written, even by the final
    // drain.
    EXPECT_EQ(data.size(), 204000);
    ExpectPattern(data);
}

TEST_F(SoundCaptureTest, UndrainedRingLosesTheOldestSound)
{
    ASSERT_TRUE(StartSoundCapture(Path("over.wav").c_str()));
    RunCapture(true);
    const SoundCaptureState& s = CaptureState();
    ASSERT_TRUE(m_fake.Feed(192000 + 24000));  // a whole ring and two slices more
    EXPECT_EQ(DrainCaptureBuffer(), 0);
    // After wrapping, the write position ends at 24000, so the drain copies only slices 1 and 2.
    // These now hold bytes 192000 to 215999, and the 192000 bytes before them are lost.
    EXPECT_EQ(s.nextReadOffset, 24000u);
    RunCapture(false);
    const QByteArray data = DataOf(ReadFile(QString::fromStdString(Path("over.wav"))));
    ASSERT_EQ(data.size(), 24000);
    ExpectPattern(data, 192000);  // the newest bytes overwrote the first two slices
}

TEST_F(SoundCaptureTest, NotifySizeFollowsTheFormat)
{
    ASSERT_TRUE(StartSoundCapture(Path("fmt.wav").c_str()));
    struct Case {
        std::uint32_t rate;
        std::uint16_t channels, bits;
        std::uint32_t notify;
    };
    // The expected sizes are an eighth of the bytes a second, rounded down, but not below 1024.
    // For example, 22050 mono 16-bit is 44100 bytes a second, giving 5512; 8000 mono 8-bit gives
    // 1000, which is raised to 1024.
    for (const Case& c : {Case{4000, 1, 8, 1024}, Case{22050, 1, 16, 5512}, Case{24000, 2, 16, 12000},
                          Case{8000, 1, 8, 1024}, Case{11025, 2, 16, 5512}}) {
        WaveFormatEx f = MakePcmFormat(c.channels, c.rate, c.bits);
        // Each call rebuilds the ring for the new format, with the read offset back at 0.
        MakeCaptureBuffer(f);
        const SoundCaptureState& s = CaptureState();
        EXPECT_EQ(s.notifySize, c.notify) << f.nAvgBytesPerSec << " bytes per second";
        EXPECT_EQ(s.bufferSize, 16 * c.notify);
        ASSERT_TRUE(s.captureBuffer);
        EXPECT_EQ(s.captureBuffer->Size(), 16 * c.notify);
        EXPECT_EQ(s.positions[15].dwOffset, 16 * c.notify - 1);
        EXPECT_EQ(s.nextReadOffset, 0u);
    }
}

TEST_F(SoundCaptureTest, StartingTwiceLeavesOnlyTheSecondFileOpen)
{
    ASSERT_TRUE(StartSoundCapture(Path("one.wav").c_str()));
    ASSERT_TRUE(StartSoundCapture(Path("two.wav").c_str()));
    // The second start finishes one.wav first; 56 bytes is a header with no data.
    EXPECT_EQ(ReadFile(QString::fromStdString(Path("one.wav"))).size(), 56);  // finished and closed
    EXPECT_EQ(CaptureState().wavePath, Path("two.wav"));
    EXPECT_TRUE(CaptureState().waveWriter && CaptureState().waveWriter->IsOpen());
    ASSERT_TRUE(StopSoundCapture());
    EXPECT_EQ(ReadFile(QString::fromStdString(Path("two.wav"))).size(), 56);
    ExpectNothingHeld();
}

TEST_F(SoundCaptureTest, WithoutAUsableDeviceNothingIsKeptAndNoFileAppears)
{
    struct Case {
        const char* what;
        std::function<void(FakeBackend&)> arrange;
    };
    // Each case breaks a different step of the start: no device beyond the unnamed entry, an
    // enumeration error, or a device that cannot be opened.
    const std::vector<Case> cases = {
        {"no device", [](FakeBackend& f) { f.devices.clear(); }},
        {"enumeration fails", [](FakeBackend& f) { f.failEnumerate = true; }},
        {"capture object cannot be created", [](FakeBackend& f) { f.failOpen = true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh fake for each case, so one case's settings cannot leak into the next.
        FakeBackend fake;
        c.arrange(fake);
        SetCaptureBackend(&fake);
        const std::string path = Path("none.wav");
        EXPECT_FALSE(StartSoundCapture(path.c_str()));
        EXPECT_FALSE(QFile::exists(QString::fromStdString(path)));
        ExpectNothingHeld();
        // The recorder goes on: the thread has nothing to do, and stopping releases nothing more.
        EXPECT_TRUE(StartCaptureThread());
        EXPECT_FALSE(CaptureState().thread);
        EXPECT_TRUE(StopSoundCapture());
        ExpectNothingHeld();
        EXPECT_FALSE(QFile::exists(QString::fromStdString(path)));
        // m_fake is put back before the local fake goes out of scope, so the capture state never
        // refers to a destroyed backend.
        SetCaptureBackend(&m_fake);
    }
    EXPECT_FALSE(StartSoundCapture(nullptr));
    EXPECT_FALSE(StartSoundCapture(""));
    EXPECT_TRUE(StopSoundCapture());  // with nothing started at all
    ExpectNothingHeld();
}

TEST_F(SoundCaptureTest, StopKeepsEventsFlowingAndReleasesOnlyAfterTheThreadEnded)
{
    m_fake.stopDelayMs = 300;  // a slow device stop: the join must wait for it
    const std::string path = Path("slow.wav");
    ASSERT_TRUE(StartSoundCapture(path.c_str()));
    ASSERT_TRUE(StartCaptureThread());
    ASSERT_TRUE(m_fake.WaitForListener());
    // 24000 bytes, two whole slices, must reach the file despite the slow stop.
    ASSERT_TRUE(m_fake.Feed(24000));

    // The stop runs inside an event loop, as it does from a button of the main window.
    QEventLoop loop;
    bool stopped = false;
    bool deviceStoppedFirst = false;
    bool timerRan = false;
    bool nestedStop = false;
    // nestedStart begins true, the opposite of the expected value, so a timer that never ran also
    // fails the check.
    bool nestedStart = true;
    // At 0 ms the stop begins and waits out the 300 ms device stop while events are still
    // dispatched, which lets the 50 ms timer run inside it.
    QTimer::singleShot(0, [&] {
        stopped = StopSoundCapture();
        // Read as soon as the stop returns: true only if the device's StopStream ran with its sink
        // still set before StopSoundCapture came back.
        deviceStoppedFirst = m_fake.stopFinished;
    });
    QTimer::singleShot(50, [&] {
        timerRan = true;
        // Events dispatched during the join may call in again, and the loop may be told to
        // quit: neither may release the state under the running capture thread.
        nestedStop = StopSoundCapture();
        // A start while the stop is pending must fail and must not create other.wav.
        nestedStart = StartSoundCapture(Path("other.wav").c_str());
        loop.quit();
    });
    // A 10-second fallback ends the loop if the 50 ms timer never quits it.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();

    EXPECT_TRUE(stopped);
    EXPECT_TRUE(timerRan);
    EXPECT_TRUE(nestedStop);
    EXPECT_FALSE(nestedStart);
    EXPECT_TRUE(deviceStoppedFirst);
    ExpectNothingHeld();
    // The file holds exactly the two slices fed before the stop.
    EXPECT_EQ(DataOf(ReadFile(QString::fromStdString(path))).size(), 24000);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(Path("other.wav"))));
}
