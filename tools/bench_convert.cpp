// tessaly-bench-convert MOVIE.swf [--seconds S] [--size WxH]...
// Converts the movie to MP4 at each size and reports the speed as a multiple of real time,
// beside ffmpeg encoding the same pictures (rendered beforehand, fed raw through a pipe) with
// the same encoder settings.
#include "flash/host/Stepper.h"
#include "flash/movie/Movie.h"
#include "offline/Converter.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

extern "C" {
#include <libavutil/log.h>
}

#include <sys/resource.h>

#include <cstdio>

namespace {

// CPU seconds (user + system) of this process's threads, or of its ended children.
double CpuSeconds(int who)
{
    rusage ru{};
    getrusage(who, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    av_log_set_level(AV_LOG_ERROR);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: tessaly-bench-convert MOVIE.swf [--seconds S] [--size WxH]...\n");
        return 2;
    }
    const QString moviePath = args[1];
    double seconds = 20;
    std::vector<QSize> sizes;
    for (int i = 2; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--seconds"))
            seconds = args[i + 1].toDouble();
        else if (args[i] == QLatin1String("--size")) {
            const QStringList wh = args[i + 1].split(QLatin1Char('x'));
            sizes.emplace_back(wh.value(0).toInt(), wh.value(1).toInt());
        }
    }
    auto movie = flash::movie::Movie::LoadFile(moviePath);
    if (!movie) {
        std::fprintf(stderr, "%s: not a movie\n", qPrintable(moviePath));
        return 1;
    }
    if (sizes.empty())
        sizes = {movie->stagePixels(), QSize(1920, 1080)};
    QTemporaryDir tmp;
    std::printf("%s: %dx%d at %.2f fps, %.0f s of movie time each\n", qPrintable(moviePath), movie->stagePixels().width(),
                movie->stagePixels().height(), movie->frameRate(), seconds);
    // Wall time depends on what else runs; CPU time shows the work itself.
    std::printf("%-11s %10s %8s %10s %12s %8s %10s\n", "size", "convert s", "cpu s", "x realtime", "ffmpeg raw s", "cpu s", "x realtime");
    for (const QSize size : sizes) {
        offline::ConvertOptions o;
        o.moviePath = moviePath;
        o.outputPath = QDir(tmp.path()).filePath(QStringLiteral("out.mp4"));
        o.size = size;
        o.durationSeconds = seconds;
        QElapsedTimer t;
        const double cpu0 = CpuSeconds(RUSAGE_SELF);
        t.start();
        const offline::ConvertResult r = offline::Convert(o);
        const double convertSecs = t.elapsed() / 1000.0;
        const double convertCpu = CpuSeconds(RUSAGE_SELF) - cpu0;
        if (r.status != offline::Status::Ok) {
            std::fprintf(stderr, "conversion failed: %s\n", qPrintable(r.message));
            return 1;
        }

        // The same pictures, drawn beforehand (one loop of the main timeline, repeated), fed raw
        // to ffmpeg with the same encoder and settings.
        const int distinct = std::min<int>(int(r.frames), std::max<int>(1, int(movie->timeline().frames.size())));
        std::vector<QImage> pictures;
        flash::host::Stepper stepper(movie);
        const QSize actual = r.size;
        for (int f = 0; f < distinct; ++f) {
            stepper.advance();
            pictures.push_back(stepper.render(actual, o.quality));
        }
        QProcess ffmpeg;
        ffmpeg.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("rawvideo"),
                      QStringLiteral("-pix_fmt"), QStringLiteral("bgra"), QStringLiteral("-s"), QStringLiteral("%1x%2").arg(actual.width()).arg(actual.height()),
                      QStringLiteral("-r"), QString::number(movie->frameRate()), QStringLiteral("-i"), QStringLiteral("-"), QStringLiteral("-c:v"),
                      QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("superfast"), QStringLiteral("-crf"), QStringLiteral("18"),
                      QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), QStringLiteral("-movflags"), QStringLiteral("+faststart"),
                      QDir(tmp.path()).filePath(QStringLiteral("plain.mp4"))});
        const double child0 = CpuSeconds(RUSAGE_CHILDREN);
        t.restart();
        if (!ffmpeg.waitForStarted()) {
            std::fprintf(stderr, "ffmpeg does not start\n");
            return 1;
        }
        for (std::int64_t f = 0; f < r.frames; ++f) {
            const QImage& p = pictures[std::size_t(f % distinct)];
            ffmpeg.write(reinterpret_cast<const char*>(p.constBits()), p.sizeInBytes());
            while (ffmpeg.bytesToWrite() > 64 * 1024 * 1024)
                ffmpeg.waitForBytesWritten(1000);
        }
        ffmpeg.closeWriteChannel();
        ffmpeg.waitForFinished(-1);
        const double ffmpegSecs = t.elapsed() / 1000.0;
        const double ffmpegCpu = CpuSeconds(RUSAGE_CHILDREN) - child0;
        std::printf("%4dx%-6d %10.2f %8.2f %10.1f %12.2f %8.2f %10.1f\n", actual.width(), actual.height(), convertSecs, convertCpu,
                    r.seconds / convertSecs, ffmpegSecs, ffmpegCpu, r.seconds / ffmpegSecs);
        std::fflush(stdout);
    }
    return 0;
}
