/*
 * Captures sound into a ring buffer behind a capture-device and capture-buffer interface. A
 * backend (PulseAudio unless another is set with SetCaptureBackend) enumerates devices and opens a
 * stream. CaptureDevice wraps that stream and makes buffers. While a CaptureBuffer is started, the
 * stream feeds it through Deliver, which wraps around the ring, publishes the write position and
 * signals the events whose offsets it passes. A device's mutex and m_active let only one of its
 * buffers capture at a time; readers poll GetCurrentPosition and read through Lock and Unlock.
 */
#include "platform/CaptureBuffer.h"

#include "platform/PulseAudio.h"

#include <algorithm>
#include <cstring>

namespace platform {

namespace {

std::atomic<ICaptureBackend*> g_backend{nullptr};

ICaptureBackend* Backend()
{
    ICaptureBackend* b = g_backend.load();
    // A null backend, the initial state, means the PulseAudio one.
    return b ? b : &PulseCaptureBackend();
}

// 64 MiB, the largest ring a buffer may ask for.
constexpr std::uint32_t kMaxBufferBytes = 64u << 20;

}  // namespace

ICaptureBackend* SetCaptureBackend(ICaptureBackend* backend)
{
    // Returns the backend set before, null when it was the default; passing null goes back to
    // PulseAudio.
    return g_backend.exchange(backend);
}

HRESULT CaptureEnumerate(const CaptureEnumCallback& found)
{
    if (!found)
        return E_INVALIDARG;
    return Backend()->Enumerate(found);
}

// --- capture object ---

HRESULT CaptureDevice::Create(const std::string& id, std::shared_ptr<CaptureDevice>* device)
{
    if (!device)
        return E_INVALIDARG;
    device->reset();
    std::unique_ptr<ICaptureStream> stream;
    HRESULT hr = Backend()->Open(id, &stream);
    if (Failed(hr))
        return hr;
    if (!stream)
        return E_FAIL;
    device->reset(new CaptureDevice(std::move(stream)));
    return S_OK;
}

CaptureDevice::CaptureDevice(std::unique_ptr<ICaptureStream> stream) : m_stream(std::move(stream)) {}

CaptureDevice::~CaptureDevice() = default;

HRESULT CaptureDevice::CreateCaptureBuffer(const CaptureBufferDesc& desc, std::shared_ptr<CaptureBuffer>* buffer)
{
    if (!buffer)
        return E_INVALIDARG;
    buffer->reset();
    if (desc.dwSize != sizeof(CaptureBufferDesc) && desc.dwSize != 28)
        return E_INVALIDARG;
    const WaveFormatEx* wanted = desc.lpwfxFormat;
    // The ring must hold whole sample blocks: with 4-byte blocks, 44100 bytes passes and 44102
    // fails.
    if (!wanted || wanted->nBlockAlign == 0 || desc.dwBufferBytes == 0 || desc.dwBufferBytes > kMaxBufferBytes ||
        desc.dwBufferBytes % wanted->nBlockAlign != 0)
        return E_INVALIDARG;
    WaveFormatEx actual;
    // The stream may settle on another format; the buffer keeps and reports the one it got.
    HRESULT hr = m_stream->CheckFormat(*wanted, &actual);
    if (Failed(hr))
        return hr;
    // shared_from_this needs the device to be owned by a shared_ptr, as Create makes it; the
    // buffer keeps the device alive.
    buffer->reset(new CaptureBuffer(shared_from_this(), desc.dwBufferBytes, actual));
    return S_OK;
}

// --- capture buffer ---

CaptureBuffer::CaptureBuffer(std::shared_ptr<CaptureDevice> device, std::uint32_t size, const WaveFormatEx& format)
    : m_device(std::move(device)), m_format(format), m_ring(size, 0)
{
}

CaptureBuffer::~CaptureBuffer()
{
    Stop();
}

HRESULT CaptureBuffer::GetFormat(WaveFormatEx* format, std::uint32_t bytes, std::uint32_t* written) const
{
    // A null format only asks for the size the full record needs.
    if (!format) {
        if (!written)
            return E_INVALIDARG;
        *written = kWaveFormatExBytes;
        return S_OK;
    }
    if (bytes < 16)
        return E_INVALIDARG;
    *format = m_format;
    // No extra bytes follow the record, so cbSize is reported as 0.
    format->cbSize = 0;
    if (written)
        *written = std::min<std::uint32_t>(bytes, kWaveFormatExBytes);
    return S_OK;
}

HRESULT CaptureBuffer::Start(bool looping)
{
    if (!looping)
        return E_NOTIMPL;  // only looping capture is needed
    // The device mutex serialises Start and Stop across all buffers of one device.
    std::lock_guard<std::mutex> lock(m_device->m_mutex);
    if (m_capturing.load())
        return S_OK;
    if (m_device->m_active)
        return E_FAIL;  // another buffer of this device is capturing
    // The flag is set before the stream starts, since the stream may call Deliver at once; on
    // failure the stream is stopped and the flag cleared.
    m_capturing.store(true);
    HRESULT hr = m_device->m_stream->StartStream(m_format, this);
    if (Failed(hr)) {
        m_device->m_stream->StopStream();
        m_capturing.store(false);
        return hr;
    }
    m_device->m_active = this;
    return S_OK;
}

HRESULT CaptureBuffer::Stop()
{
    std::lock_guard<std::mutex> lock(m_device->m_mutex);
    if (!m_capturing.load())
        return S_OK;
    m_device->m_stream->StopStream();
    m_device->m_active = nullptr;
    m_capturing.store(false);
    return S_OK;
}

HRESULT CaptureBuffer::GetCurrentPosition(std::uint32_t* capture, std::uint32_t* read) const
{
    if (!capture && !read)
        return E_INVALIDARG;
    // Every byte before the write position is complete, so both positions are the same.
    const std::uint32_t pos = m_writePos.load(std::memory_order_acquire);
    if (capture)
        *capture = pos;
    if (read)
        *read = pos;
    return S_OK;
}

HRESULT CaptureBuffer::Lock(std::uint32_t offset, std::uint32_t bytes, void** first, std::uint32_t* firstBytes,
                            void** second, std::uint32_t* secondBytes)
{
    const std::uint32_t size = Size();
    if (!first || !firstBytes || offset >= size || bytes == 0 || bytes > size)
        return E_INVALIDARG;
    // Splits a range that runs past the end: size 1000, offset 900 and 300 bytes give 100 bytes at
    // 900 and 200 from the start.
    const std::uint32_t head = std::min(bytes, size - offset);
    const std::uint32_t tail = bytes - head;
    if (tail > 0 && (!second || !secondBytes))
        return E_INVALIDARG;
    *first = m_ring.data() + offset;
    *firstBytes = head;
    if (second)
        *second = tail > 0 ? m_ring.data() : nullptr;
    if (secondBytes)
        *secondBytes = tail;
    m_locked = true;
    return S_OK;
}

HRESULT CaptureBuffer::Unlock(void* first, std::uint32_t firstBytes, void* second, std::uint32_t secondBytes)
{
    auto* begin = m_ring.data();
    auto* end = begin + m_ring.size();
    auto inside = [&](void* p, std::uint32_t n) {
        auto* b = static_cast<std::uint8_t*>(p);
        // A null pointer is accepted only with a count of 0.
        return !p ? n == 0 : (b >= begin && b + n <= end);
    };
    if (!m_locked || !inside(first, firstBytes) || !inside(second, secondBytes))
        return E_INVALIDARG;
    m_locked = false;
    return S_OK;
}

HRESULT CaptureBuffer::QueryNotify(std::unique_ptr<CaptureNotify>* notify)
{
    if (!notify)
        return E_INVALIDARG;
    notify->reset(new CaptureNotify(shared_from_this()));
    return S_OK;
}

HRESULT CaptureBuffer::SetNotificationPositions(std::uint32_t count, const PositionNotify* positions)
{
    if (count > 0 && !positions)
        return E_INVALIDARG;
    if (m_capturing.load())
        return E_FAIL;  // positions are set while the buffer is stopped
    std::vector<PositionNotify> list(positions, positions + count);
    // Every offset must lie inside the ring and carry an event; one bad entry rejects the whole
    // list.
    for (const auto& p : list)
        if (p.dwOffset >= Size() || !p.hEventNotify)
            return E_INVALIDARG;
    std::lock_guard<std::mutex> lock(m_notifyMutex);
    m_positions = std::move(list);
    return S_OK;
}

void CaptureBuffer::Deliver(const std::uint8_t* bytes, std::size_t count)
{
    if (!m_capturing.load() || !bytes)
        return;
    const std::size_t size = m_ring.size();
    std::size_t pos = m_writePos.load(std::memory_order_relaxed);
    while (count > 0) {
        const std::size_t n = std::min(count, size - pos);
        std::memcpy(m_ring.data() + pos, bytes, n);
        const std::size_t from = pos;
        // Writes in at most two chunks at the ring's end: with size 1000, pos 900 and 300 bytes,
        // the chunks fill 900..999 and 0..199, and pos ends at 200.
        pos = (pos + n) % size;
        m_writePos.store(static_cast<std::uint32_t>(pos), std::memory_order_release);
        {
            std::lock_guard<std::mutex> lock(m_notifyMutex);
            // An event fires when its offset lies in the chunk just written, so in that example
            // offsets 950 and 100 each fire once.
            for (const auto& p : m_positions)
                if (p.dwOffset >= from && p.dwOffset < from + n)
                    p.hEventNotify->Set();
        }
        bytes += n;
        count -= n;
    }
}

HRESULT CaptureNotify::SetNotificationPositions(std::uint32_t count, const PositionNotify* positions)
{
    // Forwards to the buffer it was made from, under the same rules.
    return m_buffer->SetNotificationPositions(count, positions);
}

}  // namespace platform
