/*
 * Describes a Flash movie for the user: what it contains, what the conversion cannot render, and
 * where and when the conversion would end. Scan walks the tag stream once, including sprite
 * bodies, and gathers tag codes and a few flags in a TagScan. ReadMovieInfo combines that scan
 * with the loaded Movie and with stepping a Stepper through frames without drawing.
 * MovieInfo::text and MovieInfo::json then render the filled fields for display or for machine
 * output.
 */
#include "offline/MovieInfo.h"

#include "flash/host/Stepper.h"
#include "flash/movie/Movie.h"
#include "flash/swf/Container.h"
#include "offline/Converter.h"

#include <QFile>
#include <QJsonArray>
#include <set>

namespace offline {

namespace {

using namespace flash::swf;

struct TagScan {
    std::set<int> codes;
    bool editTextDeviceFont = false;
    bool fontWithoutGlyphs = false;
    bool loaderScript = false;  // a script in the first frames that asks how much has loaded
    // Counts ShowFrame tags on the main timeline only, so the loader test can tell the first
    // frames apart.
    int frame = 0;
};

// The opcode test checks every byte and so can also match data bytes; the name test matches
// substrings anywhere in the actions.
bool LooksLikeLoaderScript(const QByteArray& actions)
{
    // IfFrameLoaded / WaitForFrame2, or the names scripts use to watch the download.
    for (int i = 0; i < actions.size(); ++i) {
        const auto op = std::uint8_t(actions[i]);
        if (op == 0x8A || op == 0x8D)
            return true;
    }
    return actions.contains("_framesloaded") || actions.contains("getBytesLoaded") || actions.contains("bytesLoaded");
}

// Codes from inside sprites also go into `codes`, but sprites inside sprites are not entered.
void Scan(Reader& stream, TagScan& scan, bool inSprite)
{
    TagIterator it(stream);
    Tag tag;
    while (it.next(tag)) {
        scan.codes.insert(tag.code);
        Reader& r = tag.data;
        switch (tag.code) {
        case tags::ShowFrame:
            if (!inSprite)
                ++scan.frame;
            break;
        case tags::DefineSprite:
            // The two 16-bit fields are skipped so that the reader stands at the sprite's own tag
            // list.
            if (!inSprite) {
                r.u16();
                r.u16();
                Scan(r, scan, true);
            }
            break;
        case tags::DoAction:
            // Only scripts seen before the third main-timeline ShowFrame count as a preloader.
            if (!inSprite && scan.frame < 3 && LooksLikeLoaderScript(r.rest()))
                scan.loaderScript = true;
            break;
        case tags::DefineEditText: {
            // The character id is skipped, then the bounds, stored as a 5-bit field width followed
            // by four signed fields of that width.
            r.u16();
            const int nbits = int(r.ub(5));
            for (int k = 0; k < 4; ++k)
                r.sb(nbits);
            r.align();
            const std::uint8_t f1 = r.u8(), f2 = r.u8();
            (void)f1;
            // r.ok() ignores truncated tags; a field whose second flag byte has bit 0 clear counts
            // as using device fonts.
            if (r.ok() && !(f2 & 0x01))
                scan.editTextDeviceFont = true;
            break;
        }
        case tags::DefineFont2:
        case tags::DefineFont3: {
            // The reads skip the font id, two single bytes and the name, so the reader stands at
            // the 16-bit glyph count.
            r.u16();
            r.u8();
            r.u8();
            const int nameLen = r.u8();
            r.skip(std::size_t(nameLen));
            // A font with no glyphs can only be drawn with the system's fonts.
            if (r.ok() && r.u16() == 0)
                scan.fontWithoutGlyphs = true;
            break;
        }
        default:
            break;
        }
    }
}

}  // namespace

namespace {

// False when the file cannot be opened or Unpack rejects it; the read is capped so an oversized
// file is never loaded whole.
bool ScanFile(const QString& path, TagScan& scan)
{
    QFile f(path);
    QByteArray body;
    Header header;
    if (!f.open(QIODevice::ReadOnly) || !Unpack(f.read(qint64(kMaxBodyBytes) + 8), header, body))
        return false;
    Reader r(body);
    // The reader is moved past the movie header so that Scan starts at the first tag.
    ReadMovieHeader(r, header);
    Scan(r, scan, false);
    return true;
}

}  // namespace

bool CarriesActionScript3Code(const QString& path)
{
    TagScan scan;
    // The test counts any DoABC or code-72 tag, including tags inside sprites.
    return ScanFile(path, scan) && (scan.codes.count(tags::DoABC) || scan.codes.count(72));
}

bool ReadMovieInfo(const ConvertOptions& options, MovieInfo& info, QString* error)
{
    Status status = Status::Ok;
    // LoadMovie fills `error` on failure; the scan below sets its own message only when the movie
    // loaded but could not be scanned.
    auto movie = LoadMovie(options.moviePath, &status, error);
    if (!movie)
        return false;
    TagScan scan;
    if (!ScanFile(options.moviePath, scan)) {
        if (error)
            *error = QStringLiteral("not a Flash movie");
        return false;
    }
    auto has = [&](int code) { return scan.codes.count(code) > 0; };

    info.path = options.moviePath;
    info.version = movie->version();
    info.signature = QLatin1Char(movie->header().signature);
    info.stage = movie->stagePixels();
    info.frameRate = movie->frameRate();
    info.frames = int(movie->timeline().frames.size());
    // The order decides the label: ActionScript 3 code wins over everything else, and an
    // ActionScript 3 movie without code is reported separately.
    const bool as3Code = has(tags::DoABC) || has(72);
    if (as3Code)
        info.script = QStringLiteral("ActionScript 3");
    else if (movie->needsActionScript3())
        info.script = QStringLiteral("ActionScript 3 file without code (plays as a timeline)");
    else if (has(tags::DoAction) || has(tags::DoInitAction) || has(tags::DefineButton2))
        info.script = QStringLiteral("ActionScript 1/2");
    else
        info.script = QStringLiteral("none");
    // The movie counts as having sound when it contains either event sounds or streamed sound.
    info.sound = has(tags::DefineSound) || has(tags::SoundStreamHead) || has(tags::SoundStreamHead2) || has(tags::SoundStreamBlock);
    info.deviceFonts = scan.editTextDeviceFont || scan.fontWithoutGlyphs;
    info.video = has(tags::DefineVideoStream);
    info.preloader = scan.loaderScript;

    if (as3Code)
        info.unsupported << QStringLiteral("ActionScript 3 (not converted)");
    flash::host::Stepper stepper(movie);
    // Sound is listed as unsupported only when the movie has some that the stepper will not play.
    if (info.sound && !stepper.hasSound())
        info.unsupported << QStringLiteral("sound (the output is silent)");
    if (has(tags::DefineEditText))
        info.unsupported << QStringLiteral("text fields (not drawn)");
    if (has(tags::DefineButton) || has(tags::DefineButton2))
        info.unsupported << QStringLiteral("buttons (not drawn)");
    if (has(tags::DefineFont4))
        info.unsupported << QStringLiteral("DefineFont4 text");
    if (has(tags::DefineScalingGrid))
        info.unsupported << QStringLiteral("9-slice scaling");

    // Where it ends: step the movie (no pictures) the way the conversion would.
    if (movie->header().frameRate88 == 0) {
        // With a rate of 0 there is no end to compute, so seconds and outputFrames keep the values
        // they had before the call.
        info.ends = QStringLiteral("never: the movie declares a frame rate of 0");
        return true;
    }
    // PlanEnd decides the first and last frame just as the conversion would, so this report
    // matches what is later produced.
    const EndPlan plan = PlanEnd(*movie, options);
    std::int64_t last = plan.last;
    info.ends = plan.reason;
    // The stepping goes up to plan.last at most; the first frame at which the player stops becomes
    // the end.
    if (plan.untilStopped) {
        for (std::int64_t n = 1; n <= plan.last; ++n) {
            stepper.advance();
            if (stepper.player().isStopped()) {
                last = n;
                info.ends = QStringLiteral("the movie stops at frame %1").arg(n);
                break;
            }
        }
    }
    // The range is inclusive: frames 1 to 120 at 24 fps give 120 frames and 5 s.
    const std::int64_t frames = last - plan.first + 1;
    info.seconds = double(frames) / movie->frameRate();
    // With options.fps of 30 that is ceil(150 − 1e-9) = 150; the epsilon keeps a product that
    // floating point puts just above 150 from becoming 151.
    info.outputFrames = options.fps > 0 ? std::int64_t(std::ceil(info.seconds * options.fps - 1e-9)) : frames;
    return true;
}

QString MovieInfo::text() const
{
    // Booleans are printed as yes or no so the columns line up.
    auto yes = [](bool b) { return b ? QStringLiteral("yes") : QStringLiteral("no"); };
    QString t;
    t += QStringLiteral("%1\n").arg(path);
    t += QStringLiteral("  stage:        %1 x %2 pixels\n").arg(stage.width()).arg(stage.height());
    t += QStringLiteral("  frame rate:   %1 frames per second\n").arg(frameRate, 0, 'g', 6);
    t += QStringLiteral("  frames:       %1\n").arg(frames);
    // The signature letter is followed by "WS", so 'C' prints CWS.
    t += QStringLiteral("  version:      %1 (%2WS)\n").arg(version).arg(signature);
    t += QStringLiteral("  script:       %1\n").arg(script);
    t += QStringLiteral("  sound:        %1\n").arg(yes(sound));
    t += QStringLiteral("  device fonts: %1\n").arg(yes(deviceFonts));
    t += QStringLiteral("  video:        %1\n").arg(yes(video));
    t += QStringLiteral("  preloader:    %1\n").arg(yes(preloader));
    t += QStringLiteral("  ends:         %1: %2 frames, %3 s\n").arg(ends).arg(outputFrames).arg(seconds, 0, 'f', 2);
    t += QStringLiteral("  unsupported:  %1\n").arg(unsupported.isEmpty() ? QStringLiteral("nothing") : unsupported.join(QStringLiteral("; ")));
    return t;
}

QJsonObject MovieInfo::json() const
{
    QJsonObject o;
    // The "event" key marks the object as an info record among the program's other JSON events.
    o[QStringLiteral("event")] = QStringLiteral("info");
    o[QStringLiteral("movie")] = path;
    o[QStringLiteral("width")] = stage.width();
    o[QStringLiteral("height")] = stage.height();
    o[QStringLiteral("frameRate")] = frameRate;
    o[QStringLiteral("frames")] = frames;
    o[QStringLiteral("version")] = version;
    o[QStringLiteral("script")] = script;
    o[QStringLiteral("sound")] = sound;
    o[QStringLiteral("deviceFonts")] = deviceFonts;
    o[QStringLiteral("video")] = video;
    o[QStringLiteral("preloader")] = preloader;
    o[QStringLiteral("ends")] = ends;
    // outputFrames is stored as a qint64, the 64-bit integer type QJsonValue takes.
    o[QStringLiteral("outputFrames")] = qint64(outputFrames);
    o[QStringLiteral("seconds")] = seconds;
    o[QStringLiteral("unsupported")] = QJsonArray::fromStringList(unsupported);
    return o;
}

}  // namespace offline
