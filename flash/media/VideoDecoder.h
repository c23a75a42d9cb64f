#pragma once

#include <QByteArray>
#include <QImage>

#include <memory>

namespace flash::media {

// Decodes the frames of one DefineVideoStream, in order, through libavcodec. Codec ids are the
// movie format's: 2 Sorenson H.263, 3 screen video, 4 VP6, 5 VP6 with alpha, 6 screen video 2,
// 7 H.264 (AVC packets as FLV carries them: sequence headers configure, NAL units decode).
// Each decoded frame comes back as a premultiplied ARGB image at the stream's size; a frame that
// cannot be decoded (damaged data, an unknown codec, a codec still waiting for its setup) gives a
// null image and the next frame is tried afresh. A frame larger than the stream allows is
// refused the same way.
// Video frames are refused beyond the stream's declared size (rounded up to whole 16-pixel
// blocks) and beyond these ceilings, whatever the stream declares.
constexpr int kMaxVideoSide = 4096;
constexpr qint64 kMaxVideoPixels = 2048 * 2048;

class VideoStreamDecoder {
public:
    VideoStreamDecoder(int codecId, int width, int height);
    ~VideoStreamDecoder();
    VideoStreamDecoder(const VideoStreamDecoder&) = delete;
    VideoStreamDecoder& operator=(const VideoStreamDecoder&) = delete;

    QImage decode(const QByteArray& videoFrameData);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace flash::media
