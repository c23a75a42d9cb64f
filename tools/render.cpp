// tessaly-render MOVIE.swf --frames LIST --out DIR [--size WxH] [--quality low|medium|high|best]
//                [--input FILE.json] [--trace FILE]
// tessaly-render MOVIE.swf --bench [--size WxH] [--quality ...]
#include "flash/host/InputScript.h"
#include "flash/host/Stepper.h"
#include "flash/movie/Movie.h"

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

int Usage()
{
    std::fprintf(stderr,
                 "usage: tessaly-render MOVIE.swf --frames LIST --out DIR [--size WxH] [--quality low|medium|high|best]\n"
                 "                      [--input FILE.json] [--trace FILE]\n"
                 "       tessaly-render MOVIE.swf --bench [--size WxH] [--quality ...]\n"
                 "LIST: 1-based frame numbers and ranges, comma-separated (1,5,10-20)\n"
                 "--input: simulated input steps (Wait, MouseMove, MouseDown, MouseUp, KeyDown, KeyUp), one Wait per frame\n"
                 "--trace: writes the movie's trace() lines to FILE; with it, --out may be left out\n");
    return 2;
}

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
    return !frames.empty();
}

}  // namespace

int main(int argc, char** argv)
{
    // Rendering needs QtGui (fonts, painter) but no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();

    QString moviePath, outDir, framesText, sizeText, qualityText = QStringLiteral("high"), inputPath, tracePath;
    bool bench = false;
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        auto value = [&](QString& into) {
            if (i + 1 >= args.size())
                return false;
            into = args[++i];
            return true;
        };
        if (a == QLatin1String("--frames")) {
            if (!value(framesText))
                return Usage();
        } else if (a == QLatin1String("--out")) {
            if (!value(outDir))
                return Usage();
        } else if (a == QLatin1String("--size")) {
            if (!value(sizeText))
                return Usage();
        } else if (a == QLatin1String("--quality")) {
            if (!value(qualityText))
                return Usage();
        } else if (a == QLatin1String("--input")) {
            if (!value(inputPath))
                return Usage();
        } else if (a == QLatin1String("--trace")) {
            if (!value(tracePath))
                return Usage();
        } else if (a == QLatin1String("--bench")) {
            bench = true;
        } else if (a.startsWith(QLatin1String("--")) || !moviePath.isEmpty()) {
            return Usage();
        } else {
            moviePath = a;
        }
    }
    if (moviePath.isEmpty() || (!bench && (framesText.isEmpty() || (outDir.isEmpty() && tracePath.isEmpty()))))
        return Usage();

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
        return Usage();

    QString error;
    auto movie = flash::movie::Movie::LoadFile(moviePath, &error);
    if (!movie) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(moviePath), qPrintable(error));
        return 1;
    }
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
    if (size.isEmpty())
        size = QSize(1, 1);

    if (movie->needsActionScript3())
        std::fprintf(stderr, "%s: this movie needs ActionScript 3, which is not run; only its timeline plays\n", qPrintable(moviePath));
    flash::host::Stepper stepper(movie);
    flash::host::InputScript input;
    if (!inputPath.isEmpty() && !input.load(inputPath, &error)) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(inputPath), qPrintable(error));
        return 1;
    }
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
    if (bench) {
        const int frames = std::max<int>(1, int(movie->timeline().frames.size()));
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        const auto start = std::chrono::steady_clock::now();
        for (int f = 0; f < frames; ++f) {
            stepper.advance();
            stepper.renderInto(image, quality);
        }
        const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        rusage ru{};
        getrusage(RUSAGE_SELF, &ru);
        std::printf("%d frames at %dx%d in %.3f s: %.1f frames per second, peak memory %.1f MB\n", frames, size.width(),
                    size.height(), secs, secs > 0 ? frames / secs : 0.0, ru.ru_maxrss / 1024.0);
        return 0;
    }

    std::set<int> frames;
    if (!ParseFrames(framesText, frames)) {
        std::fprintf(stderr, "bad --frames: %s\n", qPrintable(framesText));
        return 2;
    }
    if (!outDir.isEmpty() && !QDir().mkpath(outDir)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(outDir));
        return 1;
    }
    int status = 0;
    int shown = 0;
    for (int want : frames) {
        while (shown < want) {
            // Input steps come between frames: after a frame, up to the next Wait.
            stepper.advance();
            input.applyUntilWait(stepper.player());
            ++shown;
        }
        if (outDir.isEmpty())
            continue;
        const QImage image = stepper.render(size, quality);
        const QString file = QDir(outDir).filePath(QStringLiteral("frame-%1.png").arg(want, 4, 10, QLatin1Char('0')));
        if (!image.convertToFormat(QImage::Format_ARGB32).save(file, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            status = 1;
        }
    }
    return status;
}
