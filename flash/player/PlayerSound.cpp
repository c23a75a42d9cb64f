// The player's sound side: what a frame, a removal or a button asks of the sound layer.
#include "flash/player/Player.h"

namespace flash::player {

void Player::frameSounds(TimelineState& t, int frame)
{
    if (!m_sound)
        return;
    const movie::Frame& f = t.timeline->frames[std::size_t(frame)];
    for (const movie::SoundEvent& e : f.soundEvents)
        playSoundEvent(e, t.library, &t);
    if (t.timeline->hasStream)
        m_sound->timelineFrame(&t, *t.timeline, frame);
}

void Player::playSoundEvent(const movie::SoundEvent& e, const std::shared_ptr<const movie::Movie>& library, const void* clip)
{
    if (!m_sound || e.soundId == 0)
        return;
    if (!library || library == m_movie) {
        m_sound->startSound(e, clip);
        return;
    }
    // A loaded movie's sound ids name its own sounds: hand over the sound itself.
    const auto* c = dynamic_cast<const movie::SoundChar*>(library->character(e.soundId));
    if (!c)
        return;
    if (e.info.stop)
        m_sound->stopSoundsOf(*c);
    else
        m_sound->startScriptSound(std::shared_ptr<const movie::SoundChar>(library, c), e.info, clip);
}

void Player::buttonSound(const DisplayObject& button, int change)
{
    const auto* def = dynamic_cast<const movie::ButtonChar*>(button.character);
    if (!m_sound || !def || !button.sprite || change < 0 || change > 3)
        return;
    const auto* sounds = libraryOf(*button.sprite).buttonSounds(def->id);
    // Event sounds: they play on after the button is gone, as the timeline's do.
    if (sounds)
        playSoundEvent((*sounds)[std::size_t(change)], button.sprite->library, m_root->sprite.get());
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
