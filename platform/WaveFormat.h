#pragma once

#include <cstdint>

namespace platform {

constexpr std::uint16_t kWaveFormatPcm = 1;

// A sample format description as WAVE files and capture buffers carry it (18 bytes on disk;
// cbSize extra bytes may follow for formats other than PCM).
struct WaveFormatEx {
    std::uint16_t wFormatTag = 0;
    std::uint16_t nChannels = 0;
    std::uint32_t nSamplesPerSec = 0;
    std::uint32_t nAvgBytesPerSec = 0;
    std::uint16_t nBlockAlign = 0;
    std::uint16_t wBitsPerSample = 0;
    std::uint16_t cbSize = 0;

    friend bool operator==(const WaveFormatEx&, const WaveFormatEx&) = default;
};

constexpr int kWaveFormatExBytes = 18;

// Plain PCM: block alignment and byte rate follow from channels, rate and sample width.
constexpr WaveFormatEx MakePcmFormat(std::uint16_t channels, std::uint32_t samplesPerSec, std::uint16_t bitsPerSample)
{
    WaveFormatEx f;
    f.wFormatTag = kWaveFormatPcm;
    f.nChannels = channels;
    f.nSamplesPerSec = samplesPerSec;
    f.wBitsPerSample = bitsPerSample;
    f.nBlockAlign = static_cast<std::uint16_t>(channels * bitsPerSample / 8);
    f.nAvgBytesPerSec = samplesPerSec * f.nBlockAlign;
    return f;
}

}  // namespace platform
