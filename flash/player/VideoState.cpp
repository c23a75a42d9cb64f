#include "flash/player/VideoState.h"

#include "flash/media/VideoDecoder.h"

namespace flash::player {

struct VideoState::Decoder {
    explicit Decoder(const movie::VideoChar& v) : d(v.codec, v.width, v.height) {}
    media::VideoStreamDecoder d;
};

VideoState::VideoState(const movie::VideoChar& video) : m_video(video) {}
VideoState::~VideoState() = default;

const QImage& VideoState::frame(int number)
{
    if (number == m_last)
        return m_image;
    // Going back restarts the decoder: frames depend on their predecessors.
    if (!m_decoder || number < m_last) {
        m_decoder = std::make_unique<Decoder>(m_video);
        m_last = -1;
    }
    for (auto it = m_video.frames.upper_bound(m_last); it != m_video.frames.end() && it->first <= number; ++it) {
        QImage img = m_decoder->d.decode(it->second);
        if (!img.isNull())
            m_image = img;
    }
    m_last = number;
    return m_image;
}

}  // namespace flash::player
