/*
 * Plays 16-bit little-endian PCM through PulseAudio, pulling each block of samples from a
 * callback. start builds a threaded main loop and a context. When the context becomes READY the
 * playback stream opens; when the stream becomes READY m_ready is set, and each write request from
 * the server is filled through m_pull on the loop thread. Any failure logs one warning through
 * failLocked and leaves playback silent. stop tears everything down, and another start may follow
 * it.
 */
#include "platform/PulsePlayback.h"

#include <pulse/pulseaudio.h>

#include <QtGlobal>

#include <algorithm>

namespace platform {

PulsePlayback::PulsePlayback() = default;

PulsePlayback::~PulsePlayback() { stop(); }

void PulsePlayback::start(int rate, int channels, int latencyMs, Pull pull, const char* streamName)
{
    // Any earlier session is torn down first, so start can be called repeatedly.
    stop();
    m_rate = rate;
    m_channels = channels;
    m_latencyMs = latencyMs;
    m_pull = std::move(pull);
    m_name = streamName;
    m_loop = pa_threaded_mainloop_new();
    if (!m_loop)
        return;
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "Tessaly");
    if (!m_context) {
        pa_threaded_mainloop_free(m_loop);
        m_loop = nullptr;
        return;
    }
    m_alive = true;
    pa_context_set_state_callback(m_context, &PulsePlayback::OnContextState, this);
    // The connect happens under the lock before the loop thread starts, so context callbacks begin
    // only once that thread runs.
    pa_threaded_mainloop_lock(m_loop);
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        failLocked("no sound server");
    pa_threaded_mainloop_unlock(m_loop);
    if (pa_threaded_mainloop_start(m_loop) < 0)
        m_alive = false;
}

void PulsePlayback::failLocked(const char* what)
{
    // exchange makes only the first failure of a session warn.
    if (m_alive.exchange(false))
        qWarning("Sound output: %s; the movie plays on without sound", what);
    m_ready = false;
}

void PulsePlayback::OnContextState(pa_context* c, void* userdata)
{
    auto* self = static_cast<PulsePlayback*>(userdata);
    switch (pa_context_get_state(c)) {
    case PA_CONTEXT_READY:
        self->openStreamLocked();
        break;
    case PA_CONTEXT_FAILED:
        self->failLocked("the sound server cannot be reached");
        break;
    case PA_CONTEXT_TERMINATED:
        self->failLocked("the sound server went away");
        break;
    default:
        break;
    }
}

void PulsePlayback::openStreamLocked()
{
    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_S16LE;
    spec.rate = std::uint32_t(m_rate);
    spec.channels = std::uint8_t(m_channels);
    m_stream = pa_stream_new(m_context, m_name, &spec, nullptr);
    if (!m_stream) {
        failLocked("the playback stream cannot be made");
        return;
    }
    pa_stream_set_state_callback(m_stream, &PulsePlayback::OnStreamState, this);
    pa_stream_set_write_callback(m_stream, &PulsePlayback::OnWrite, this);
    // A short buffer keeps the sound close to the pictures; the server asks for more in small
    // pieces, so a sound starts about one buffer after the frame that starts it.
    pa_buffer_attr attr{};
    attr.maxlength = std::uint32_t(-1);
    // tlength is the latency in bytes: 40 ms at 48000 Hz stereo is 7680. minreq asks for at least
    // 10 ms, 1920 bytes, at a time.
    attr.tlength = std::uint32_t(pa_usec_to_bytes(pa_usec_t(m_latencyMs) * 1000, &spec));
    attr.prebuf = 0;  // play from the first sample written; the mix never runs dry anyway
    attr.minreq = std::uint32_t(pa_usec_to_bytes(10000, &spec));
    attr.fragsize = std::uint32_t(-1);
    const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_INTERPOLATE_TIMING);
    if (pa_stream_connect_playback(m_stream, nullptr, &attr, flags, nullptr, nullptr) < 0)
        failLocked("the playback stream does not connect");
}

void PulsePlayback::OnStreamState(pa_stream* s, void* userdata)
{
    auto* self = static_cast<PulsePlayback*>(userdata);
    switch (pa_stream_get_state(s)) {
    case PA_STREAM_READY:
        self->m_ready = true;
        break;
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED:
        self->failLocked("the playback stream ended");
        break;
    default:
        break;
    }
}

void PulsePlayback::OnWrite(pa_stream* s, std::size_t bytes, void* userdata)
{
    auto* self = static_cast<PulsePlayback*>(userdata);
    const std::size_t frameBytes = std::size_t(self->m_channels) * 2;
    while (bytes >= frameBytes) {
        void* data = nullptr;
        std::size_t n = bytes;
        // The server may offer a smaller buffer than asked for; anything below one frame ends this
        // round.
        if (pa_stream_begin_write(s, &data, &n) < 0 || !data || n < frameBytes)
            return;
        // Trimmed to whole frames: stereo frames are 4 bytes, so 4098 becomes 4096 and m_pull
        // fills 1024 frames.
        n -= n % frameBytes;
        self->m_pull(static_cast<std::int16_t*>(data), n / frameBytes);
        if (pa_stream_write(s, data, n, nullptr, 0, PA_SEEK_RELATIVE) < 0)
            return;
        // min guards against a buffer larger than what remained to be written.
        bytes -= std::min(bytes, n);
    }
    pa_usec_t usec = 0;
    int negative = 0;
    if (pa_stream_get_latency(s, &usec, &negative) == 0 && !negative)
        self->m_latencyFrames = std::uint64_t(usec) * std::uint64_t(self->m_rate) / 1000000u;
}

void PulsePlayback::stop()
{
    if (!m_loop)
        return;
    pa_threaded_mainloop_lock(m_loop);
    if (m_stream) {
        // Callbacks are removed under the lock, so none touches this object or m_pull during
        // teardown.
        pa_stream_set_write_callback(m_stream, nullptr, nullptr);
        pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        if (PA_STREAM_IS_GOOD(pa_stream_get_state(m_stream))) {
            // Drop what is queued so the sound ends now, not after the buffer has played.
            if (pa_operation* op = pa_stream_flush(m_stream, nullptr, nullptr))
                pa_operation_unref(op);
            pa_stream_disconnect(m_stream);
        }
        pa_stream_unref(m_stream);
        m_stream = nullptr;
    }
    if (m_context) {
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
    }
    pa_threaded_mainloop_unlock(m_loop);
    // The lock is released first because stopping waits for the loop thread. The context is
    // released only once that thread is gone.
    pa_threaded_mainloop_stop(m_loop);
    if (m_context)
        pa_context_unref(m_context);
    m_context = nullptr;
    pa_threaded_mainloop_free(m_loop);
    m_loop = nullptr;
    m_alive = false;
    m_ready = false;
    m_pull = nullptr;
}

}  // namespace platform
