#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;

namespace platform {

// One playback stream to the default PulseAudio sink, signed 16-bit interleaved, fed by a
// callback that PulseAudio's own thread calls for samples. Nothing here waits for the server:
// the connection is made in the background, and when there is no server, or it goes away,
// the stream simply stops asking (alive() turns false and the log says so once).
class PulsePlayback {
public:
    using Pull = std::function<void(std::int16_t* out, std::size_t frames)>;

    PulsePlayback();
    ~PulsePlayback();
    PulsePlayback(const PulsePlayback&) = delete;
    PulsePlayback& operator=(const PulsePlayback&) = delete;

    // Starts connecting; `pull` is called on the sound server's thread until stop().
    // `latencyMs` is the target from a sample's mixing to its playing.
    void start(int rate, int channels, int latencyMs, Pull pull, const char* streamName = "Movie");
    // Stops at once: what is queued in the server is dropped. Safe to call twice.
    void stop();

    // True while the stream is connected or still connecting.
    bool alive() const { return m_alive.load(); }
    // True once the stream plays.
    bool playing() const { return m_ready.load(); }
    // Sample frames pulled but not yet heard (the server's latency), as last measured.
    std::uint64_t latencyFrames() const { return m_latencyFrames.load(); }

private:
    static void OnContextState(pa_context* c, void* self);
    static void OnStreamState(pa_stream* s, void* self);
    static void OnWrite(pa_stream* s, std::size_t bytes, void* self);
    void openStreamLocked();
    void failLocked(const char* what);

    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    pa_stream* m_stream = nullptr;
    Pull m_pull;
    int m_rate = 44100, m_channels = 2, m_latencyMs = 50;
    const char* m_name = "Movie";
    std::atomic<bool> m_alive{false};
    std::atomic<bool> m_ready{false};
    std::atomic<std::uint64_t> m_latencyFrames{0};
};

}  // namespace platform
