#pragma once

#include "offline/Profile.h"
#include "offline/Status.h"

#include <QImage>
#include <QSize>
#include <QString>
#include <cstdint>
#include <memory>

namespace offline {

// What the output holds: made once, before the first frame.
struct MediaSpec {
    const Profile* profile = nullptr;
    QSize size;
    int rateNum = 24;  // frames per second as a fraction
    int rateDen = 1;
    bool alpha = false;
    bool audio = false;
    int audioRate = 44100;  // the samples handed in: interleaved stereo s16 at this rate
    // The avi profile: the live recorder's compressor and quality (0..10000, or the default).
    std::uint32_t aviFourcc = 0;
    std::uint32_t aviQuality = 0xFFFFFFFFu;
    // Bitrates in bits per second (0: the profile's own), and the sound's rate and channels
    // in the file (0: the encoder's choice nearest 44.1 kHz stereo).
    std::int64_t videoBitrate = 0;
    std::int64_t audioBitrate = 0;
    int outputSampleRate = 0;
    int outputChannels = 0;
};

// Streams pictures and sound straight into libavcodec encoders and a libavformat muxer.
// A writer that is destroyed before finish() removes what it wrote.
class MediaWriter {
public:
    MediaWriter();
    ~MediaWriter();
    MediaWriter(const MediaWriter&) = delete;
    MediaWriter& operator=(const MediaWriter&) = delete;

    // `path`: the output file, or for a picture sequence the folder (created here).
    bool open(const QString& path, const MediaSpec& spec);
    // A picture of the opened size: ARGB32 (premultiplied or not) or RGB32; Indexed8 with its
    // colour table for a palette profile.
    bool writeVideo(const QImage& picture);
    // `frames` interleaved stereo sample frames.
    bool writeAudio(const std::int16_t* samples, std::size_t frames);
    // Drains the encoders and closes the file. False when anything failed on the way.
    bool finish();
    // Closes and removes the partial output.
    void abort();

    Status status() const { return m_status; }
    const QString& error() const { return m_error; }
    std::int64_t videoFrames() const { return m_videoFrames; }
    std::int64_t audioFrames() const { return m_audioIn; }

private:
    struct Impl;
    bool fail(Status s, const QString& why, int averror = 0);
    bool failIo(int averror, const QString& what);

    std::unique_ptr<Impl> d;
    QString m_path;
    bool m_open = false;
    bool m_finished = false;
    Status m_status = Status::Ok;
    QString m_error;
    std::int64_t m_videoFrames = 0;
    std::int64_t m_audioIn = 0;
};

}  // namespace offline
