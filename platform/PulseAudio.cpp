/*
 * Talks to a PulseAudio server in two ways. QueryPulseSources drives a private single-threaded
 * main loop on the caller's thread: it connects, asks for the default source and the source list,
 * and tears everything down before returning. PulseStream owns a threaded main loop whose thread
 * runs callbacks with the loop lock held. Its Open connects and checks that the named source
 * exists; StartStream opens a record stream that hands each chunk to the sink; StopStream and the
 * destructor detach the callbacks under the lock. PulseBackend offers both through the capture
 * backend interface.
 */
#include "platform/PulseAudio.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kConnectTimeoutMs = 5000;
constexpr const char* kClientName = "Tessaly";

// --- one-shot queries on a private main loop ---

struct SourceQuery {
    // Filled by the two query callbacks, which run inside RunUntil on the caller's thread; both
    // done flags must be set before the result counts.
    bool serverDone = false;
    bool listDone = false;
    bool failed = false;
    std::string defaultSource;
    std::vector<PulseSourceInfo> sources;
};

void OnServerInfo(pa_context*, const pa_server_info* info, void* userdata)
{
    auto* q = static_cast<SourceQuery*>(userdata);
    if (info && info->default_source_name)
        q->defaultSource = info->default_source_name;
    q->serverDone = true;
}

void OnSourceInfo(pa_context*, const pa_source_info* info, int eol, void* userdata)
{
    auto* q = static_cast<SourceQuery*>(userdata);
    if (eol != 0) {
        // A list ends with eol > 0, or with eol < 0 on an error. Either one ends the wait, but
        // only the error marks the query failed.
        q->failed = q->failed || eol < 0;
        q->listDone = true;
        return;
    }
    if (!info || !info->name)
        return;
    // A source without a description shows its name, and monitor is set when the source records a
    // sink's output.
    q->sources.push_back({info->name, info->description ? info->description : info->name,
                          info->monitor_of_sink != PA_INVALID_INDEX, false});
}

// Runs `loop` until done() or the deadline; false on time-out or a loop failure.
template <typename Done>
bool RunUntil(pa_mainloop* loop, Clock::time_point deadline, Done done)
{
    while (!done()) {
        // The time left, in microseconds, is the poll time-out, so a wait never sleeps past the
        // deadline. At or past the deadline the loop stops without dispatching.
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        if (pa_mainloop_prepare(loop, static_cast<int>(left)) < 0 || pa_mainloop_poll(loop) < 0 ||
            pa_mainloop_dispatch(loop) < 0)
            return false;
    }
    return true;
}

// --- the capture stream ---

class PulseStream final : public ICaptureStream {
public:
    static HRESULT Open(const std::string& source, std::unique_ptr<ICaptureStream>* out);
    ~PulseStream() override;

    HRESULT CheckFormat(const WaveFormatEx& wanted, WaveFormatEx* actual) override;
    HRESULT StartStream(const WaveFormatEx& format, ICaptureSink* sink) override;
    void StopStream() override;

private:
    PulseStream() = default;
    // Waits with the loop locked until done() or the time-out; the loop runs meanwhile.
    template <typename Done>
    bool WaitLocked(Done done, int timeoutMs);
    void DisconnectLocked();

    static void OnContextState(pa_context*, void* userdata);
    static void OnStreamState(pa_stream*, void* userdata);
    static void OnRead(pa_stream* s, std::size_t, void* userdata);

    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    pa_stream* m_stream = nullptr;
    ICaptureSink* m_sink = nullptr;
    std::string m_source;
};

template <typename Done>
bool PulseStream::WaitLocked(Done done, int timeoutMs)
{
    // The caller must hold the lock. Releasing it every 2 ms lets the loop thread run the
    // callbacks that change what done() tests.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (Clock::now() >= deadline)
            return false;
        pa_threaded_mainloop_unlock(m_loop);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        pa_threaded_mainloop_lock(m_loop);
    }
    return true;
}

void PulseStream::OnContextState(pa_context*, void* userdata)
{
    pa_threaded_mainloop_signal(static_cast<PulseStream*>(userdata)->m_loop, 0);
}

void PulseStream::OnStreamState(pa_stream*, void* userdata)
{
    pa_threaded_mainloop_signal(static_cast<PulseStream*>(userdata)->m_loop, 0);
}

void PulseStream::OnRead(pa_stream* s, std::size_t, void* userdata)
{
    // Zero bytes, delivered in pieces of at most 4096: a 10000-byte hole goes out as 4096, 4096
    // and 1808.
    static const std::uint8_t kSilence[4096] = {};
    auto* self = static_cast<PulseStream*>(userdata);
    while (pa_stream_readable_size(s) > 0) {
        const void* data = nullptr;
        std::size_t n = 0;
        // When peek fails or returns nothing, the loop stops and leaves the rest for the next read
        // callback.
        if (pa_stream_peek(s, &data, &n) < 0 || n == 0)
            break;
        if (self->m_sink) {
            if (data) {
                self->m_sink->Deliver(static_cast<const std::uint8_t*>(data), n);
            } else {
                // A hole in the stream: keep the time line with silence.
                for (std::size_t left = n; left > 0;) {
                    const std::size_t piece = std::min(left, sizeof kSilence);
                    self->m_sink->Deliver(kSilence, piece);
                    left -= piece;
                }
            }
        }
        // Every successful peek is dropped, whether data or hole, so the read position moves on.
        // Once StopStream has cleared m_sink, the data is discarded.
        pa_stream_drop(s);
    }
}

HRESULT PulseStream::Open(const std::string& source, std::unique_ptr<ICaptureStream>* out)
{
    // Held in a unique_ptr so that any failure return destroys, through the destructor, what has
    // been made so far.
    std::unique_ptr<PulseStream> self(new PulseStream());
    self->m_source = source;
    self->m_loop = pa_threaded_mainloop_new();
    if (!self->m_loop)
        return E_FAIL;
    self->m_context = pa_context_new(pa_threaded_mainloop_get_api(self->m_loop), kClientName);
    if (!self->m_context)
        return E_FAIL;
    pa_context_set_state_callback(self->m_context, &PulseStream::OnContextState, self.get());
    // With NOAUTOSPAWN no server is started, so a missing server makes the connect or the wait
    // fail.
    if (pa_context_connect(self->m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return E_FAIL;
    if (pa_threaded_mainloop_start(self->m_loop) < 0)
        return E_FAIL;

    pa_threaded_mainloop_lock(self->m_loop);
    pa_context* ctx = self->m_context;
    // Waits until the context is ready or has left the good states. Readiness is checked again
    // afterwards, so a time-out also fails.
    bool ready = self->WaitLocked([ctx] { return !PA_CONTEXT_IS_GOOD(pa_context_get_state(ctx)) ||
                                                 pa_context_get_state(ctx) == PA_CONTEXT_READY; },
                                  kConnectTimeoutMs) &&
                 pa_context_get_state(ctx) == PA_CONTEXT_READY;
    // The device must still be there.
    struct Lookup {
        bool done = false;
        bool found = false;
    } lookup;
    if (ready) {
        pa_operation* op = pa_context_get_source_info_by_name(
            ctx, source.c_str(),
            [](pa_context*, const pa_source_info* info, int eol, void* userdata) {
                auto* l = static_cast<Lookup*>(userdata);
                // The callback runs with eol 0 for each matching source, then once more with eol
                // nonzero at the end or on an error such as an unknown name. Only that last call
                // ends the wait.
                if (eol == 0 && info)
                    l->found = true;
                else
                    l->done = true;
            },
            &lookup);
        if (op) {
            self->WaitLocked([&] { return lookup.done; }, kConnectTimeoutMs);
            // Cancelling before the unref keeps the callback from writing to the local Lookup
            // after Open returns.
            if (!lookup.done)
                pa_operation_cancel(op);
            pa_operation_unref(op);
        }
    }
    pa_threaded_mainloop_unlock(self->m_loop);
    if (!ready || !lookup.found)
        return E_FAIL;
    *out = std::move(self);
    return S_OK;
}

PulseStream::~PulseStream()
{
    if (!m_loop)
        return;
    // Callbacks are removed under the lock, so none runs on this object while it is torn down.
    pa_threaded_mainloop_lock(m_loop);
    DisconnectLocked();
    if (m_context) {
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
    }
    pa_threaded_mainloop_unlock(m_loop);
    // The loop thread is stopped only after the lock is released; then the context is released and
    // the loop freed.
    pa_threaded_mainloop_stop(m_loop);
    if (m_context)
        pa_context_unref(m_context);
    pa_threaded_mainloop_free(m_loop);
}

HRESULT PulseStream::CheckFormat(const WaveFormatEx& wanted, WaveFormatEx* actual)
{
    // Only PCM is accepted, and the block size must equal channels times bytes per sample: 2
    // channels of 16 bits need nBlockAlign 4.
    if (!actual || wanted.wFormatTag != kWaveFormatPcm || wanted.nChannels == 0 ||
        wanted.nBlockAlign != wanted.nChannels * (wanted.wBitsPerSample / 8))
        return E_INVALIDARG;
    pa_sample_spec spec{};
    switch (wanted.wBitsPerSample) {
    case 8: spec.format = PA_SAMPLE_U8; break;
    case 16: spec.format = PA_SAMPLE_S16LE; break;
    case 24: spec.format = PA_SAMPLE_S24LE; break;
    case 32: spec.format = PA_SAMPLE_S32LE; break;
    default: return E_INVALIDARG;
    }
    spec.rate = wanted.nSamplesPerSec;
    spec.channels = static_cast<std::uint8_t>(std::min<unsigned>(wanted.nChannels, 255));
    if (wanted.nChannels > PA_CHANNELS_MAX || !pa_sample_spec_valid(&spec))
        return E_INVALIDARG;
    // The server converts to whatever PCM format is asked for.
    *actual = wanted;
    // For 44100 Hz with block size 4 this gives 176400.
    actual->nAvgBytesPerSec = wanted.nSamplesPerSec * wanted.nBlockAlign;
    actual->cbSize = 0;
    return S_OK;
}

HRESULT PulseStream::StartStream(const WaveFormatEx& format, ICaptureSink* sink)
{
    WaveFormatEx checked;
    if (!sink || Failed(CheckFormat(format, &checked)))
        return E_INVALIDARG;
    pa_sample_spec spec{};
    // The format has passed CheckFormat, so any width other than 8, 16 or 24 is 32 here.
    spec.format = format.wBitsPerSample == 8    ? PA_SAMPLE_U8
                  : format.wBitsPerSample == 16 ? PA_SAMPLE_S16LE
                  : format.wBitsPerSample == 24 ? PA_SAMPLE_S24LE
                                                : PA_SAMPLE_S32LE;
    spec.rate = format.nSamplesPerSec;
    spec.channels = static_cast<std::uint8_t>(format.nChannels);

    pa_threaded_mainloop_lock(m_loop);
    // A stream already running is closed first, so a second start replaces it.
    DisconnectLocked();
    HRESULT hr = E_FAIL;
    if (pa_context_get_state(m_context) == PA_CONTEXT_READY) {
        m_stream = pa_stream_new(m_context, "Recording", &spec, nullptr);
    }
    if (m_stream) {
        m_sink = sink;
        pa_stream_set_state_callback(m_stream, &PulseStream::OnStreamState, this);
        pa_stream_set_read_callback(m_stream, &PulseStream::OnRead, this);
        // Small fragments, so that the buffer's notifications follow the sound closely.
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<std::uint32_t>(-1);
        attr.tlength = attr.prebuf = attr.minreq = static_cast<std::uint32_t>(-1);
        // The 20 ms fragment in bytes: 48000 Hz, 2 channels and 16 bits give 3840. ADJUST_LATENCY
        // has the server size its buffers to this.
        attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(20000, &spec));
        if (pa_stream_connect_record(m_stream, m_source.c_str(), &attr, PA_STREAM_ADJUST_LATENCY) == 0) {
            pa_stream* s = m_stream;
            WaitLocked([s] { return !PA_STREAM_IS_GOOD(pa_stream_get_state(s)) ||
                                    pa_stream_get_state(s) == PA_STREAM_READY; },
                       kConnectTimeoutMs);
            if (pa_stream_get_state(s) == PA_STREAM_READY)
                hr = S_OK;
        }
        if (Failed(hr))
            DisconnectLocked();
    }
    pa_threaded_mainloop_unlock(m_loop);
    return hr;
}

void PulseStream::DisconnectLocked()
{
    // Callbacks are detached first, so nothing reaches the sink once this returns; the loop lock
    // must be held.
    if (m_stream) {
        pa_stream_set_read_callback(m_stream, nullptr, nullptr);
        pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        if (PA_STREAM_IS_GOOD(pa_stream_get_state(m_stream)))
            pa_stream_disconnect(m_stream);
        pa_stream_unref(m_stream);
        m_stream = nullptr;
    }
    m_sink = nullptr;
}

void PulseStream::StopStream()
{
    // Callbacks run with the loop locked: once this holds the lock, none is in the sink.
    pa_threaded_mainloop_lock(m_loop);
    DisconnectLocked();
    pa_threaded_mainloop_unlock(m_loop);
}

class PulseBackend final : public ICaptureBackend {
public:
    HRESULT Enumerate(const std::function<bool(const char*, const char*)>& found) override
    {
        std::vector<PulseSourceInfo> sources;
        if (!QueryPulseSources(&sources))
            return E_FAIL;
        // The first entry is the default device, with a null identifier. A false return from
        // `found` stops the listing, and the call still succeeds.
        if (!found(nullptr, "Default capture device"))
            return S_OK;
        for (const auto& s : sources)
            if (!found(s.name.c_str(), s.description.c_str()))
                break;
        return S_OK;
    }

    HRESULT Open(const std::string& id, std::unique_ptr<ICaptureStream>* stream) override
    {
        if (!stream || id.empty())
            return E_INVALIDARG;
        return PulseStream::Open(id, stream);
    }
};

}  // namespace

bool QueryPulseSources(std::vector<PulseSourceInfo>* sources, int timeoutMs)
{
    if (!sources)
        return false;
    sources->clear();
    // A plain main loop driven by RunUntil on this thread, so every callback below runs inside
    // RunUntil.
    pa_mainloop* loop = pa_mainloop_new();
    if (!loop)
        return false;
    pa_context* ctx = pa_context_new(pa_mainloop_get_api(loop), kClientName);
    SourceQuery q;
    bool ok = false;
    if (ctx && pa_context_connect(ctx, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        // One deadline covers the connection and both queries.
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        auto state = [ctx] { return pa_context_get_state(ctx); };
        if (RunUntil(loop, deadline, [&] { return state() == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state()); }) &&
            state() == PA_CONTEXT_READY) {
            pa_operation* server = pa_context_get_server_info(ctx, &OnServerInfo, &q);
            pa_operation* list = pa_context_get_source_info_list(ctx, &OnSourceInfo, &q);
            // Both operations must have been issued, finished and free of errors. A context that
            // fails in the meantime ends the wait, but ok stays false.
            ok = server && list &&
                 RunUntil(loop, deadline, [&] { return (q.serverDone && q.listDone) || !PA_CONTEXT_IS_GOOD(state()); }) &&
                 q.serverDone && q.listDone && !q.failed;
            for (pa_operation* op : {server, list}) {
                if (!op)
                    continue;
                // Cancelling any operation still running keeps its callback from reaching q after
                // this returns.
                if (pa_operation_get_state(op) == PA_OPERATION_RUNNING)
                    pa_operation_cancel(op);
                pa_operation_unref(op);
            }
        }
        pa_context_disconnect(ctx);
    }
    if (ctx)
        pa_context_unref(ctx);
    pa_mainloop_free(loop);
    if (!ok)
        return false;
    for (auto& s : q.sources)
        s.isDefault = s.name == q.defaultSource;
    // Otherwise the server's order is kept: [a, b(default), c] becomes [b, a, c]. With no match,
    // nothing moves.
    std::stable_partition(q.sources.begin(), q.sources.end(), [](const PulseSourceInfo& s) { return s.isDefault; });
    *sources = std::move(q.sources);
    return true;
}

ICaptureBackend& PulseCaptureBackend()
{
    static PulseBackend backend;
    return backend;
}

}  // namespace platform
