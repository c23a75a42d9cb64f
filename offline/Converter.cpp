/*
 * Turns a Flash movie into a video file or a picture sequence. LoadMovie, OutputSize and PlanEnd
 * settle the input, the picture size and the frame range. A Walker steps a Stepper through that
 * range and hands each output picture, and each movie frame's mixed sound, to callbacks. Convert
 * opens a MediaWriter, may first walk the movie once to build a palette, and then writes pictures
 * and sound into a ".part" file or folder. That file or folder is renamed into place only when it
 * is finished. Encoders named in the options replace the chosen profile with a custom one.
 */
#include "offline/Converter.h"

#include "flash/host/Stepper.h"
#include "flash/movie/Movie.h"
#include "offline/MediaWriter.h"
#include "offline/MovieInfo.h"
#include "offline/Palette.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

extern "C" {
#include <libavformat/avformat.h>
}

#include <cmath>
#include <numeric>

namespace offline {

using flash::movie::Movie;

// A trailing k or m multiplies the number by 1000 or 1000000: "2M" gives 2 * 1000000. The result
// must be positive and below 1e10; anything else gives 0.
std::int64_t ParseBitrate(const QString& text)
{
    QString t = text.trimmed().toLower();
    double factor = 1;
    if (t.endsWith(QLatin1Char('k')))
        factor = 1000;
    else if (t.endsWith(QLatin1Char('m')))
        factor = 1000000;
    if (factor > 1)
        t.chop(1);
    bool ok = false;
    const double v = t.toDouble(&ok);
    return ok && v > 0 && v * factor < 1e10 ? std::int64_t(v * factor) : 0;
}

std::shared_ptr<const Movie> LoadMovie(const QString& path, Status* status, QString* message)
{
    // Returns nullptr, so each failure below is a single return.
    auto set = [&](Status s, const QString& m) {
        if (status)
            *status = s;
        if (message)
            *message = m;
        return nullptr;
    };
    const QFileInfo info(path);
    if (!info.exists())
        return set(Status::InputMissing, QStringLiteral("no such file"));
    if (info.isDir())
        return set(Status::InputMissing, QStringLiteral("is a folder, not a movie"));
    QString error;
    // Opening the file first tells an unreadable file apart from one that is not a movie.
    QFile probe(path);
    if (!probe.open(QIODevice::ReadOnly))
        return set(Status::InputMissing, QStringLiteral("cannot be read (%1)").arg(probe.errorString()));
    probe.close();
    auto movie = Movie::LoadFile(path, &error);
    if (!movie)
        return set(Status::NotAMovie, QStringLiteral("not a Flash movie"));
    if (status)
        *status = Status::Ok;
    return movie;
}

QSize OutputSize(const Movie& movie, const ConvertOptions& o)
{
    QSize size = o.size;
    if (size.isEmpty()) {
        const QSize stage = movie.stagePixels();
        const double s = o.scale > 0 ? o.scale : 1.0;
        size = QSize(int(std::lround(stage.width() * s)), int(std::lround(stage.height() * s)));
    }
    // Each side is kept between 1 and 8192.
    size = size.boundedTo(QSize(8192, 8192)).expandedTo(QSize(1, 1));
    // 4:2:0 pictures need even sides: drop the odd last row or column.
    const char* fmt = o.transparent && o.profile->alphaPixelFormat ? o.profile->alphaPixelFormat : o.profile->pixelFormat;
    // "420" pixel formats, and profiles with no pixel format that are not the AVI recorder, round
    // each side down to an even number, at least 2: 641x481 becomes 640x480.
    if ((fmt && QByteArray(fmt).contains("420")) || (!fmt && !o.profile->recorderAvi))
        size = QSize(std::max(2, size.width() & ~1), std::max(2, size.height() & ~1));
    return size;
}

EndPlan PlanEnd(const Movie& movie, const ConvertOptions& o)
{
    EndPlan plan;
    // The rate is 8.8 fixed point: 3072 / 256 = 12 fps.
    const double rate = movie.header().frameRate88 / 256.0;
    // The limit in frames: 4 hours at 12 fps is 172800.
    const std::int64_t limit = std::max<std::int64_t>(1, std::int64_t(std::floor(o.limitSeconds * rate)));
    const std::int64_t length = std::max<std::int64_t>(1, std::int64_t(movie.timeline().frames.size()));
    if (o.firstFrame > 0) {
        plan.first = o.firstFrame;
        plan.last = std::max(o.firstFrame, o.lastFrame);
        plan.reason = QStringLiteral("frames %1 to %2 as asked").arg(plan.first).arg(plan.last);
    } else if (o.durationSeconds > 0) {
        // The small epsilon stops an exact product from rounding up: 2.5 s at 12 fps is 30 frames,
        // not 31.
        plan.last = std::max<std::int64_t>(1, std::int64_t(std::ceil(o.durationSeconds * rate - 1e-9)));
        plan.reason = QStringLiteral("%1 s as asked").arg(o.durationSeconds);
    } else {
        const int loops = std::max(1, o.loops);
        // The timeline is repeated `loops` times. With untilStopped set, the walk may end sooner.
        plan.last = length * loops;
        plan.untilStopped = true;
        plan.reason = loops == 1 ? QStringLiteral("end of the main timeline (frame %1)").arg(length)
                                 : QStringLiteral("end of the main timeline (frame %1) after %2 loops").arg(length).arg(loops);
    }
    // If `first` lies beyond the limit, `last` becomes `first`, so at least one frame remains.
    if (plan.last > limit) {
        plan.last = std::max(plan.first, limit);
        plan.reason = QStringLiteral("the limit of %1 s of movie time").arg(o.limitSeconds);
    }
    return plan;
}

namespace {

// Steps the movie through the plan: `picture` gets each output picture (and whether it is a
// new one), `sound` each movie frame's samples inside the range.
struct Walker {
    std::shared_ptr<const Movie> movie;
    const ConvertOptions& options;
    EndPlan plan;
    QSize size;
    std::int64_t outputFrames = 0;  // planned
    std::int64_t stoppedAt = 0;     // the movie frame where it stopped, 0 if it did not

    // Floors k * rate88 / (256 * fps). A 24 fps movie (6144) at 12 output fps: picture 3 shows
    // frame first + 3*6144/3072 = first + 6.
    std::int64_t moviePos(std::int64_t k) const
    {
        // Output picture k shows the movie frame on screen at its time.
        if (options.fps <= 0)
            return plan.first + k;
        const std::int64_t rate88 = movie->header().frameRate88;
        return plan.first + k * rate88 / (256 * std::int64_t(options.fps));
    }

    std::int64_t planned() const
    {
        // Rounds up frames * 256 * fps / rate88. Ten 24 fps frames at 30 output fps give 12.5, so
        // 13 pictures.
        const std::int64_t frames = plan.last - plan.first + 1;
        if (options.fps <= 0)
            return frames;
        const std::int64_t rate88 = movie->header().frameRate88;
        // Pictures whose time falls inside the frames' time.
        return (frames * 256 * options.fps + rate88 - 1) / rate88;
    }

    bool run(const std::function<bool(const QImage&, std::int64_t k)>& picture,
             const std::function<bool(const std::vector<std::int16_t>&)>& sound)
    {
        flash::host::Stepper stepper(movie);
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        std::vector<std::int16_t> samples;
        std::int64_t pos = 0;  // movie frames advanced
        // Starts at -1, so the first picture is always drawn. When the output rate is above the
        // movie rate, pictures for the same frame reuse the last drawing.
        std::int64_t rendered = -1;
        stoppedAt = 0;
        const QColor background = options.transparent ? QColor(Qt::transparent) : options.background.value_or(movie->background());
        // One frame on: its sound goes out from the first planned frame, and a stop is noted.
        const auto stepOne = [&] {
            stepper.advance();
            ++pos;
            samples.clear();
            stepper.mixFrameAudio(samples);
            if (pos >= plan.first && !sound(samples))
                return false;
            // Once stoppedAt is set, the loop below shows the pictures due for that frame, then
            // returns before stepping further.
            if (plan.untilStopped && stepper.player().isStopped())
                stoppedAt = pos;
            return true;
        };
        // For each output picture, the movie is stepped up to the frame its time falls on.
        for (std::int64_t k = 0; k < outputFrames; ++k) {
            const std::int64_t want = moviePos(k);
            while (pos < want) {
                if (stoppedAt)
                    return true;  // stopped: nothing after its last frame
                if (!stepOne())
                    return false;
            }
            if (rendered != pos) {
                stepper.renderOver(image, options.quality, background);
                rendered = pos;
            }
            if (!picture(image, k))
                return false;
        }
        // Fewer pictures a second than the movie has frames: the last pictures' frames still
        // bring their sound, so the sound lasts as long as the pictures.
        while (!stoppedAt && pos < plan.last && outputFrames > 0)
            if (!stepOne())
                return false;
        return true;
    }
};

}  // namespace

// Works on a copy of the options, because encoder choices replace the profile and clear
// transparency.
ConvertResult Convert(const ConvertOptions& asked, const std::function<bool(const ConvertProgress&)>& progress)
{
    ConvertOptions o = asked;
    // The blank custom profile is filled in from the named encoders below.
    Profile custom{"custom", "", nullptr, "", nullptr, nullptr, nullptr, nullptr};
    QByteArray format;
    if (o.encoders) {
        // The container the extension names, with the encoders as named.
        const AVOutputFormat* guessed = av_guess_format(nullptr, ("x" + o.encoders->extension).constData(), nullptr);
        if (!guessed) {
            ConvertResult r;
            r.status = Status::Usage;
            r.message = QStringLiteral("no container for %1").arg(QString::fromLatin1(o.encoders->extension));
            return r;
        }
        format = guessed->name;
        // A muxer name may list several names separated by commas; the first one is used.
        format = format.split(',').value(0);
        custom.format = format.constData();
        custom.extension = o.encoders->extension.constData();
        custom.videoCodec = o.encoders->videoCodec.constData();
        custom.audioCodec = o.encoders->audioCodec.isEmpty() ? nullptr : o.encoders->audioCodec.constData();
        o.profile = &custom;
        o.transparent = false;
    }
    ConvertResult result;
    auto failed = [&](Status s, const QString& m) {
        result.status = s;
        result.message = m;
        return result;
    };
    if (!o.profile)
        return failed(Status::Usage, QStringLiteral("no profile"));
    if (o.transparent && !o.profile->alphaPixelFormat)
        return failed(Status::Usage, QStringLiteral("the %1 profile keeps no alpha; use webm, prores, png or lossless").arg(QLatin1String(o.profile->name)));
    Status status = Status::Ok;
    QString message;
    auto movie = LoadMovie(o.moviePath, &status, &message);
    if (!movie)
        return failed(status, message);
    // A movie is refused only when the file really carries ActionScript 3 code, not merely because
    // it asks for it.
    if (movie->needsActionScript3() && CarriesActionScript3Code(o.moviePath))
        return failed(Status::Unsupported, QStringLiteral("needs ActionScript 3, which this player does not run"));
    // A zero rate would divide by zero in moviePos, in planned and in the rate fraction below.
    if (movie->header().frameRate88 == 0)
        return failed(Status::Unsupported, QStringLiteral("declares a frame rate of 0"));
    if (o.size.isEmpty() && movie->stagePixels().isEmpty())
        return failed(Status::Unsupported, QStringLiteral("has an empty stage; give --size"));

    // The pictures are counted from the plan after it is built, so the Walker's first fields must
    // be set before planned() runs.
    Walker walker{movie, o, PlanEnd(*movie, o), OutputSize(*movie, o)};
    walker.outputFrames = walker.planned();
    result.size = walker.size;

    // The output is written under a temporary name beside its place and renamed when whole.
    const QString finalPath = QFileInfo(o.outputPath).absoluteFilePath();
    const QString partPath = finalPath + QStringLiteral(".part");
    if (!QDir().mkpath(QFileInfo(finalPath).absolutePath()))
        return failed(Status::OutputUnwritable, QStringLiteral("cannot create the folder %1").arg(QFileInfo(finalPath).absolutePath()));
    // A picture folder may reuse an existing folder only if it is empty. Any leftover ".part" from
    // an earlier run is removed first.
    if (o.profile->sequence && QFileInfo(finalPath).isDir() && !QDir(finalPath).isEmpty())
        return failed(Status::OutputUnwritable, QStringLiteral("the folder %1 exists and is not empty").arg(finalPath));
    if (!o.profile->sequence && QFileInfo(finalPath).isDir())
        return failed(Status::OutputUnwritable, QStringLiteral("%1 is a folder").arg(finalPath));
    if (o.profile->sequence)
        QDir(partPath).removeRecursively();
    else
        QFile::remove(partPath);

    // This Stepper only answers whether the movie has sound; the walks build their own.
    flash::host::Stepper probe(movie);
    const bool audio = o.sound == SoundTrack::Always || (o.sound == SoundTrack::Auto && probe.hasSound());
    MediaSpec spec;
    spec.profile = o.profile;
    spec.size = walker.size;
    if (o.fps > 0) {
        spec.rateNum = o.fps;
        spec.rateDen = 1;
    } else {
        // The frame rate as a reduced fraction: 3072/256 gives 12/1, and 7672/256 gives 959/32.
        const int g = std::gcd(int(movie->header().frameRate88), 256);
        spec.rateNum = movie->header().frameRate88 / g;
        spec.rateDen = 256 / g;
    }
    spec.alpha = o.transparent;
    spec.audio = audio;
    spec.audioRate = flash::host::Stepper::kAudioRate;
    spec.aviFourcc = o.aviFourcc;
    spec.aviQuality = o.aviQuality;
    if (o.encoders) {
        spec.videoBitrate = o.encoders->videoBitrate;
        spec.audioBitrate = o.encoders->audioBitrate;
        spec.outputSampleRate = o.encoders->sampleRate;
        spec.outputChannels = o.encoders->channels;
    }
    // Audio is reported only if the profile has an audio codec or writes a sequence.
    result.audio = audio && (o.profile->audioCodec || o.profile->sequence);

    ConvertProgress p;
    p.frames = walker.outputFrames;
    p.passes = o.profile->palette ? 2 : 1;

    // A palette profile looks at every picture first.
    Palette palette;
    // The first pass ignores sound and only gathers colours; the progress callback can cancel it.
    if (o.profile->palette) {
        const bool ok = walker.run(
            [&](const QImage& image, std::int64_t k) {
                palette.add(image);
                p.frame = k + 1;
                return !progress || progress(p);
            },
            [](const std::vector<std::int16_t>&) { return true; });
        if (!ok)
            return failed(Status::Cancelled, QStringLiteral("cancelled"));
        // The palette is built once, from every picture, with 256 colours.
        palette.build(256);
        p.pass = 2;
    }

    MediaWriter writer;
    if (!writer.open(partPath, spec))
        return failed(writer.status(), writer.error());
    bool cancelled = false;
    std::int64_t lastShown = 0;
    // The second pass writes each picture, mapped through the palette when there is one, and each
    // frame's sound.
    const bool ok = walker.run(
        [&](const QImage& image, std::int64_t k) {
            if (!writer.writeVideo(o.profile->palette ? palette.map(image) : image))
                return false;
            lastShown = walker.moviePos(k);
            p.frame = k + 1;
            // Output time comes from the output rate: 30 pictures at 12/1 make 2.5 s.
            p.seconds = double(p.frame) * spec.rateDen / spec.rateNum;
            if (progress && !progress(p)) {
                cancelled = true;
                return false;
            }
            return true;
        },
        [&](const std::vector<std::int16_t>& samples) {
            result.movieFrames++;
            // The samples are interleaved stereo, so the count of sample frames is half the
            // vector's size.
            return writer.writeAudio(samples.data(), samples.size() / 2);
        });
    if (!ok) {
        // Aborting discards the partial output. If the writer still reports Ok, the failure is
        // reported as Failed.
        writer.abort();
        if (cancelled)
            return failed(Status::Cancelled, QStringLiteral("cancelled"));
        return failed(writer.status() == Status::Ok ? Status::Failed : writer.status(), writer.error());
    }
    if (!writer.finish())
        return failed(writer.status(), writer.error());

    // Into place: a file replaces an older one at once; a picture folder needs its place empty.
    bool moved = false;
    if (o.profile->sequence) {
        // Removes an empty folder in the way so the rename can take its place; a non-empty folder
        // was already refused above.
        QDir().rmdir(finalPath);
        moved = QDir().rename(partPath, finalPath);
        if (!moved)
            QDir(partPath).removeRecursively();
    } else {
        moved = std::rename(QFile::encodeName(partPath).constData(), QFile::encodeName(finalPath).constData()) == 0;
        if (!moved)
            QFile::remove(partPath);
    }
    if (!moved)
        return failed(Status::OutputUnwritable, QStringLiteral("cannot move the output to %1").arg(finalPath));

    result.output = finalPath;
    // Counts come from the writer, so a movie that stopped early shows fewer frames than planned.
    result.frames = writer.videoFrames();
    result.audioFrames = writer.audioFrames();
    result.seconds = double(result.frames) * spec.rateDen / spec.rateNum;
    // Where the movie stopped takes precedence over the planned reason.
    if (walker.stoppedAt)
        result.ended = QStringLiteral("the movie stopped at frame %1").arg(walker.stoppedAt);
    else
        result.ended = walker.plan.reason;
    (void)lastShown;
    return result;
}

}  // namespace offline
