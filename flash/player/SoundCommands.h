#pragma once

#include "flash/movie/Characters.h"
#include "flash/swf/SoundRecords.h"

namespace flash::player {

// Where the player sends its sound commands; a clip is named by the address of its timeline
// state, valid while it lives. The host wires this to the audio layer.
class SoundCommands {
public:
    using ClipKey = const void*;
    virtual ~SoundCommands() = default;
    virtual void startSound(const movie::SoundEvent& event, ClipKey clip) = 0;
    // A timeline that has a stream sound shows `frame` (0-based).
    virtual void timelineFrame(ClipKey clip, const movie::Timeline& timeline, int frame) = 0;
    // The clip stopped playing (its stream stops; its event sounds play on).
    virtual void clipStopped(ClipKey clip) = 0;
    // The clip left the stage.
    virtual void clipRemoved(ClipKey clip) = 0;
    virtual void stopAllSounds() = 0;
    virtual void setSoundTransform(ClipKey clip, const swf::SoundTransform& transform) = 0;

    // The script Sound object's side. A started sound answers its instance (0: none).
    virtual std::uint64_t startScriptSound(std::shared_ptr<const movie::SoundChar>, const swf::SoundInfo&, ClipKey) { return 0; }
    // True while the instance plays, with the milliseconds it has played over all loops.
    virtual bool scriptSoundPlaying(std::uint64_t, double* positionMs)
    {
        if (positionMs)
            *positionMs = 0;
        return false;
    }
    virtual void stopScriptSound(std::uint64_t) {}
    // True once for an instance that played to its end rather than being stopped.
    virtual bool scriptSoundFinished(std::uint64_t) { return false; }
    virtual void stopSoundsOf(const movie::SoundChar&) {}
    virtual void stopClipSounds(ClipKey) {}
    virtual void setGlobalSoundTransform(const swf::SoundTransform&) {}
};

}  // namespace flash::player
