// The player's sound in real time, played into a PulseAudio null sink and heard at its monitor
// (scripts/pulse start gives such a server).
#include "flash/host/FlashControl.h"
#include "platform/PulseAudio.h"
#include "tests/flash/SwfWriter.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <mutex>
#include <numbers>
#include <thread>

using namespace tessaly::test;
using Clock = std::chrono::steady_clock;

namespace {

// Notes when the monitor first and last carried sound, dating each sample from its chunk's
// arrival.
class Listener final : public platform::ICaptureSink {
public:
    void Deliver(const std::uint8_t* bytes, std::size_t count) override
    {
        const auto now = Clock::now();
        const std::size_t frames = count / 4;
        std::lock_guard lock(m_mutex);
        m_delivered = true;
        for (std::size_t i = 0; i < frames; ++i) {
            const auto left = std::int16_t(bytes[i * 4] | bytes[i * 4 + 1] << 8);
            if (std::abs(int(left)) < 2000)
                continue;
            const auto at = now - std::chrono::microseconds(std::int64_t(frames - i) * 1000000 / 44100);
            if (!m_heard)
                m_first = at;
            m_heard = true;
            m_last = at;
            m_peak = std::max(m_peak, std::abs(int(left)));
        }
    }
    bool heard(Clock::time_point* first, Clock::time_point* last, int* peak)
    {
        std::lock_guard lock(m_mutex);
        *first = m_first;
        *last = m_last;
        *peak = m_peak;
        return m_heard;
    }

    bool delivered()
    {
        std::lock_guard lock(m_mutex);
        return m_delivered;
    }

private:
    std::mutex m_mutex;
    bool m_delivered = false;
    bool m_heard = false;
    Clock::time_point m_first, m_last;
    int m_peak = 0;
};

TEST(PulseSound, AMoviesSoundReachesTheSinkWithinItsFrameAndStopsWithThePlayer)
{
    std::vector<platform::PulseSourceInfo> sources;
    if (!platform::QueryPulseSources(&sources, 2000)) {
        if (qEnvironmentVariable("CI") == QLatin1String("true"))
            FAIL() << "no PulseAudio server answers; scripts/pulse start runs one";
        GTEST_SKIP() << "no PulseAudio server answers (scripts/pulse start runs one)";
    }
    auto monitor = std::find_if(sources.begin(), sources.end(), [](const auto& s) { return s.monitor; });
    ASSERT_NE(monitor, sources.end()) << "the server has no monitor source";

    // Ten frames per second; a loud two-second tone starts on frame 30.
    SwfWriter w(100, 100, 10);
    BitWriter sound;
    sound.u16(1);
    sound.u8(3 << 4 | 3 << 2 | 2);  // little-endian PCM, 44.1 kHz, 16 bit, mono
    sound.u32(88200);
    for (int i = 0; i < 88200; ++i)
        sound.u16(int(std::lround(20000 * std::sin(2 * std::numbers::pi * 440 * i / 44100.0))) & 0xffff);
    w.tag(14, sound.data());
    for (int f = 1; f <= 60; ++f) {
        if (f == 30) {
            BitWriter start;
            start.u16(1);
            start.u8(0);
            w.tag(15, start.data());
        }
        w.showFrame();
    }
    const QString dir = MakeTempDir("pulse-sound");
    const QString path = dir + QStringLiteral("/tone.swf");
    ASSERT_TRUE(WriteFile(path, w.finish()));

    flash::host::FlashControl control;
    control.setOwnThread(false);
    ASSERT_TRUE(control.Movie(path));
    // The player's stream wakes the sink; a capture of an idle sink gets its first data late,
    // so the listening starts now and must be running before the tone's frame.
    Listener listener;
    std::unique_ptr<platform::ICaptureStream> capture;
    ASSERT_EQ(platform::PulseCaptureBackend().Open(monitor->name, &capture), platform::S_OK);
    const platform::WaveFormatEx format = platform::MakePcmFormat(2, 44100, 16);
    ASSERT_EQ(capture->StartStream(format, &listener), platform::S_OK);
    Clock::time_point toneFrame{};
    bool listening = false;
    const auto begin = Clock::now();
    while (Clock::now() - begin < std::chrono::milliseconds(3600)) {
        if (control.framesShown() == 29)
            listening = listening || listener.delivered();
        control.Pump();
        if (toneFrame == Clock::time_point{} && control.framesShown() >= 30)
            toneFrame = Clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(listening) << "the monitor delivered nothing within three seconds";
    Clock::time_point first, last;
    int peak = 0;
    ASSERT_TRUE(listener.heard(&first, &last, &peak)) << "the sink's monitor stayed silent";
    EXPECT_GT(peak, 15000);
    const auto delay = std::chrono::duration_cast<std::chrono::milliseconds>(first - toneFrame).count();
    std::printf("sound heard %lld ms after its frame\n", static_cast<long long>(delay));
    EXPECT_LE(delay, 150);
    EXPECT_GE(delay, -20) << "heard before its frame";

    // Stopping the player stops its sound at once (the tone had a second to go).
    const auto stopped = Clock::now();
    control.StopPlay();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    listener.heard(&first, &last, &peak);
    capture->StopStream();
    const auto tail = std::chrono::duration_cast<std::chrono::milliseconds>(last - stopped).count();
    std::printf("sound went on %lld ms after StopPlay\n", static_cast<long long>(tail));
    EXPECT_LE(tail, 100);
    QDir(dir).removeRecursively();
}

TEST(PulseSound, WhileAStreamPlaysTheFramesFollowTheSound)
{
    std::vector<platform::PulseSourceInfo> sources;
    if (!platform::QueryPulseSources(&sources, 2000)) {
        if (qEnvironmentVariable("CI") == QLatin1String("true"))
            FAIL() << "no PulseAudio server answers; scripts/pulse start runs one";
        GTEST_SKIP() << "no PulseAudio server answers (scripts/pulse start runs one)";
    }
    // Ten frames per second, each frame a block of a tenth of a second of 44.1 kHz sound.
    SwfWriter w(100, 100, 10);
    BitWriter head;
    head.u8(0x0e);
    head.u8(3 << 4 | 3 << 2 | 2);
    head.u16(4410);
    w.tag(45, head.data());
    for (int f = 0; f < 100; ++f) {
        BitWriter block;
        for (int i = 0; i < 4410; ++i)
            block.u16(int(std::lround(8000 * std::sin(2 * std::numbers::pi * 220 * i / 44100.0))) & 0xffff);
        w.tag(19, block.data());
        w.showFrame();
    }
    const QString dir = MakeTempDir("pulse-stream");
    const QString path = dir + QStringLiteral("/stream.swf");
    ASSERT_TRUE(WriteFile(path, w.finish()));
    flash::host::FlashControl control;
    ASSERT_TRUE(control.Movie(path));
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    const int shown = control.framesShown();
    control.StopPlay();
    // Paced by the sound, the frames neither stall nor race: about thirty in three seconds
    // (the sound starts one output buffer after the first frame).
    EXPECT_GE(shown, 26);
    EXPECT_LE(shown, 32);
    QDir(dir).removeRecursively();
}

}  // namespace
