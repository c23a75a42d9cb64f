#pragma once

#include <cstdint>
#include <vector>

namespace flash::audio {

// The mixing format: 44100 Hz, stereo, signed 16 bit, interleaved.
constexpr int kMixRate = 44100;

// A decoded sound in the mixing format.
struct PcmClip {
    std::vector<std::int16_t> samples;  // left, right, left, right ...
    std::size_t frames() const { return samples.size() / 2; }
};

// A timeline's stream sound decoded whole, with where each frame's blocks begin.
struct StreamClip {
    PcmClip pcm;
    std::vector<std::int64_t> frameStart;  // per frame, in sample frames; -1: the frame has no block
};

}  // namespace flash::audio
