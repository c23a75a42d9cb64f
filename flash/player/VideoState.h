#pragma once

#include "flash/movie/Characters.h"

#include <QImage>
#include <memory>

namespace flash::player {

// Decodes a placed video's frames in order and keeps the last picture.
class VideoState {
public:
    explicit VideoState(const movie::VideoChar& video);
    ~VideoState();
    // The picture for timeline frame `number` (the ratio of the placement).
    const QImage& frame(int number);

    // Pixels of decoding one call may ask for, at the stream's size per frame.
    static constexpr qint64 kMaxDecodePixelsPerStep = 32'000'000;

private:
    struct Decoder;
    const movie::VideoChar& m_video;
    std::unique_ptr<Decoder> m_decoder;
    int m_last = -1;
    QImage m_image;
};

}  // namespace flash::player
