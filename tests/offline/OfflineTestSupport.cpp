/*
 * Launches the converter and FFmpeg's tools as child processes, turns their captured output into
 * JSON objects, images or sample vectors, and builds a small test movie with the SWF writer.
 * RunProgram is the single launch point: Convert, Probe, DecodePictures and DecodeSound each build
 * an argument list and read back one run's output. No state is shared between calls. A tool that
 * cannot start leaves empty output, so Probe returns an empty object and the decoders return empty
 * vectors.
 */
#include "OfflineTestSupport.h"

#include "tests/flash/SwfWriter.h"

#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>

#include <cstring>

namespace tessaly::test {

ToolRun RunProgram(const QString& program, const QStringList& args, const QProcessEnvironment& env, std::function<void()> setup)
{
    QProcess p;
    p.setProcessEnvironment(env);
    // The modifier runs in the forked child before exec, so the limits or signal dispositions it
    // sets apply to the launched program only.
    if (setup)
        p.setChildProcessModifier(setup);
    p.start(program, args);
    ToolRun r;
    // A program that cannot start within 20 seconds yields the default ToolRun: code -1, not
    // crashed, no output.
    if (!p.waitForStarted(20000))
        return r;
    // Closing stdin gives the child end-of-file at once, so a tool that reads its input cannot
    // wait on the test.
    p.closeWriteChannel();
    p.waitForFinished(600000);
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    r.crashed = p.exitStatus() == QProcess::CrashExit;
    // A crash has no meaningful exit code, so -1 stands for it.
    r.code = r.crashed ? -1 : p.exitCode();
    return r;
}

ToolRun Convert(const QStringList& args, const QProcessEnvironment& env, std::function<void()> setup)
{
    QProcessEnvironment e = env;
    e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return RunProgram(QStringLiteral(TESSALY_CONVERT_TOOL), args, e, std::move(setup));
}

bool Have(const char* program)
{
    return !QStandardPaths::findExecutable(QLatin1String(program)).isEmpty();
}

QJsonObject Probe(const QString& path)
{
    const ToolRun r = RunProgram(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_frames"),
                                                         QStringLiteral("-show_streams"), QStringLiteral("-of"), QStringLiteral("json"), path});
    // Empty or broken output parses as a null document, whose object is empty.
    return QJsonDocument::fromJson(r.out).object();
}

std::vector<QImage> DecodePictures(const QString& path, QSize size, const QStringList& decoderArgs)
{
    QStringList args{QStringLiteral("-v"), QStringLiteral("error")};
    // Decoder arguments come before -i so they apply to the input. The bgra byte order matches
    // Format_ARGB32 on little-endian hosts, and passthrough keeps ffmpeg from duplicating or
    // dropping pictures.
    args << decoderArgs << QStringLiteral("-i") << path << QStringLiteral("-f") << QStringLiteral("rawvideo") << QStringLiteral("-pix_fmt")
         << QStringLiteral("bgra") << QStringLiteral("-vsync") << QStringLiteral("passthrough") << QStringLiteral("-");
    const ToolRun r = RunProgram(QStringLiteral("ffmpeg"), args);
    std::vector<QImage> pictures;
    // For example, 64 × 48 × 4 = 12288 bytes per picture. A trailing partial picture is ignored,
    // and a zero size returns nothing instead of looping forever.
    const qsizetype bytes = qsizetype(size.width()) * size.height() * 4;
    for (qsizetype at = 0; bytes > 0 && at + bytes <= r.out.size(); at += bytes) {
        QImage image(size, QImage::Format_ARGB32);
        for (int y = 0; y < size.height(); ++y)
            std::memcpy(image.scanLine(y), r.out.constData() + at + qsizetype(y) * size.width() * 4, std::size_t(size.width()) * 4);
        pictures.push_back(image);
    }
    return pictures;
}

std::vector<std::int16_t> DecodeSound(const QString& path)
{
    const ToolRun r = RunProgram(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
                                                        QStringLiteral("-vn"), QStringLiteral("-f"), QStringLiteral("s16le"), QStringLiteral("-ac"),
                                                        QStringLiteral("2"), QStringLiteral("-ar"), QStringLiteral("44100"), QStringLiteral("-")});
    std::vector<std::int16_t> samples(std::size_t(r.out.size()) / 2);
    std::memcpy(samples.data(), r.out.constData(), samples.size() * 2);
    return samples;
}

QByteArray MovingSquareMovie(int width, int height, double rate, int frames, char signature)
{
    SwfWriter swf(width, height, rate);
    swf.background({30, 60, 90});
    ShapeBuilder square;
    square.style(0, square.solid({240, 200, 40}));
    square.moveTo(0, 0).lineTo(200, 0).lineTo(200, 200).lineTo(0, 200).lineTo(0, 0);
    swf.tag(32, square.define(1));
    ShapeBuilder dot;
    dot.style(0, dot.solid({255, 255, 255}));
    dot.moveTo(0, 0).lineTo(100, 0).curveTo(140, 50, 100, 100).lineTo(0, 100).lineTo(0, 0);
    swf.tag(32, dot.define(2));
    for (int f = 0; f < frames; ++f) {
        Place p;
        p.depth = 1;
        // Only the first frame places a character; later frames move the one already at this
        // depth.
        p.character = f == 0 ? 1 : 0;
        p.move = f > 0;
        // Coordinates are twips, twenty per pixel. At 64 wide over 12 frames, tx reaches 1080 on
        // frame 11, so the 200-twip square ends at the right edge, while ty covers half the
        // height. max(1, …) avoids dividing by zero for one frame.
        p.tx = (width * 20 - 200) * f / std::max(1, frames - 1);
        p.ty = (height * 20 - 200) * f / std::max(1, frames - 1) / 2;
        swf.tag(26, PlaceObject2(p));
        Place d;
        d.depth = 2;
        d.character = f == 0 ? 2 : 0;
        d.move = f > 0;
        d.tx = 40;
        d.ty = 40;
        d.hasCx = true;
        // Frame 0 gives 0 and 256, and frame 1 gives 37 and 203, so the second shape's colour
        // differs from frame to frame.
        d.mult[0] = (f * 37) % 256;
        d.mult[1] = 256 - (f * 53) % 256;
        swf.tag(26, PlaceObject2(d));
        swf.showFrame();
    }
    return swf.finish(signature);
}

}  // namespace tessaly::test
