#pragma once

#include "platform/VideoCompressor.h"

#include <cstddef>
#include <cstdint>
#include <memory>

// A compressor's saved configuration: zero-filled bytes, or none.
using StateBlock = std::unique_ptr<std::uint8_t[]>;
// A zero-filled block of `size` bytes; null when it cannot be had (or size is 0).
StateBlock AllocStateBlock(std::size_t size);

// The capture parameters of the whole process: what the AVI writer records with and what the
// codec chooser shows and changes.
struct CaptureSettingsRecord {
    std::uint32_t compressorFourcc = platform::MakeFourcc('X', 'V', 'I', 'D');
    std::uint32_t quality = 80;          // percent; the chooser offers 1 to 100
    std::uint32_t framesPerSecond = 15;
    // Written by the codec chooser only; the recorder hands the state to the writer when
    // stateFourcc is the compressor in use.
    std::uint32_t stateFourcc = 0;
    std::uint32_t stateSize = 0;
    StateBlock stateData;

    // Back to the values the process starts with.
    void Reset();
};

// Exists before any window, with the values above.
extern CaptureSettingsRecord CaptureSettings;
