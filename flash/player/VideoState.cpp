#include "flash/player/VideoState.h"

#include "flash/media/VideoDecoder.h"

#include <algorithm>
#include <iterator>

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
    // A jump far ahead decodes only the last frames before the target, as many as a bounded
    // number of pixels allows: later frames then build on a partial picture, never for minutes.
    const qint64 side = media::kMaxVideoSide;
    const qint64 area = m_video.width > 0 && m_video.height > 0 && m_video.width <= side && m_video.height <= side
        ? qint64(m_video.width) * m_video.height
        : media::kMaxVideoPixels;
    const qint64 allowed = std::max<qint64>(1, kMaxDecodePixelsPerStep / std::max<qint64>(1, std::min(area, media::kMaxVideoPixels)));
    auto first = m_video.frames.upper_bound(m_last);
    const auto last = m_video.frames.upper_bound(number);
    const qint64 pending = std::distance(first, last);
    if (pending > allowed)
        std::advance(first, pending - allowed);
    for (auto it = first; it != last; ++it) {
        QImage img = m_decoder->d.decode(it->second);
        if (!img.isNull())
            m_image = img;
    }
    m_last = number;
    return m_image;
}

}  // namespace flash::player
