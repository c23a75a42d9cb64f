// Appends 300 frames of 550 x 400 at 32 bits with XVID at quality 80 through CAviWriter, then
// has ffmpeg encode the same raw frames with the same encoder and settings (quantiser 7, a key
// frame every 15 frames, tag XVID), side by side, and prints both speeds.
//
//   tessaly-bench-avi [runs]

#include "record/AviWriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kWidth = 550;
constexpr int kHeight = 400;
constexpr int kFrames = 300;
constexpr int kFps = 15;
constexpr int kQuality = 80;

// Bottom-up BGRA frames with texture and motion, so that the encoder has real work.
std::vector<std::vector<std::uint8_t>> MakeFrames()
{
    std::vector<std::vector<std::uint8_t>> frames(kFrames);
    for (int n = 0; n < kFrames; ++n) {
        auto& f = frames[n];
        f.resize(std::size_t(kWidth) * kHeight * 4);
        for (int y = 0; y < kHeight; ++y) {
            std::uint8_t* row = f.data() + std::size_t(kHeight - 1 - y) * kWidth * 4;
            for (int x = 0; x < kWidth; ++x) {
                row[x * 4 + 0] = std::uint8_t((x + n * 3) ^ y);
                row[x * 4 + 1] = std::uint8_t(((x * x + 3 * y * y) / 7 + n * 5) % 256);
                row[x * 4 + 2] = std::uint8_t((y + n) * 2);
                row[x * 4 + 3] = 255;
            }
        }
    }
    return frames;
}

double WriterSeconds(const std::vector<std::vector<std::uint8_t>>& frames, const QString& path)
{
    QElapsedTimer t;
    t.start();
    {
        CAviWriter w(path.toStdString(), platform::MakeFourcc('X', 'V', 'I', 'D'), kQuality, kFps);
        for (const auto& f : frames)
            if (w.AppendFrame(kWidth, kHeight, f.data(), 32) != platform::kResultOk) {
                std::fprintf(stderr, "writer failed: %s\n", w.GetLastErrorText());
                return -1;
            }
    }
    return t.nsecsElapsed() / 1e9;
}

double FfmpegSeconds(const QString& rawPath, const QString& outPath)
{
    const int q = platform::VideoCompressor::QuantiserForQuality(kQuality * 100);
    QProcess p;
    QElapsedTimer t;
    t.start();
    p.start("ffmpeg", {"-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "bgr0", "-s",
                       QString("%1x%2").arg(kWidth).arg(kHeight), "-r", QString::number(kFps), "-i", rawPath,
                       "-c:v", "mpeg4", "-vtag", "XVID", "-q:v", QString::number(q), "-g", QString::number(kFps),
                       outPath});
    if (!p.waitForFinished(600000) || p.exitCode() != 0) {
        std::fprintf(stderr, "ffmpeg failed: %s\n", p.readAllStandardError().constData());
        return -1;
    }
    return t.nsecsElapsed() / 1e9;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    QTemporaryDir dir;
    const auto frames = MakeFrames();

    // ffmpeg reads top-down rows: the same pictures, flipped once before timing.
    const QString raw = dir.filePath("frames.raw");
    {
        QFile f(raw);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        for (const auto& fr : frames)
            for (int y = kHeight - 1; y >= 0; --y)
                f.write(reinterpret_cast<const char*>(fr.data()) + std::size_t(y) * kWidth * 4, kWidth * 4);
    }

    double bestWriter = 1e9, bestFfmpeg = 1e9;
    for (int i = 0; i < runs; ++i) {
        double w = WriterSeconds(frames, dir.filePath("writer.avi"));
        double f = FfmpegSeconds(raw, dir.filePath("ffmpeg.avi"));
        if (w < 0 || f < 0)
            return 1;
        bestWriter = std::min(bestWriter, w);
        bestFfmpeg = std::min(bestFfmpeg, f);
    }
    std::printf("CAviWriter: %d frames in %.3f s = %.0f frames/s\n", kFrames, bestWriter, kFrames / bestWriter);
    std::printf("ffmpeg:     %d frames in %.3f s = %.0f frames/s\n", kFrames, bestFfmpeg, kFrames / bestFfmpeg);
    std::printf("writer speed / ffmpeg speed = %.0f%%\n", 100.0 * bestFfmpeg / bestWriter);
    return 0;
}
