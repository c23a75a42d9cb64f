#pragma once

// Sound capture: the sound that the recording source hears is streamed into a WAVE file while a
// movie is recorded. One process-wide capture at a time; the recorder calls StartSoundCapture,
// then StartCaptureThread, and StopSoundCapture when the recording ends.

#include "platform/CaptureBuffer.h"
#include "platform/ResultCodes.h"
#include "platform/SyncEvent.h"
#include "platform/WaveFormat.h"
#include "record/WaveFileWriter.h"

#include <array>
#include <memory>
#include <string>
#include <thread>

bool StartSoundCapture(const char* wavePath);
bool StartCaptureThread();
bool StopSoundCapture();

// The steps behind the three calls above, over the process-wide state.
platform::HRESULT SetUpCapture();
void MakeCaptureBuffer(const platform::WaveFormatEx& format);
void RunCapture(bool start);
platform::HRESULT DrainCaptureBuffer();  // 0 copied, 1 nothing to do, negative on failure
void ReleaseCapture();
void JoinCaptureThread();

struct SoundCaptureState {
    static constexpr int kMaxDevices = 20;
    static constexpr int kNotifyCount = 16;

    std::shared_ptr<platform::SyncEvent> dataReady;  // auto-reset, signalled at each slice end
    std::shared_ptr<platform::SyncEvent> stop;       // manual-reset, tells the thread to stop
    std::unique_ptr<std::thread> thread;
    std::shared_ptr<platform::SyncEvent> threadEnded;
    std::array<std::string, kMaxDevices> devices;
    int deviceCount = 0;
    std::string chosenDevice;
    std::shared_ptr<platform::CaptureDevice> captureObject;
    std::shared_ptr<platform::CaptureBuffer> captureBuffer;
    std::unique_ptr<platform::CaptureNotify> notify;
    platform::WaveFormatEx captureFormat;
    std::uint32_t notifySize = 0;
    std::uint32_t bufferSize = 0;
    std::uint32_t nextReadOffset = 0;
    std::array<platform::PositionNotify, kNotifyCount> positions;
    std::unique_ptr<CWaveFileWriter> waveWriter;
    std::string wavePath;
    bool joining = false;  // JoinCaptureThread is dispatching events
};

// The process-wide state, for looking at (tests, diagnostics).
const SoundCaptureState& CaptureState();
