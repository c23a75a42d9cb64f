#pragma once

#include "flash/audio/PcmClip.h"
#include "flash/swf/SoundRecords.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace flash::audio {

// Which clip a sound belongs to (for its transform, its stream and stopping with it).
using ClipKey = const void*;

// Sums the playing sounds into the mixing format when asked for samples (by the stepper, or
// by the sound output's thread) and counts the sample frames it has produced: the sample clock.
// Thread-safe.
class Mixer {
public:
    static constexpr std::size_t kMaxVoices = 32;

    // An event sound with its sound info (stop and no-multiple are the caller's business).
    // Answers the voice's instance number (0 when nothing started); `source` names what it
    // plays, for stopping every voice of one sound.
    std::uint64_t startEvent(std::uint16_t soundId, std::shared_ptr<const PcmClip> clip, const swf::SoundInfo& info, ClipKey clipKey,
                             const void* source = nullptr);
    // A clip's stream sound from the given sample frame; replaces the clip's stream.
    void startStream(ClipKey clipKey, std::shared_ptr<const StreamClip> stream, std::size_t fromFrame);
    void stopSound(std::uint16_t soundId);
    void stopStream(ClipKey clipKey);
    void stopClip(ClipKey clipKey);  // its stream, its event sounds and its transform
    void stopAll();
    bool isPlaying(std::uint16_t soundId) const;
    bool streamPlaying(ClipKey clipKey) const;
    bool anyStreamPlaying() const;
    std::size_t voices() const;
    void setTransform(ClipKey clipKey, const swf::SoundTransform& transform);
    // Over every voice, after the clip's own transform.
    void setGlobalTransform(const swf::SoundTransform& transform);
    // An instance still playing: true with the sample frames it has played over all loops.
    bool instancePlaying(std::uint64_t instance, std::uint64_t* played = nullptr) const;
    void stopInstance(std::uint64_t instance);
    // True once for an instance that played to its end (not stopped); forgets it then.
    bool takeFinished(std::uint64_t instance);
    // Every voice of the clip, event sounds and stream alike (its transform stays).
    void stopVoicesOf(ClipKey clipKey);
    void stopSource(const void* source);

    // Writes `frames` sample frames (2 interleaved values each) and moves the clock on.
    void mix(std::int16_t* out, std::size_t frames);
    // Sample frames mixed so far.
    std::uint64_t clock() const { return m_clock.load(); }

private:
    struct Voice {
        std::shared_ptr<const void> owner;  // keeps the samples alive
        const std::int16_t* samples = nullptr;
        std::size_t start = 0, end = 0, pos = 0;
        int loopsLeft = 1;
        std::uint64_t elapsed = 0;  // frames played, over all loops (the envelope's time)
        std::vector<swf::EnvelopePoint> envelope;
        ClipKey clip = nullptr;
        const void* source = nullptr;
        std::uint64_t instance = 0;
        std::uint16_t soundId = 0;
        bool stream = false;
    };
    void addLocked(Voice v);
    static void envelopeAt(const std::vector<swf::EnvelopePoint>& env, std::uint64_t at, int& left, int& right);

    mutable std::mutex m_mutex;
    std::vector<Voice> m_voices;  // oldest first
    std::map<ClipKey, swf::SoundTransform> m_transforms;
    swf::SoundTransform m_global;
    std::uint64_t m_nextInstance = 1;
    std::vector<std::uint64_t> m_finished;  // recent natural ends, oldest first
    std::vector<std::int32_t> m_acc;
    std::atomic<std::uint64_t> m_clock{0};
};

}  // namespace flash::audio
