#include "record/SoundCapture.h"

#include <QCoreApplication>
#include <QThread>

using namespace platform;

namespace {

SoundCaptureState g_capture;

// A capture still running when the process ends is stopped before its state goes away (a
// running std::thread must never be destroyed).
struct StopAtExit {
    ~StopAtExit() { StopSoundCapture(); }
} g_stopAtExit;

WaveFormatEx MakeCaptureFormat()
{
    WaveFormatEx f = MakePcmFormat(2, 24000, 16);
    return f;
}

void CaptureThreadMain(std::shared_ptr<SyncEvent> dataReady, std::shared_ptr<SyncEvent> stop,
                       std::shared_ptr<SyncEvent> ended)
{
    RunCapture(true);
    for (;;) {
        const int which = WaitForAny({dataReady.get(), stop.get()}, kInfinite);
        if (which == 0) {
            DrainCaptureBuffer();
            continue;
        }
        // Stop (or a wait that cannot work): finish the file and end.
        RunCapture(false);
        break;
    }
    ended->Set();
}

}  // namespace

const SoundCaptureState& CaptureState()
{
    return g_capture;
}

bool StartSoundCapture(const char* wavePath)
{
    if (!wavePath || !*wavePath)
        return false;
    if (g_capture.joining)
        return false;  // called from an event dispatched while a capture is being stopped
    g_capture.wavePath = wavePath;
    return Succeeded(SetUpCapture());
}

bool StartCaptureThread()
{
    if (g_capture.joining)
        return false;
    if (g_capture.thread) {
        if (g_capture.stop)
            g_capture.stop->Set();
        JoinCaptureThread();
    }
    // Without a prepared capture there are no events to wait on and nothing to capture.
    if (!g_capture.dataReady || !g_capture.stop)
        return true;
    g_capture.threadEnded = std::make_shared<SyncEvent>(true);
    g_capture.thread = std::make_unique<std::thread>(CaptureThreadMain, g_capture.dataReady, g_capture.stop,
                                                     g_capture.threadEnded);
    return true;
}

bool StopSoundCapture()
{
    if (g_capture.joining)
        return true;  // the stop already under way finishes the job
    if (g_capture.thread && g_capture.stop) {
        g_capture.stop->Set();
        JoinCaptureThread();
    }
    ReleaseCapture();
    return true;
}

HRESULT SetUpCapture()
{
    StopSoundCapture();

    g_capture.dataReady = std::make_shared<SyncEvent>(false);
    g_capture.stop = std::make_shared<SyncEvent>(true);
    g_capture.deviceCount = 0;

    // The default entry has no identifier and is skipped; the default source follows it.
    HRESULT hr = CaptureEnumerate([](const char* id, const char* /*description*/) {
        if (id && *id && g_capture.deviceCount < SoundCaptureState::kMaxDevices)
            g_capture.devices[g_capture.deviceCount++] = id;
        return g_capture.deviceCount < SoundCaptureState::kMaxDevices;
    });
    if (Failed(hr)) {
        ReleaseCapture();
        return hr;
    }
    if (g_capture.deviceCount == 0) {
        ReleaseCapture();
        return E_FAIL;
    }

    g_capture.chosenDevice = g_capture.devices[0];
    hr = CaptureDevice::Create(g_capture.chosenDevice, &g_capture.captureObject);
    if (Failed(hr) || !g_capture.captureObject) {
        // No capture object: capture is not available, and nothing may use the missing object.
        ReleaseCapture();
        return Failed(hr) ? hr : E_FAIL;
    }

    g_capture.captureFormat = MakeCaptureFormat();
    MakeCaptureBuffer(g_capture.captureFormat);

    g_capture.waveWriter = std::make_unique<CWaveFileWriter>();

    // The file gets the format the device really delivers; without a buffer, the one asked for.
    WaveFormatEx fileFormat = g_capture.captureFormat;
    if (g_capture.captureBuffer) {
        WaveFormatEx actual;
        std::uint32_t got = 0;
        if (Succeeded(g_capture.captureBuffer->GetFormat(&actual, kWaveFormatExBytes, &got)))
            fileFormat = actual;
    }

    if (g_capture.wavePath.empty()) {
        ReleaseCapture();
        return E_FAIL;
    }
    hr = g_capture.waveWriter->Open(g_capture.wavePath.c_str(), &fileFormat, CWaveFileWriter::kModeWrite);
    if (Failed(hr)) {
        ReleaseCapture();
        return hr;
    }
    return S_OK;
}

void MakeCaptureBuffer(const WaveFormatEx& format)
{
    g_capture.notify.reset();
    g_capture.captureBuffer.reset();

    std::uint32_t notifySize = format.nAvgBytesPerSec - format.nAvgBytesPerSec % 8;
    notifySize = notifySize < 8192 ? 1024 : format.nAvgBytesPerSec / 8;
    if (format.nBlockAlign > 0)
        notifySize -= notifySize % format.nBlockAlign;
    g_capture.notifySize = notifySize;
    g_capture.bufferSize = SoundCaptureState::kNotifyCount * notifySize;

    if (!g_capture.captureObject || notifySize == 0)
        return;
    CaptureBufferDesc desc;
    desc.dwSize = 28;
    desc.dwFlags = 0;
    desc.dwBufferBytes = g_capture.bufferSize;
    desc.lpwfxFormat = &format;
    if (Failed(g_capture.captureObject->CreateCaptureBuffer(desc, &g_capture.captureBuffer)) ||
        !g_capture.captureBuffer)
        return;

    g_capture.nextReadOffset = 0;

    if (Failed(g_capture.captureBuffer->QueryNotify(&g_capture.notify)) || !g_capture.notify)
        return;
    for (int i = 0; i < SoundCaptureState::kNotifyCount; ++i) {
        g_capture.positions[i].dwOffset = notifySize * static_cast<std::uint32_t>(i + 1) - 1;
        g_capture.positions[i].hEventNotify = g_capture.dataReady;
    }
    g_capture.notify->SetNotificationPositions(SoundCaptureState::kNotifyCount, g_capture.positions.data());
}

void RunCapture(bool start)
{
    if (start) {
        MakeCaptureBuffer(g_capture.captureFormat);
        if (g_capture.captureBuffer)
            g_capture.captureBuffer->Start(true);
        return;
    }
    if (!g_capture.captureBuffer)
        return;
    if (Failed(g_capture.captureBuffer->Stop()))
        return;
    if (Failed(DrainCaptureBuffer()))
        return;
    g_capture.waveWriter.reset();  // finishes the file
}

HRESULT DrainCaptureBuffer()
{
    CaptureBuffer* buffer = g_capture.captureBuffer.get();
    if (!buffer || !g_capture.waveWriter || g_capture.notifySize == 0)
        return 1;

    std::uint32_t capturePos = 0;
    std::uint32_t readPos = 0;
    HRESULT hr = buffer->GetCurrentPosition(&capturePos, &readPos);
    if (Failed(hr))
        return hr;

    std::int64_t available = static_cast<std::int64_t>(readPos) - g_capture.nextReadOffset;
    if (available < 0)
        available += g_capture.bufferSize;
    available -= available % g_capture.notifySize;  // whole slices only
    if (available == 0)
        return 1;

    void* first = nullptr;
    void* second = nullptr;
    std::uint32_t firstBytes = 0;
    std::uint32_t secondBytes = 0;
    hr = buffer->Lock(g_capture.nextReadOffset, static_cast<std::uint32_t>(available), &first, &firstBytes, &second,
                      &secondBytes);
    if (Failed(hr))
        return hr;

    std::uint32_t written = 0;
    hr = g_capture.waveWriter->Write(firstBytes, static_cast<const std::uint8_t*>(first), &written);
    if (Succeeded(hr)) {
        g_capture.nextReadOffset = (g_capture.nextReadOffset + firstBytes) % g_capture.bufferSize;
        if (second) {
            hr = g_capture.waveWriter->Write(secondBytes, static_cast<const std::uint8_t*>(second), &written);
            if (Succeeded(hr))
                g_capture.nextReadOffset = (g_capture.nextReadOffset + secondBytes) % g_capture.bufferSize;
        }
    }
    buffer->Unlock(first, firstBytes, second, secondBytes);
    return Failed(hr) ? hr : S_OK;
}

void ReleaseCapture()
{
    // Nothing may be released under a running capture thread.
    if (g_capture.thread) {
        if (g_capture.stop)
            g_capture.stop->Set();
        JoinCaptureThread();
    }
    g_capture.dataReady.reset();
    g_capture.stop.reset();
    g_capture.thread.reset();
    g_capture.threadEnded.reset();
    g_capture.deviceCount = 0;
    g_capture.waveWriter.reset();
    g_capture.notify.reset();
    g_capture.captureBuffer.reset();
    g_capture.captureObject.reset();
    for (auto& p : g_capture.positions)
        p.hEventNotify.reset();
}

void JoinCaptureThread()
{
    if (!g_capture.thread)
        return;
    QCoreApplication* app = QCoreApplication::instance();
    const bool uiThread = app && QThread::currentThread() == app->thread();
    g_capture.joining = true;
    // Keep the user interface alive while the thread does its last drain. A quit request seen
    // here stays with the application's own loop; the join still waits for the thread's end.
    while (!g_capture.threadEnded->Wait(uiThread ? 10 : kInfinite)) {
        if (uiThread)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    g_capture.thread->join();
    g_capture.thread.reset();
    g_capture.threadEnded.reset();
    g_capture.joining = false;
}
