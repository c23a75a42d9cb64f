// The player's sound side: what a frame, a removal or a button asks of the sound layer.
#include "flash/player/Player.h"

namespace flash::player {

void Player::frameSounds(TimelineState& t, int frame)
{
    if (!m_sound)
        return;
    const movie::Frame& f = t.timeline->frames[std::size_t(frame)];
    for (const movie::SoundEvent& e : f.soundEvents) {
        if (!t.library || t.library == m_movie) {
            m_sound->startSound(e, &t);
            continue;
        }
        // A loaded movie's sound ids name its own sounds: hand over the sound itself.
        const auto* c = dynamic_cast<const movie::SoundChar*>(t.library->character(e.soundId));
        if (!c)
            continue;
        if (e.info.stop)
            m_sound->stopSoundsOf(*c);
        else
            m_sound->startScriptSound(std::shared_ptr<const movie::SoundChar>(t.library, c), e.info, &t);
    }
    if (t.timeline->hasStream)
        m_sound->timelineFrame(&t, *t.timeline, frame);
}

void Player::clipGone(TimelineState& t)
{
    if (m_sound)
        m_sound->clipRemoved(&t);
}

void Player::startSound(const movie::SoundEvent& event)
{
    if (m_sound && event.soundId != 0)
        m_sound->startSound(event, m_root->sprite.get());
}

void Player::stopAllSounds()
{
    if (m_sound)
        m_sound->stopAllSounds();
}

}  // namespace flash::player
