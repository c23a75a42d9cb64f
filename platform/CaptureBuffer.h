#pragma once

// Sound capture adapter: a capture device (the capture object), a looping capture buffer of a
// given size and format that is filled by the device's own thread, position notifications that
// signal an event when the capture passes given offsets, and lock/unlock in one or two pieces.
// The bytes come from a backend (PulseAudio; tests put in a device that delivers known bytes).

#include "platform/ResultCodes.h"
#include "platform/SyncEvent.h"
#include "platform/WaveFormat.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

// Receives captured bytes, in order, from a device's own thread.
class ICaptureSink {
public:
    virtual ~ICaptureSink() = default;
    virtual void Deliver(const std::uint8_t* bytes, std::size_t count) = 0;
};

// One opened capture device of a backend.
class ICaptureStream {
public:
    virtual ~ICaptureStream() = default;
    // Checks that the device can deliver `wanted`; `actual` is what it will deliver.
    virtual HRESULT CheckFormat(const WaveFormatEx& wanted, WaveFormatEx* actual) = 0;
    // Starts delivering sound in `format` to `sink` from a thread of the device's own.
    virtual HRESULT StartStream(const WaveFormatEx& format, ICaptureSink* sink) = 0;
    // Once this returns, `sink` receives nothing more.
    virtual void StopStream() = 0;
};

// Where capture devices come from.
class ICaptureBackend {
public:
    virtual ~ICaptureBackend() = default;
    // Calls `found` for each device: first the default device without an identifier, then
    // every device with its identifier, the default one first. `found` returns false to stop.
    virtual HRESULT Enumerate(const std::function<bool(const char* id, const char* description)>& found) = 0;
    virtual HRESULT Open(const std::string& id, std::unique_ptr<ICaptureStream>* stream) = 0;
};

// Replaces the backend (PulseAudio unless set); null puts PulseAudio back. Returns the old one.
// The caller keeps ownership and must not delete a backend that capture objects still use.
ICaptureBackend* SetCaptureBackend(ICaptureBackend* backend);

using CaptureEnumCallback = std::function<bool(const char* id, const char* description)>;
HRESULT CaptureEnumerate(const CaptureEnumCallback& found);

struct CaptureBufferDesc {
    std::uint32_t dwSize = 28;
    std::uint32_t dwFlags = 0;
    std::uint32_t dwBufferBytes = 0;
    const WaveFormatEx* lpwfxFormat = nullptr;
};

struct PositionNotify {
    std::uint32_t dwOffset = 0;
    std::shared_ptr<SyncEvent> hEventNotify;  // shared: the buffer keeps its own reference
};

class CaptureBuffer;

// The capture object on one device.
class CaptureDevice : public std::enable_shared_from_this<CaptureDevice> {
public:
    static HRESULT Create(const std::string& id, std::shared_ptr<CaptureDevice>* device);
    ~CaptureDevice();

    HRESULT CreateCaptureBuffer(const CaptureBufferDesc& desc, std::shared_ptr<CaptureBuffer>* buffer);

private:
    explicit CaptureDevice(std::unique_ptr<ICaptureStream> stream);
    friend class CaptureBuffer;

    std::unique_ptr<ICaptureStream> m_stream;
    std::mutex m_mutex;
    CaptureBuffer* m_active = nullptr;  // the buffer that owns the device's stream while it runs
};

class CaptureNotify;

// A looping ring of bytes that the device fills while it is started. When the capture is not
// drained in time, the oldest bytes are overwritten.
class CaptureBuffer : public ICaptureSink, public std::enable_shared_from_this<CaptureBuffer> {
public:
    ~CaptureBuffer() override;

    // The format the buffer holds. `bytes` is the room at `format` (at most 18 counts).
    HRESULT GetFormat(WaveFormatEx* format, std::uint32_t bytes, std::uint32_t* written) const;
    HRESULT Start(bool looping);
    HRESULT Stop();
    // capture = where the device writes next; read = up to where bytes may be read.
    HRESULT GetCurrentPosition(std::uint32_t* capture, std::uint32_t* read) const;
    HRESULT Lock(std::uint32_t offset, std::uint32_t bytes, void** first, std::uint32_t* firstBytes,
                 void** second, std::uint32_t* secondBytes);
    HRESULT Unlock(void* first, std::uint32_t firstBytes, void* second, std::uint32_t secondBytes);
    HRESULT QueryNotify(std::unique_ptr<CaptureNotify>* notify);

    std::uint32_t Size() const { return static_cast<std::uint32_t>(m_ring.size()); }

    void Deliver(const std::uint8_t* bytes, std::size_t count) override;

private:
    friend class CaptureDevice;
    friend class CaptureNotify;
    CaptureBuffer(std::shared_ptr<CaptureDevice> device, std::uint32_t size, const WaveFormatEx& format);
    HRESULT SetNotificationPositions(std::uint32_t count, const PositionNotify* positions);

    std::shared_ptr<CaptureDevice> m_device;
    WaveFormatEx m_format;
    std::vector<std::uint8_t> m_ring;
    std::atomic<std::uint32_t> m_writePos{0};  // release-stored after the bytes before it are in
    std::atomic<bool> m_capturing{false};
    std::mutex m_notifyMutex;
    std::vector<PositionNotify> m_positions;
    bool m_locked = false;
};

// The buffer's position notifications (set only while the buffer is stopped).
class CaptureNotify {
public:
    HRESULT SetNotificationPositions(std::uint32_t count, const PositionNotify* positions);

private:
    friend class CaptureBuffer;
    explicit CaptureNotify(std::shared_ptr<CaptureBuffer> buffer) : m_buffer(std::move(buffer)) {}
    std::shared_ptr<CaptureBuffer> m_buffer;
};

}  // namespace platform
