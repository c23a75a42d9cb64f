#pragma once

#include "flash/render/RenderSink.h"
#include "offline/Profile.h"
#include "offline/Status.h"

#include <QColor>
#include <QSize>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace flash::movie {
class Movie;
}

namespace offline {

enum class SoundTrack { Auto, Always, Never };

// Encoders chosen by libavcodec name, as the program's output profiles name them; the
// container follows from the extension.
struct EncoderChoice {
    QByteArray extension;  // with its point: ".avi"
    QByteArray videoCodec;
    QByteArray audioCodec;
    std::int64_t videoBitrate = 0;  // bits per second; 0: the encoder's default
    std::int64_t audioBitrate = 0;
    int sampleRate = 0;  // 0: the movie's 44.1 kHz
    int channels = 0;    // 1 or 2; 0: stereo
};

// "1000k", "2M", "128000": bits per second; 0 when it does not parse.
std::int64_t ParseBitrate(const QString& text);

// One movie to convert and how.
struct ConvertOptions {
    QString moviePath;
    QString outputPath;  // the file; the folder for a picture sequence
    const Profile* profile = &DefaultProfile();
    QSize size;          // empty: the stage size times scale
    double scale = 1.0;
    int fps = 0;         // 0: the movie's own rate, one picture per movie frame
    int firstFrame = 0;  // --frames A-B, 1-based; 0: from the start to where the movie ends
    int lastFrame = 0;
    double durationSeconds = 0;  // 0: where the movie ends
    int loops = 1;               // times through the main timeline of a movie that loops
    flash::render::Quality quality = flash::render::Quality::High;
    bool transparent = false;
    std::optional<QColor> background;  // instead of the movie's own
    SoundTrack sound = SoundTrack::Auto;
    // The avi profile: the live recorder's compressor and quality (0..10000).
    std::uint32_t aviFourcc = 0x44495658;  // XVID
    std::uint32_t aviQuality = 8000;
    // Instead of the profile: encoders named one by one (the program's output profiles).
    std::optional<EncoderChoice> encoders;
    // Nothing runs longer than this much movie time, whatever else is asked.
    double limitSeconds = 4 * 3600;
};

// Where the conversion stops, in movie frames (1 is the first frame shown).
struct EndPlan {
    std::int64_t first = 1;
    std::int64_t last = 1;
    bool untilStopped = false;  // also ends at the first frame where the movie has stopped
    QString reason;             // for the report: why `last`
};

struct ConvertProgress {
    std::int64_t frame = 0;   // output pictures written
    std::int64_t frames = 0;  // output pictures planned (a stopping movie may end sooner)
    double seconds = 0;       // of output written
    int pass = 1;             // the palette profile walks the movie twice
    int passes = 1;
};

struct ConvertResult {
    Status status = Status::Ok;
    QString message;
    QString output;
    QSize size;
    std::int64_t frames = 0;       // pictures written
    std::int64_t movieFrames = 0;  // movie frames stepped inside the output
    std::int64_t audioFrames = 0;  // stereo sample frames at 44.1 kHz handed to the encoder
    bool audio = false;
    double seconds = 0;            // of output
    QString ended;                 // where and why it ended
};

// Loads a movie with the messages a user expects for a missing file or a file that is not a
// movie. Null on failure, with status and message set.
std::shared_ptr<const flash::movie::Movie> LoadMovie(const QString& path, Status* status, QString* message);

// The picture size for these options (even where the profile's pixel format needs it).
QSize OutputSize(const flash::movie::Movie& movie, const ConvertOptions& options);
EndPlan PlanEnd(const flash::movie::Movie& movie, const ConvertOptions& options);

// Converts one movie. `progress` is called after every picture; returning false cancels.
// The output appears under its name only when complete; a failure leaves nothing behind.
ConvertResult Convert(const ConvertOptions& options, const std::function<bool(const ConvertProgress&)>& progress = {});

}  // namespace offline
