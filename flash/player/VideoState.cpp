#include "flash/player/VideoState.h"

#if __has_include("flash/media/VideoDecoder.h")
#include "flash/media/VideoDecoder.h"
#define TESSALY_HAVE_VIDEO 1
#endif

namespace flash::player {

struct VideoState::Decoder {
#ifdef TESSALY_HAVE_VIDEO
    explicit Decoder(const movie::VideoChar& v) : d(v.codec, v.width, v.height) {}
    media::VideoStreamDecoder d;
#else
    explicit Decoder(const movie::VideoChar&) {}
#endif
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
#ifdef TESSALY_HAVE_VIDEO
    for (auto it = m_video.frames.upper_bound(m_last); it != m_video.frames.end() && it->first <= number; ++it) {
        QImage img = m_decoder->d.decode(it->second);
        if (!img.isNull())
            m_image = img;
    }
#endif
    m_last = number;
    return m_image;
}

}  // namespace flash::player
