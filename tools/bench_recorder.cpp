// tessaly-bench-recorder: measures the recorder as the program runs it (offscreen).
//   --catchup MOVIE.swf [--seconds N]: records MOVIE at 15 and at 30 frames per second and
//       prints the frames written and the share of catch-up copies among them.
//   --offset [--seconds N]: writes a movie that flashes white and clicks on the same frame once a
//       second, records it with its sound (needs PulseAudio with a monitor as default source),
//       converts it with ffmpeg as the program does, and prints how far the sound lies behind
//       the picture in the converted file.
#include "convert/ConvertProgressDlg.h"
#include "convert/OptionsDlg.h"
#include "platform/FileManager.h"
#include "record/SwfHeaderReader.h"
#include "record/panel/PlayerPanel.h"
#include "tests/flash/SwfWriter.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace tessaly::test;

namespace {

// Waits at least ms milliseconds while pumping the event loop, so timers, repaints and the panel's
// own work keep running; the 2 ms sleep keeps the loop from spinning, and the wait can overrun by
// one pass of events and sleep.
void wait(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
}

// Counters read from the panel once recording and playback have stopped; output stays empty unless
// the recording was converted.
struct Recording {
    int frames = 0;
    int copies = 0;
    long long captureMicros = 0;
    int elapsedMs = 0;
    QString output;
};

// Builds a panel in an 1800 x 700 host and sizes it from the movie's header. It plays for 1.5 s
// before recording starts, records for the given seconds, and stops recording before playback.
// When asked it then converts; the counters are read before conversion and before the panel is
// deleted.
Recording record(const QString& movie, int fps, int seconds, const QString& scratch, bool convert, const QString& outDir)
{
    CPlayerPanel::SetFolders(QDir::currentPath(), scratch);
    QWidget host;
    host.resize(1800, 700);
    auto* panel = new CPlayerPanel(nullptr, &host);
    panel->Options()->SetFramesPerSecond(std::uint32_t(fps));
    panel->Options()->m_strOutputFolder = outDir;
    panel->Create();
    host.show();
    CSwfHeaderReader reader;
    SwfHeaderInfo info;
    reader.ReadHeader(QFile::encodeName(movie).constData(), &info);
    const QFileInfo fi(movie);
    panel->m_strFolder = fi.absolutePath() + u'/';
    panel->m_strTitle = fi.completeBaseName();
    // Header bounds are in twips, 20 to the pixel: an xMax of 6400 gives a 320-pixel-wide movie.
    panel->m_nMovieWidth = info.xMax / 20;
    panel->m_nMovieHeight = info.yMax / 20;
    panel->Layout(600, 700);
    // Centres the player on (900, 350), the middle of the host: a 320 x 240 movie gets QRect(740,
    // 230, 320, 240).
    panel->m_rcPlayer = QRect(900 - panel->m_nMovieWidth / 2, 350 - panel->m_nMovieHeight / 2, panel->m_nMovieWidth,
                              panel->m_nMovieHeight);
    panel->StartPlayback();
    wait(1500);
    panel->StartRecording();
    wait(seconds * 1000);
    panel->StopRecording();
    panel->StopPlayback();
    Recording r{panel->RecordedFrames(), panel->CatchUpCopies(), panel->CaptureMicros(), panel->m_nElapsedMs.load(), {}};
    if (convert)
        r.output = panel->ConvertRecording();
    delete panel;
    return r;
}

// Runs ffmpeg with only errors logged, waits up to 300 s and returns whatever it wrote to standard
// output.
QByteArray decode(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), QStringList{"-v", "error"} + args);
    p.waitForFinished(300000);
    return p.readAllStandardOutput();
}

// White for one frame and a click on the same frame, once a second, black otherwise.
QByteArray flashClickMovie(int fps)
{
    SwfWriter w(320, 240, fps, 8);
    w.background({0, 0, 0});
    ShapeBuilder s;
    // A 6400 x 4800 twip rectangle, the whole 320 x 240 stage.
    s.style(s.solid({255, 255, 255}), 0).moveTo(0, 0).lineTo(6400, 0).lineTo(6400, 4800).lineTo(0, 4800).lineTo(0, 0);
    w.tag(32, s.define(1));
    // DefineSound: 16-bit mono 44.1 kHz PCM, 20 ms of a loud 1 kHz square.
    BitWriter d;
    // Sound id 2, the id that the start tag on frame 0 names in its first two bytes.
    d.u16(2);
    d.ub(3, 4);  // uncompressed, little-endian
    d.ub(3, 2);  // 44 kHz
    d.ub(1, 1);  // 16-bit
    d.ub(0, 1);  // mono
    const int samples = 882;
    d.u32(std::uint32_t(samples));
    // The level flips every 22 samples, so one period is 44 samples, about 1002 Hz; 0x6000 and
    // 0xA000 read as signed 16-bit are +24576 and -24576, far above the click threshold used
    // later.
    for (int i = 0; i < samples; ++i)
        d.u16(((i / 22) % 2) ? 0x6000 : 0xA000);
    w.tag(14, d.data());
    for (int f = 0; f < fps; ++f) {
        // The white rectangle appears and the sound starts on the same frame, so any gap between
        // them in the output comes from recording and conversion.
        if (f == 0) {
            Place p;
            p.depth = 1;
            p.character = 1;
            w.tag(26, PlaceObject2(p));
            QByteArray start;
            start.append(char(2));
            start.append(char(0));
            start.append(char(0));  // no sound info flags
            w.tag(15, start);
        } else if (f == 1) {
            w.tag(28, QByteArray("\x01\x00", 2));
        }
        w.showFrame();
    }
    return w.finish('F');
}

// Records the flash-and-click movie at 30 fps with conversion and decodes the output's picture and
// sound with ffmpeg. It finds where each flash and each click begins and pairs each flash with the
// nearest click. Returns 1 when conversion or pairing fails.
int offsetBench(int seconds)
{
    QTemporaryDir dir;
    const QString movie = dir.path() + "/flashclick.swf";
    QFile f(movie);
    f.open(QIODevice::WriteOnly);
    f.write(flashClickMovie(30));
    f.close();
    QDir().mkpath(dir.path() + "/scratch");
    QDir().mkpath(dir.path() + "/out");
    platform::SetFileManagerHooks({[](const QString&) {}, [](const QString&) {}});
    CConvertProgressDlg::SetEncoderPath(QStandardPaths::findExecutable("ffmpeg"));
    const Recording r = record(movie, 30, seconds, dir.path() + "/scratch/", true, dir.path() + "/out");
    if (r.output.isEmpty() || !QFile::exists(r.output)) {
        std::printf("conversion failed\n");
        return 1;
    }
    // Picture: the mean brightness of each frame at the file's own rate.
    QProcess probe;
    probe.start("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries", "stream=r_frame_rate", "-of",
                            "csv=p=0", r.output});
    probe.waitForFinished();
    // ffprobe prints the rate as a fraction: "30/1" gives 30 and "30000/1001" about 29.97; a plain
    // number is read as it stands.
    const QList<QByteArray> rate = probe.readAllStandardOutput().trimmed().split('/');
    const double fps = rate.size() == 2 ? rate[0].toDouble() / rate[1].toDouble() : rate[0].toDouble();
    // Each frame shrunk to 8 x 8 grey pixels is 64 bytes, so a frame's index is its byte offset
    // over 64.
    const QByteArray video = decode({"-i", r.output, "-vf", "scale=8:8", "-f", "rawvideo", "-pix_fmt", "gray", "-"});
    std::vector<double> flashes;
    bool wasWhite = false;
    for (qsizetype at = 0; at + 64 <= video.size(); at += 64) {
        int sum = 0;
        for (int i = 0; i < 64; ++i)
            sum += uchar(video[at + i]);
        // A frame counts as white when its mean exceeds 128 of 255; only black-to-white changes
        // are kept, so frame 45 at 30 fps gives a flash at 1.5 s.
        const bool white = sum / 64 > 128;
        if (white && !wasWhite)
            flashes.push_back(double(at / 64) / fps);
        wasWhite = white;
    }
    const QByteArray audio = decode({"-i", r.output, "-vn", "-ac", "1", "-ar", "44100", "-f", "s16le", "-"});
    std::vector<double> clicks;
    const auto* pcm = reinterpret_cast<const std::int16_t*>(audio.constData());
    const qsizetype n = audio.size() / 2;
    qsizetype quietSince = 0;
    for (qsizetype i = 0; i < n; ++i) {
        // A click begins at a loud sample that follows more than 44100 / 3 samples, about 333 ms,
        // of quiet; quietSince moves on with each loud sample, so the 882 samples of one click
        // yield one onset.
        if (std::abs(int(pcm[i])) > 6000) {
            if (i - quietSince > 44100 / 3)
                clicks.push_back(double(i) / 44100);
            quietSince = i;
        }
    }
    std::printf("recorded %d ms, %d frames (%d copies); output %.2f fps, %.3f s of sound; %zu flashes, %zu clicks\n",
                r.elapsedMs, r.frames, r.copies, fps, double(n) / 44100, flashes.size(), clicks.size());
    double sum = 0;
    int pairs = 0;
    for (double v : flashes) {
        // best starts far away so any click replaces it; it keeps the signed difference, positive
        // when the sound comes after the picture.
        double best = 1e9;
        for (double c : clicks)
            if (std::abs(c - v) < std::abs(best))
                best = c - v;
        // Flashes with no click within half a second are left out of the average.
        if (std::abs(best) < 0.5) {
            std::printf("  flash at %6.3f s, click %+.3f s\n", v, best);
            sum += best;
            ++pairs;
        }
    }
    if (pairs == 0) {
        std::printf("no flash had a click within half a second\n");
        return 1;
    }
    std::printf("sound lies %+.0f ms behind the picture on average (%d pairs; one frame is %.0f ms)\n",
                1000 * sum / pairs, pairs, 1000 / fps);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // Keeps a platform already chosen in the environment, otherwise offscreen; this must happen
    // before QApplication reads it.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    int seconds = 20;
    QString movie;
    bool offset = false;
    // Unknown arguments are ignored, and a --seconds value that is not a number reads as 0 through
    // atoi.
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc)
            seconds = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--catchup") && i + 1 < argc)
            movie = QString::fromLocal8Bit(argv[++i]);
        else if (!std::strcmp(argv[i], "--offset"))
            offset = true;
    }
    if (offset)
        return offsetBench(seconds);
    if (movie.isEmpty()) {
        std::fprintf(stderr, "usage: tessaly-bench-recorder --catchup MOVIE.swf [--seconds N] | --offset [--seconds N]\n");
        return 2;
    }
    QTemporaryDir dir;
    for (int fps : {15, 30}) {
        const Recording r = record(movie, fps, seconds, dir.path() + u'/', false, {});
        // Capture passes are the frames that were not copies: 600 frames with 30 copies and
        // 2,850,000 µs of capture give 570 passes of 5.0 ms.
        const int passes = r.frames - r.copies;
        std::printf("%2d fps: %d ms, %d frames, %d catch-up copies (%.2f%%), %.1f ms per capture pass\n", fps, r.elapsedMs,
                    r.frames, r.copies, r.frames ? 100.0 * r.copies / r.frames : 0.0,
                    passes > 0 ? r.captureMicros / 1000.0 / passes : 0.0);
    }
    return 0;
}
