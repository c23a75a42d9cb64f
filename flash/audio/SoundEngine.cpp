/*
 * Keeps decoded sound data in caches and drives the Mixer from the player's commands. Event sounds
 * are cached by character id, stream clips by timeline and script sounds by definition pointer.
 * account adds each new clip's size and empties the first two caches when the total passes
 * kMaxCacheBytes. For each clip, a StreamState remembers the last timeline frame seen and whether
 * its stream was started. timelineFrame uses it to continue, restart or stop the stream, and
 * resyncStreams uses it to restart the stream at that frame.
 */
#include "flash/audio/SoundEngine.h"

#include "flash/audio/SoundDecoder.h"

namespace flash::audio {

SoundEngine::SoundEngine(std::shared_ptr<const movie::Movie> movie) : m_movie(std::move(movie)) {}

void SoundEngine::account(std::size_t bytes)
{
    // Callers store the new clip right after this call, so after a clear the count restarts at
    // that clip's size alone. m_scriptSounds is not cleared here.
    m_cacheBytes += bytes;
    if (m_cacheBytes > kMaxCacheBytes) {
        // Playing voices keep their own samples alive; only replays decode again.
        m_events.clear();
        m_streams.clear();
        m_cacheBytes = bytes;
    }
}

std::shared_ptr<const PcmClip> SoundEngine::eventClip(std::uint16_t soundId)
{
    auto it = m_events.find(soundId);
    if (it != m_events.end())
        return it->second;
    const movie::Character* c = m_movie->character(soundId);
    // A missing id or a non-sound character gives null, and startSound then starts nothing.
    if (!c || c->kind != movie::CharKind::Sound)
        return nullptr;
    auto clip = DecodeEventSound(static_cast<const movie::SoundChar*>(c)->sound);
    account(clip->samples.size() * sizeof(std::int16_t));
    m_events.emplace(soundId, clip);
    return clip;
}

std::shared_ptr<const StreamClip> SoundEngine::streamClip(const movie::Timeline& timeline)
{
    auto it = m_streams.find(&timeline);
    if (it != m_streams.end())
        return it->second;
    auto stream = DecodeStream(timeline);
    account(stream->pcm.samples.size() * sizeof(std::int16_t));
    m_streams.emplace(&timeline, stream);
    return stream;
}

void SoundEngine::startSound(const movie::SoundEvent& event, ClipKey clip)
{
    // A stop record stops every voice with this sound id and starts nothing.
    if (event.info.stop) {
        m_mixer.stopSound(event.soundId);
        return;
    }
    if (event.info.noMultiple && m_mixer.isPlaying(event.soundId))
        return;
    if (auto pcm = eventClip(event.soundId))
        m_mixer.startEvent(event.soundId, std::move(pcm), event.info, clip);
}

std::uint64_t SoundEngine::startScriptSound(std::shared_ptr<const movie::SoundChar> sound, const swf::SoundInfo& info, ClipKey clip)
{
    if (!sound)
        return 0;
    // Each definition is decoded once; later starts reuse its samples.
    auto it = m_scriptSounds.find(sound.get());
    if (it == m_scriptSounds.end()) {
        auto pcm = DecodeEventSound(sound->sound);
        account(pcm->samples.size() * sizeof(std::int16_t));
        it = m_scriptSounds.emplace(sound.get(), ScriptSound{sound, std::move(pcm)}).first;
    }
    // A sound of the movie's own library shares its number with the timeline's voices, so that
    // a StartSound stop reaches it too.
    const bool own = m_movie->character(sound->id) == sound.get();
    // Foreign sounds get id 0, so stopSound on their number never reaches them. Passing the
    // definition pointer as the source lets stopSoundsOf find them.
    return m_mixer.startEvent(own ? sound->id : 0, it->second.pcm, info, clip, sound.get());
}

void SoundEngine::stopSoundsOf(const movie::SoundChar& sound)
{
    if (m_movie->character(sound.id) == &sound)
        m_mixer.stopSound(sound.id);
    m_mixer.stopSource(&sound);
}

void SoundEngine::timelineFrame(ClipKey clip, const movie::Timeline& timeline, int frame)
{
    if (!timeline.hasStream || frame < 0 || std::size_t(frame) >= timeline.frames.size())
        return;
    StreamState& state = m_streamStates[clip];
    // lastFrame starts at -2, so a first visit to frame 0 does not count as following. Frames 3
    // then 4 play on. A jump from 4 to 10 restarts the stream at frame 10's start if that frame
    // has blocks, or stops it if not.
    const bool follows = frame == state.lastFrame + 1;
    state.lastFrame = frame;
    state.timeline = &timeline;
    if (follows && state.started)
        return;  // plays straight on
    if (!timeline.frames[std::size_t(frame)].streamBlocks.empty()) {
        auto stream = streamClip(timeline);
        const std::int64_t at = stream->frameStart[std::size_t(frame)];
        // The clamp turns a start of -1 into 0.
        m_mixer.startStream(clip, stream, std::size_t(std::max<std::int64_t>(0, at)));
        state.started = true;
    } else if (!follows) {
        m_mixer.stopStream(clip);
        state.started = false;
    }
}

void SoundEngine::resyncStreams()
{
    for (auto& [clip, state] : m_streamStates) {
        // Streams that ended on their own or were never started are left alone, as is a frame with
        // no start of its own.
        if (!state.started || !state.timeline || !m_mixer.streamPlaying(clip))
            continue;
        auto stream = streamClip(*state.timeline);
        const std::int64_t at = stream->frameStart[std::size_t(state.lastFrame)];
        if (at >= 0)
            m_mixer.startStream(clip, stream, std::size_t(at));
    }
}

void SoundEngine::clipStopped(ClipKey clip)
{
    m_mixer.stopStream(clip);
    m_streamStates.erase(clip);
}

void SoundEngine::clipRemoved(ClipKey clip)
{
    // Unlike clipStopped, this also stops the clip's event sounds and drops its transform. Erasing
    // the state makes the next timelineFrame for that key a fresh start.
    m_mixer.stopClip(clip);
    m_streamStates.erase(clip);
}

void SoundEngine::stopAll()
{
    m_mixer.stopAll();
    // lastFrame is kept but started is cleared, so the next frame with blocks restarts the stream
    // even when it follows.
    for (auto& [clip, state] : m_streamStates)
        state.started = false;
}

}  // namespace flash::audio
