// tessaly-render MOVIE.swf --frames LIST --out DIR [--size WxH] [--quality low|medium|high|best] [--audio FILE.wav]
//                [--input FILE.json] [--trace FILE]
// tessaly-render MOVIE.swf --frames LIST --audio FILE.wav
// tessaly-render MOVIE.swf --bench [--size WxH] [--quality ...]
#include "flash/host/InputScript.h"
#include "flash/host/Stepper.h"
#include "flash/movie/Movie.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QStringList>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <set>

namespace {

// Adds each frame named in a comma list to the set and returns false on any bad part. A part is a
// number or a lo-hi range, so "1,5,10-20" adds 1, 5 and the eleven frames 10 to 20. A part with
// two dashes, a number below 1, a backwards range or one spanning more than a million frames is
// refused, and "-5" fails because the empty text before its dash is not a number.
bool ParseFrames(const QString& text, std::set<int>& frames)
{
    for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList range = part.split(QLatin1Char('-'));
        bool ok1 = false, ok2 = true;
        const int a = range.value(0).trimmed().toInt(&ok1);
        const int b = range.size() == 2 ? range[1].trimmed().toInt(&ok2) : a;
        if (!ok1 || !ok2 || range.size() > 2 || a < 1 || b < a || b - a > 1000000)
            return false;
        for (int f = a; f <= b; ++f)
            frames.insert(f);
    }
    // A list of only commas, such as ",,", yields no parts and no frames, which also counts as
    // failure.
    return !frames.empty();
}

// A 44.1 kHz stereo 16-bit WAVE file written as the frames come; the sizes are filled in at
// the end.
class WaveOut {
public:
    // Truncates the file and writes a header with zero data bytes at once, so the samples that
    // write() appends start right after it; close() later rewrites that header with the real size.
    bool open(const QString& path)
    {
        m_file.setFileName(path);
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        return writeHeader(0);
    }
    // Each 16-bit sample goes out low byte first whatever the host's byte order, as WAVE requires;
    // samples are written in the order given, so stereo data has to arrive interleaved left,
    // right.
    bool write(const std::vector<std::int16_t>& samples)
    {
        QByteArray bytes(qsizetype(samples.size() * 2), Qt::Uninitialized);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const auto v = std::uint16_t(samples[i]);
            bytes[qsizetype(2 * i)] = char(v & 0xff);
            bytes[qsizetype(2 * i + 1)] = char(v >> 8);
        }
        // The running total is what close() puts into the header as the data size.
        m_bytes += std::uint64_t(bytes.size());
        return m_file.write(bytes) == bytes.size();
    }
    bool close()
    {
        // The RIFF size field holds 36 plus the data size in 32 bits, so this is the largest data
        // size it can carry.
        if (m_bytes > 0xffffffffull - 36)
            return false;  // beyond what a WAVE file can say
        // Goes back to the start and overwrites the 44-byte header in place; it has the same
        // length as the one open() wrote, so the samples after it stay untouched.
        const bool ok = m_file.seek(0) && writeHeader(std::uint32_t(m_bytes)) && m_file.flush();
        m_file.close();
        // A write error still pending on the device also makes this fail.
        return ok && m_file.error() == QFileDevice::NoError;
    }
    QString errorString() const { return m_file.errorString(); }

private:
    // Builds the 44-byte header, every number little-endian: "RIFF" and its size, "WAVE", a
    // 16-byte fmt chunk, then "data" and its size.
    bool writeHeader(std::uint32_t dataBytes)
    {
        QByteArray h;
        auto u32 = [&h](std::uint32_t v) {
            for (int i = 0; i < 4; ++i)
                h.append(char((v >> (8 * i)) & 0xff));
        };
        auto u16 = [&h](std::uint16_t v) {
            h.append(char(v & 0xff));
            h.append(char(v >> 8));
        };
        const std::uint32_t rate = flash::host::Stepper::kAudioRate;
        h.append("RIFF");
        // The RIFF size counts everything after its first 8 bytes: the remaining 36 header bytes
        // plus the data.
        u32(36 + dataBytes);
        h.append("WAVEfmt ");
        u32(16);
        u16(1);  // PCM
        // Two channels.
        u16(2);
        u32(rate);
        // Bytes per second: rate × 2 channels × 2 bytes, which is 176400 at 44100 Hz.
        u32(rate * 4);
        // Block align: one stereo frame of two 16-bit samples takes 4 bytes.
        u16(4);
        // 16 bits per sample.
        u16(16);
        h.append("data");
        u32(dataBytes);
        return m_file.write(h) == h.size();
    }

    QFile m_file;
    std::uint64_t m_bytes = 0;
};

}  // namespace

int main(int argc, char** argv)
{
    // Rendering needs QtGui (fonts, painter) but no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform variable has to be set before this object exists, because the platform plugin
    // is chosen while it is constructed; a value already in the environment is kept.
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("tessaly-render"));
    QGuiApplication::setApplicationVersion(QStringLiteral(TESSALY_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Renders chosen frames of a Flash movie to PNG files and its sound to a WAVE file, or benchmarks the engine."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("movie"), QStringLiteral("The movie (.swf)."));
    const QCommandLineOption framesOpt(QStringLiteral("frames"),
                                       QStringLiteral("1-based frame numbers and ranges, comma-separated (1,5,10-20)."),
                                       QStringLiteral("list"));
    const QCommandLineOption outOpt(QStringLiteral("out"), QStringLiteral("Folder for the frame-NNNN.png pictures."),
                                    QStringLiteral("dir"));
    const QCommandLineOption sizeOpt(QStringLiteral("size"), QStringLiteral("Picture size (default: the stage size)."),
                                     QStringLiteral("WxH"));
    const QCommandLineOption qualityOpt(QStringLiteral("quality"), QStringLiteral("low, medium, high (default) or best."),
                                        QStringLiteral("quality"), QStringLiteral("high"));
    const QCommandLineOption audioOpt(
        QStringLiteral("audio"),
        QStringLiteral("Write the sound of frames 1 to the last listed frame (the whole main timeline without --frames) "
                       "as a 44.1 kHz stereo 16-bit WAVE file."),
        QStringLiteral("file.wav"));
    const QCommandLineOption benchOpt(QStringLiteral("bench"), QStringLiteral("Time stepping and rendering every frame."));
    const QCommandLineOption inputOpt(
        QStringLiteral("input"),
        QStringLiteral("Simulated input: a JSON list of Wait, MouseMove, MouseDown, MouseUp, KeyDown, KeyUp and TextInput "
                       "steps, one Wait per frame; the other steps happen after the frame before them."),
        QStringLiteral("file.json"));
    const QCommandLineOption traceOpt(QStringLiteral("trace"),
                                      QStringLiteral("Write the movie's trace() lines to this file; with it, --out may be left out."),
                                      QStringLiteral("file"));
    parser.addOptions({framesOpt, outOpt, sizeOpt, qualityOpt, audioOpt, benchOpt, inputOpt, traceOpt});

    // parse() is used instead of process() so a bad option ends here with the error, the help text
    // and exit code 2.
    if (!parser.parse(app.arguments())) {
        std::fprintf(stderr, "%s\n\n%s", qPrintable(parser.errorText()), qPrintable(parser.helpText()));
        return 2;
    }
    // showHelp and showVersion print their text and end the program themselves.
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(0);
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();

    const QStringList positional = parser.positionalArguments();
    const bool bench = parser.isSet(benchOpt);
    const QString outDir = parser.value(outOpt);
    const QString framesText = parser.value(framesOpt);
    const QString sizeText = parser.value(sizeOpt);
    const QString qualityText = parser.value(qualityOpt);
    const QString audioPath = parser.value(audioOpt);
    const QString inputPath = parser.value(inputOpt);
    const QString tracePath = parser.value(traceOpt);
    // Every misuse of the command line ends with the help text on stderr and exit code 2; load and
    // file errors below use 1.
    auto usage = [&parser] {
        std::fprintf(stderr, "%s", qPrintable(parser.helpText()));
        return 2;
    };
    if (positional.size() != 1)
        return usage();
    const QString moviePath = positional[0];
    // Something must be asked for: --bench, --audio or --trace alone is enough, while pictures
    // need both --frames and --out, so "--frames 5" without --out is refused.
    if (!bench && audioPath.isEmpty() && tracePath.isEmpty() && (framesText.isEmpty() || outDir.isEmpty()))
        return usage();

    // Any word other than these four, including another case such as "High", prints the usage.
    flash::render::Quality quality;
    if (qualityText == QLatin1String("low"))
        quality = flash::render::Quality::Low;
    else if (qualityText == QLatin1String("medium"))
        quality = flash::render::Quality::Medium;
    else if (qualityText == QLatin1String("high"))
        quality = flash::render::Quality::High;
    else if (qualityText == QLatin1String("best"))
        quality = flash::render::Quality::Best;
    else
        return usage();

    QString error;
    auto movie = flash::movie::Movie::LoadFile(moviePath, &error);
    if (!movie) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(moviePath), qPrintable(error));
        return 1;
    }
    // Without --size pictures take the stage's pixel size. The text is lowercased first, so
    // "640X480" works; each side must be 1 to 8192, and "640x" or "640x480x2" is refused because a
    // side fails to parse or the split does not give two parts.
    QSize size = movie->stagePixels();
    if (!sizeText.isEmpty()) {
        const QStringList wh = sizeText.toLower().split(QLatin1Char('x'));
        bool okW = false, okH = false;
        if (wh.size() == 2)
            size = QSize(wh[0].toInt(&okW), wh[1].toInt(&okH));
        if (!okW || !okH || size.width() < 1 || size.height() < 1 || size.width() > 8192 || size.height() > 8192) {
            std::fprintf(stderr, "bad --size: %s\n", qPrintable(sizeText));
            return 2;
        }
    }
    // A stage with zero width or height would give an empty image, so 1×1 is used instead.
    if (size.isEmpty())
        size = QSize(1, 1);

    // Only a warning: the timeline still plays and the run goes on.
    if (movie->needsActionScript3())
        std::fprintf(stderr, "%s: this movie needs ActionScript 3, which is not run; only its timeline plays\n", qPrintable(moviePath));
    flash::host::Stepper stepper(movie);
    flash::host::InputScript input;
    // Without --input the script object stays empty but is still consulted after every stepped
    // frame below.
    if (!inputPath.isEmpty() && !input.load(inputPath, &error)) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(inputPath), qPrintable(error));
        return 1;
    }
    // The trace handler writes through a reference to this file, one UTF-8 line ending in a
    // newline for each trace() line.
    QFile traceFile(tracePath);
    if (!tracePath.isEmpty()) {
        if (!traceFile.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(tracePath), qPrintable(traceFile.errorString()));
            return 1;
        }
        stepper.setTraceHandler([&traceFile](const QString& line) {
            traceFile.write(line.toUtf8());
            traceFile.write("\n");
        });
    }
    // The benchmark steps and draws every frame of the main timeline, at least one, into a single
    // reused image; --frames, --out, --audio and --input play no part here, though --trace still
    // does.
    if (bench) {
        const int frames = std::max<int>(1, int(movie->timeline().frames.size()));
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        const auto start = std::chrono::steady_clock::now();
        for (int f = 0; f < frames; ++f) {
            stepper.advance();
            stepper.renderInto(image, quality);
        }
        // Frames per second is printed as 0 when no time elapsed, so nothing is divided by zero.
        const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        rusage ru{};
        // ru_maxrss is read as kilobytes, as Linux reports it, so dividing by 1024 gives
        // megabytes.
        getrusage(RUSAGE_SELF, &ru);
        std::printf("%d frames at %dx%d in %.3f s: %.1f frames per second, peak memory %.1f MB\n", frames, size.width(),
                    size.height(), secs, secs > 0 ? frames / secs : 0.0, ru.ru_maxrss / 1024.0);
        return 0;
    }

    std::set<int> frames;
    // Without --frames, which is only allowed alongside --audio or --trace, the one target is the
    // main timeline's last frame, so the whole timeline is stepped; a 240-frame movie with --out
    // as well gives only frame-0240.png.
    if (framesText.isEmpty()) {
        frames.insert(std::max<int>(1, int(movie->timeline().frames.size())));
    } else if (!ParseFrames(framesText, frames)) {
        std::fprintf(stderr, "bad --frames: %s\n", qPrintable(framesText));
        return 2;
    }
    // mkpath also creates missing parent folders and succeeds when the folder already exists.
    if (!outDir.isEmpty() && !QDir().mkpath(outDir)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(outDir));
        return 1;
    }
    WaveOut wave;
    if (!audioPath.isEmpty() && !wave.open(audioPath)) {
        std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(audioPath), qPrintable(wave.errorString()));
        return 1;
    }
    // shown counts frames already stepped. The set is sorted and merges duplicates, so wanted
    // frames are reached by stepping forward only: for "5,2-3", two steps then picture 2, one step
    // then picture 3, two steps then picture 5.
    int status = 0;
    int shown = 0;
    std::vector<std::int16_t> samples;
    bool audioOk = true;
    for (int want : frames) {
        while (shown < want) {
            // Input steps come between frames: after a frame, up to the next Wait.
            stepper.advance();
            // Called only after advance(), never before the first one, so input steps placed
            // before the script's first Wait act after frame 1.
            input.applyUntilWait(stepper.player());
            ++shown;
            // Sound is mixed for every stepped frame, listed or not, so the WAVE runs without gaps
            // from frame 1 to the last listed frame.
            if (!audioPath.isEmpty()) {
                samples.clear();
                stepper.mixFrameAudio(samples);
                // After the first failed write, && skips later writes while stepping goes on.
                audioOk = audioOk && wave.write(samples);
            }
        }
        // With only --audio or --trace frames are stepped but no picture is made.
        if (outDir.isEmpty())
            continue;
        const QImage image = stepper.render(size, quality);
        // Numbers are zero-padded to four digits, so frame 7 becomes frame-0007.png, while frame
        // 12345 keeps all five digits.
        const QString file = QDir(outDir).filePath(QStringLiteral("frame-%1.png").arg(want, 4, 10, QLatin1Char('0')));
        // Converted from premultiplied to straight alpha for the PNG; a failed save sets exit code
        // 1, but the remaining frames are still written.
        if (!image.convertToFormat(QImage::Format_ARGB32).save(file, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            status = 1;
        }
    }
    // close() comes first in the condition, so the header gets the real size even when a write
    // failed earlier.
    if (!audioPath.isEmpty() && (!wave.close() || !audioOk)) {
        std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(audioPath), qPrintable(wave.errorString()));
        status = 1;
    }
    return status;
}
