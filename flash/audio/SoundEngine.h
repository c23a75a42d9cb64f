#pragma once

#include "flash/audio/Mixer.h"
#include "flash/movie/Movie.h"

#include <map>
#include <memory>

namespace flash::audio {

// The movie's sounds as the player commands them: decodes each sound once, on first use,
// and starts, continues and stops voices on the mixer. Used on the playback thread only; the
// mixer it feeds may be pulled from another thread.
class SoundEngine {
public:
    explicit SoundEngine(std::shared_ptr<const movie::Movie> movie);

    // An event sound with its sound info: stop, no-multiple, in and out points, loops, envelope.
    void startSound(const movie::SoundEvent& event, ClipKey clip);
    // A timeline shows `frame` (0-based). Its stream starts at the frame that holds its first
    // block, plays on while the frames follow one another, and starts again at the frame's
    // position after a jump.
    void timelineFrame(ClipKey clip, const movie::Timeline& timeline, int frame);
    // The clip left the stage or stopped: its stream stops.
    void clipStopped(ClipKey clip);
    void clipRemoved(ClipKey clip);
    void stopAll();
    // Puts every playing stream back at the start of its clip's current frame (after the
    // sound output stalled while the pictures went on).
    void resyncStreams();
    void setTransform(ClipKey clip, const swf::SoundTransform& transform) { m_mixer.setTransform(clip, transform); }
    // A script's Sound object: any sound definition (the movie's, a loaded one's, or an MP3
    // file read beside the movie), decoded once while it is kept. Answers the instance.
    std::uint64_t startScriptSound(std::shared_ptr<const movie::SoundChar> sound, const swf::SoundInfo& info, ClipKey clip);
    // Every voice of that sound, started by a timeline or a script.
    void stopSoundsOf(const movie::SoundChar& sound);

    Mixer& mixer() { return m_mixer; }

    // Decoded sounds kept for replay, in bytes; beyond this the cache starts again.
    static constexpr std::size_t kMaxCacheBytes = std::size_t(512) << 20;

private:
    std::shared_ptr<const PcmClip> eventClip(std::uint16_t soundId);
    std::shared_ptr<const StreamClip> streamClip(const movie::Timeline& timeline);
    void account(std::size_t bytes);

    struct StreamState {
        int lastFrame = -2;
        bool started = false;
        const movie::Timeline* timeline = nullptr;
    };

    std::shared_ptr<const movie::Movie> m_movie;
    Mixer m_mixer;
    std::map<std::uint16_t, std::shared_ptr<const PcmClip>> m_events;
    std::map<const movie::Timeline*, std::shared_ptr<const StreamClip>> m_streams;
    std::map<ClipKey, StreamState> m_streamStates;
    struct ScriptSound {
        std::shared_ptr<const movie::SoundChar> sound;  // keeps the key's address taken
        std::shared_ptr<const PcmClip> pcm;
    };
    std::map<const movie::SoundChar*, ScriptSound> m_scriptSounds;
    std::size_t m_cacheBytes = 0;
};

}  // namespace flash::audio
