/*
 * Mixes event sounds and per-clip streams into one interleaved 16-bit stereo buffer. Each playing
 * sound is a Voice holding a frame range, a position and a loop count, and a shared owner keeps
 * its samples alive. One mutex guards the voice list, the transforms, the finished list and the
 * clock, and mix holds it for the whole mix. startEvent and startStream append voices, and the
 * stop calls remove them by instance, sound id, clip or source. mix advances every voice, records
 * finished event instances for takeFinished, and removes voices that are done.
 */
#include "flash/audio/Mixer.h"

#include <algorithm>
#include <cmath>

namespace flash::audio {

void Mixer::addLocked(Voice v)
{
    // An empty or reversed range would play nothing, so no voice is added.
    if (v.start >= v.end)
        return;
    // Voices are appended, so the front is the oldest. The first non-stream voice is therefore the
    // oldest event sound, and the front voice is the oldest stream.
    if (m_voices.size() >= kMaxVoices) {
        // Full: the oldest event sound makes room; streams are kept while any event sound plays.
        auto victim = std::find_if(m_voices.begin(), m_voices.end(), [](const Voice& o) { return !o.stream; });
        if (victim == m_voices.end())
            victim = m_voices.begin();
        m_voices.erase(victim);
    }
    m_voices.push_back(std::move(v));
}

std::uint64_t Mixer::startEvent(std::uint16_t soundId, std::shared_ptr<const PcmClip> clip, const swf::SoundInfo& info,
                               ClipKey clipKey, const void* source)
{
    if (!clip)
        return 0;
    Voice v;
    v.samples = clip->samples.data();
    const std::size_t frames = clip->frames();
    // The in and out points are clamped to the clip length, and an out point of 0 means the clip's
    // end. For example, with a clip of 1000 frames, an in point of 200 and an out point of 1500,
    // the range is 200 to 1000.
    v.start = info.hasInPoint ? std::min<std::size_t>(info.inPoint, frames) : 0;
    v.end = info.hasOutPoint && info.outPoint > 0 ? std::min<std::size_t>(info.outPoint, frames) : frames;
    v.pos = v.start;
    // A loop count below 1 still plays the range once.
    v.loopsLeft = std::max(1, info.loops);
    v.envelope = info.envelope;
    // Points out of order in a file would make the envelope run backwards: keep time order.
    std::stable_sort(v.envelope.begin(), v.envelope.end(),
                     [](const swf::EnvelopePoint& a, const swf::EnvelopePoint& b) { return a.position < b.position; });
    v.clip = clipKey;
    v.soundId = soundId;
    v.source = source;
    v.owner = std::move(clip);
    std::lock_guard lock(m_mutex);
    // The counter is taken under the lock, so two starts on different threads never get the same
    // instance.
    v.instance = m_nextInstance++;
    const std::uint64_t instance = v.instance;
    // A range emptied by clamping returns 0, just as a null clip does. Callers get 0 for every
    // sound that does not play.
    if (v.start >= v.end)
        return 0;
    addLocked(std::move(v));
    return instance;
}

void Mixer::setGlobalTransform(const swf::SoundTransform& transform)
{
    std::lock_guard lock(m_mutex);
    m_global = transform;
}

bool Mixer::instancePlaying(std::uint64_t instance, std::uint64_t* played) const
{
    std::lock_guard lock(m_mutex);
    for (const Voice& v : m_voices)
        if (v.instance == instance && instance != 0) {
            if (played)
                *played = v.elapsed;
            return true;
        }
    return false;
}

// Each finished instance is handed out once, because a match is removed from the list.
bool Mixer::takeFinished(std::uint64_t instance)
{
    std::lock_guard lock(m_mutex);
    auto it = std::find(m_finished.begin(), m_finished.end(), instance);
    if (it == m_finished.end())
        return false;
    m_finished.erase(it);
    return true;
}

void Mixer::stopInstance(std::uint64_t instance)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_voices, [instance](const Voice& o) { return o.instance == instance; });
}

void Mixer::stopVoicesOf(ClipKey clipKey)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_voices, [clipKey](const Voice& o) { return o.clip == clipKey; });
}

void Mixer::stopSource(const void* source)
{
    std::lock_guard lock(m_mutex);
    // A null source matches no voice, so voices started without a source survive this call.
    std::erase_if(m_voices, [source](const Voice& o) { return source && o.source == source; });
}

void Mixer::startStream(ClipKey clipKey, std::shared_ptr<const StreamClip> stream, std::size_t fromFrame)
{
    if (!stream)
        return;
    Voice v;
    v.samples = stream->pcm.samples.data();
    v.end = stream->pcm.frames();
    // Clamping fromFrame to the end makes a start past the end an empty range, which addLocked
    // drops.
    v.start = v.pos = std::min(fromFrame, v.end);
    v.clip = clipKey;
    v.stream = true;
    v.owner = std::move(stream);
    std::lock_guard lock(m_mutex);
    // A clip has at most one stream, so the old one is replaced.
    std::erase_if(m_voices, [clipKey](const Voice& o) { return o.stream && o.clip == clipKey; });
    addLocked(std::move(v));
}

void Mixer::stopSound(std::uint16_t soundId)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_voices, [soundId](const Voice& o) { return !o.stream && o.soundId == soundId; });
}

void Mixer::stopStream(ClipKey clipKey)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_voices, [clipKey](const Voice& o) { return o.stream && o.clip == clipKey; });
}

void Mixer::stopClip(ClipKey clipKey)
{
    std::lock_guard lock(m_mutex);
    // Event sounds play on after their clip has gone, as in the reference player; only the
    // clip's stream and transform go with it.
    std::erase_if(m_voices, [clipKey](const Voice& o) { return o.stream && o.clip == clipKey; });
    // Clearing the key keeps these voices playing, but they no longer match the clip's key, so
    // later clip-based stops and that clip's transform no longer reach them.
    for (Voice& v : m_voices)
        if (v.clip == clipKey)
            v.clip = nullptr;
    m_transforms.erase(clipKey);
}

void Mixer::stopAll()
{
    std::lock_guard lock(m_mutex);
    m_voices.clear();
}

bool Mixer::isPlaying(std::uint16_t soundId) const
{
    std::lock_guard lock(m_mutex);
    return std::any_of(m_voices.begin(), m_voices.end(), [soundId](const Voice& o) { return !o.stream && o.soundId == soundId; });
}

bool Mixer::streamPlaying(ClipKey clipKey) const
{
    std::lock_guard lock(m_mutex);
    return std::any_of(m_voices.begin(), m_voices.end(), [clipKey](const Voice& o) { return o.stream && o.clip == clipKey; });
}

bool Mixer::anyStreamPlaying() const
{
    std::lock_guard lock(m_mutex);
    return std::any_of(m_voices.begin(), m_voices.end(), [](const Voice& o) { return o.stream; });
}

std::size_t Mixer::voices() const
{
    std::lock_guard lock(m_mutex);
    return m_voices.size();
}

void Mixer::setTransform(ClipKey clipKey, const swf::SoundTransform& transform)
{
    std::lock_guard lock(m_mutex);
    // An identity transform is stored as no entry, which lets mix take the plain path for the
    // clip's voices.
    if (transform.isIdentity())
        m_transforms.erase(clipKey);
    else
        m_transforms[clipKey] = transform;
}

// Precondition: env is non-empty and sorted by position. startEvent sorts it, and mix calls this
// only when it is non-empty. A level of 32768 is unity because mix shifts the product right by 15.
// For example, points at 0 with level 0 and at 100 with level 32768 give 8192 at position 25.
void Mixer::envelopeAt(const std::vector<swf::EnvelopePoint>& env, std::uint64_t at, int& left, int& right)
{
    // Before the first point its level holds, after the last point the last level; straight
    // lines between.
    auto next = std::upper_bound(env.begin(), env.end(), at, [](std::uint64_t t, const swf::EnvelopePoint& p) { return t < p.position; });
    if (next == env.begin()) {
        left = next->left;
        right = next->right;
    } else if (next == env.end()) {
        left = env.back().left;
        right = env.back().right;
    } else {
        const auto& a = *(next - 1);
        const auto& b = *next;
        const double t = double(at - a.position) / double(b.position - a.position);
        left = int(std::lround(a.left + (int(b.left) - int(a.left)) * t));
        right = int(std::lround(a.right + (int(b.right) - int(a.right)) * t));
    }
    // The cap keeps an envelope from amplifying past unity.
    left = std::min(left, 32768);
    right = std::min(right, 32768);
}

void Mixer::mix(std::int16_t* out, std::size_t frames)
{
    std::lock_guard lock(m_mutex);
    // Voices are summed in 32 bits so that overlapping loud voices do not wrap before the final
    // clamp.
    m_acc.assign(frames * 2, 0);
    std::int32_t* acc = m_acc.data();
    for (Voice& v : m_voices) {
        auto tf = m_transforms.find(v.clip);
        swf::SoundTransform combined;
        if (!m_global.isIdentity()) {
            // The global transform applies after the clip's: out = G * C * in.
            const swf::SoundTransform c = tf != m_transforms.end() ? tf->second : swf::SoundTransform{};
            const swf::SoundTransform& g = m_global;
            combined.volume = c.volume * g.volume;
            combined.leftToLeft = g.leftToLeft * c.leftToLeft + g.rightToLeft * c.leftToRight;
            combined.rightToLeft = g.leftToLeft * c.rightToLeft + g.rightToLeft * c.rightToRight;
            combined.leftToRight = g.leftToRight * c.leftToLeft + g.rightToRight * c.leftToRight;
            combined.rightToRight = g.leftToRight * c.rightToLeft + g.rightToRight * c.rightToRight;
        }
        // The transform is the combined one when a global transform is set, otherwise the clip's
        // own if it has one, and null when there is neither.
        const swf::SoundTransform* transform = !m_global.isIdentity() ? &combined : tf != m_transforms.end() ? &tf->second : nullptr;
        const bool plain = v.envelope.empty() && !transform;
        std::int32_t gLL = 32768, gRL = 0, gLR = 0, gRR = 32768;
        if (transform) {
            const swf::SoundTransform& t = *transform;
            // Gains are fixed point with 32768 as 1.0, and the scaled factor is clamped to between
            // -8 and 8. For example, a volume of 0.5 with leftToLeft 1 gives a gain of 16384.
            auto g = [&t](double x) { return std::int32_t(std::lround(std::clamp(x * t.volume, -8.0, 8.0) * 32768)); };
            gLL = g(t.leftToLeft);
            gRL = g(t.rightToLeft);
            gLR = g(t.leftToRight);
            gRR = g(t.rightToRight);
        }
        std::size_t i = 0;
        while (i < frames) {
            // At the end of a pass, one loop is spent. If any remain, the voice rewinds to its in
            // point and keeps filling the same output block.
            if (v.pos >= v.end) {
                if (--v.loopsLeft <= 0)
                    break;
                v.pos = v.start;
            }
            // Each chunk stops at the output's end or the range's end, whichever comes first.
            const std::size_t n = std::min(frames - i, v.end - v.pos);
            const std::int16_t* s = v.samples + v.pos * 2;
            std::int32_t* d = acc + i * 2;
            if (plain) {
                for (std::size_t k = 0; k < n * 2; ++k)
                    d[k] += s[k];
            } else {
                for (std::size_t k = 0; k < n; ++k) {
                    std::int64_t l = s[2 * k], r = s[2 * k + 1];
                    if (!v.envelope.empty()) {
                        int el = 32768, er = 32768;
                        // The envelope is indexed by elapsed frames, so its time runs on across
                        // loops.
                        envelopeAt(v.envelope, v.elapsed + k, el, er);
                        l = (l * el) >> 15;
                        r = (r * er) >> 15;
                    }
                    d[2 * k] += std::int32_t((l * gLL + r * gRL) >> 15);
                    d[2 * k + 1] += std::int32_t((l * gLR + r * gRR) >> 15);
                }
            }
            v.pos += n;
            v.elapsed += n;
            i += n;
        }
    }
    // Only event voices carry a nonzero instance. A voice counts as done when it stands at its end
    // with no loop left, which is the same test used for removal below.
    for (const Voice& v : m_voices)
        if (v.instance && v.pos >= v.end && v.loopsLeft <= 1)
            m_finished.push_back(v.instance);
    // Only the newest 256 finished instances are kept, so entries nobody collects cannot grow the
    // list without limit.
    if (m_finished.size() > 256)
        m_finished.erase(m_finished.begin(), m_finished.end() - 256);
    std::erase_if(m_voices, [](const Voice& v) { return v.pos >= v.end && v.loopsLeft <= 1; });
    // Each summed sample is clamped to the 16-bit range.
    for (std::size_t k = 0; k < frames * 2; ++k)
        out[k] = std::int16_t(std::clamp<std::int32_t>(acc[k], -32768, 32767));
    // The clock counts output frames mixed, whether or not any voice played.
    m_clock += frames;
}

}  // namespace flash::audio
