#pragma once

#include "platform/CaptureBuffer.h"

#include <string>
#include <vector>

namespace platform {

struct PulseSourceInfo {
    std::string name;         // the server's identifier of the source
    std::string description;  // what a person reads ("Monitor of Null Output")
    bool monitor = false;     // records what an output plays
    bool isDefault = false;   // the server's default source
};

// Asks the sound server for its sources, the default source first. False when no server
// answers within the time-out (a server is never started for this).
bool QueryPulseSources(std::vector<PulseSourceInfo>* sources, int timeoutMs = 3000);

// The capture backend over PulseAudio record streams.
ICaptureBackend& PulseCaptureBackend();

}  // namespace platform
