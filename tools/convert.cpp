// tessaly-convert MOVIE.swf... [-o OUT | --out-dir DIR] [--profile NAME] ...: frame-exact
// conversion, one output per movie; several movies run side by side, one worker process each.
#include "offline/Converter.h"
#include "offline/MovieInfo.h"
#include "offline/Profile.h"

#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QThread>
#include <QTimer>

extern "C" {
#include <libavutil/log.h>
}

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <set>

using offline::ConvertOptions;
using offline::Status;

namespace {

// Set from the signal handler and read by the progress callback, launchMore and poll; it is atomic
// so the handler's write is seen by the main thread.
std::atomic<bool> g_interrupted{false};

// Only raises the flag. A running conversion sees it at its next progress callback, and a batch at
// its next poll or launch.
void OnInterrupt(int)
{
    g_interrupted = true;
}

// Options that a movie's entry in an --input file may set, and that a worker is given.
const char* const kValueOptions[] = {"out", "out-dir", "profile", "size", "scale", "fps", "frames",
                                     "duration", "quality", "background", "loops", "sound"};
const char* const kFlagOptions[] = {"transparent"};

// Writes one compact object per line and flushes at once; a batch parent splits a worker's output
// at newlines, so each event must arrive whole and without delay.
void PrintJson(const QJsonObject& o)
{
    const QByteArray line = QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(line.constData(), 1, std::size_t(line.size()), stdout);
    std::fflush(stdout);
}

QString Name(const QString& path)
{
    return QFileInfo(path).fileName();
}

// Accepts only an integer from lo to hi after trimming, and leaves out unchanged on failure: " 30
// " with 1 to 240 gives 30, while "0" or "30fps" fails.
bool ParseInt(const QString& text, int lo, int hi, int& out)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (!ok || v < lo || v > hi)
        return false;
    out = v;
    return true;
}

// One movie's settings, resolved from the command line, the --input file and its entry.
bool ToOptions(const QString& movie, const QVariantMap& m, ConvertOptions& o, QString* error)
{
    // Records the reason and yields false, so each check can end ToOptions with return bad(...).
    auto bad = [&](const QString& why) {
        *error = why;
        return false;
    };
    auto str = [&](const char* key) { return m.value(QLatin1String(key)).toString(); };
    // A key counts only when present and not empty as text, so an empty value in an --input file
    // acts as if it were left out.
    auto has = [&](const char* key) { return m.contains(QLatin1String(key)) && !str(key).isEmpty(); };
    o.moviePath = movie;
    // A profile name that is not found fails with the list of known names.
    if (has("profile")) {
        o.profile = offline::FindProfile(str("profile"));
        if (!o.profile)
            return bad(QStringLiteral("unknown profile \"%1\" (profiles: %2)").arg(str("profile"), offline::ProfileNames().join(QStringLiteral(", "))));
    }
    if (has("size") && has("scale"))
        return bad(QStringLiteral("--size and --scale cannot both be given"));
    // "1280X720" is lowered and split into 1280 and 720; "1280x" or "1280x720x2" fails on the part
    // count.
    if (has("size")) {
        const QStringList wh = str("size").toLower().split(QLatin1Char('x'));
        int w = 0, h = 0;
        if (wh.size() != 2 || !ParseInt(wh[0], 1, 8192, w) || !ParseInt(wh[1], 1, 8192, h))
            return bad(QStringLiteral("bad --size \"%1\": give WIDTHxHEIGHT, each 1 to 8192").arg(str("size")));
        o.size = QSize(w, h);
    }
    if (has("scale")) {
        bool ok = false;
        o.scale = str("scale").toDouble(&ok);
        // !(scale > 0) also turns away NaN, which fails every comparison.
        if (!ok || !(o.scale > 0) || o.scale > 16)
            return bad(QStringLiteral("bad --scale \"%1\": give a number above 0, at most 16").arg(str("scale")));
    }
    if (has("fps") && !ParseInt(str("fps"), 1, 240, o.fps))
        return bad(QStringLiteral("bad --fps \"%1\": give 1 to 240").arg(str("fps")));
    if (has("frames") && has("duration"))
        return bad(QStringLiteral("--frames and --duration cannot both be given"));
    if (has("frames")) {
        const QStringList ab = str("frames").split(QLatin1Char('-'));
        int a = 0, b = 0;
        // "5-20" gives 5 to 20, and "7" gives 7 to 7 because the comma expression sets b = a and
        // yields false. "20-5" fails because B's lower bound is A, and "1-2-3" fails on the part
        // count.
        if (ab.size() > 2 || !ParseInt(ab[0], 1, 1 << 24, a) || (ab.size() == 2 ? !ParseInt(ab[1], a, 1 << 24, b) : (b = a, false)))
            return bad(QStringLiteral("bad --frames \"%1\": give A-B, 1-based, A <= B").arg(str("frames")));
        o.firstFrame = a;
        o.lastFrame = b;
    }
    if (has("duration")) {
        bool ok = false;
        o.durationSeconds = str("duration").toDouble(&ok);
        // The upper bound is the limitSeconds already held in the options.
        if (!ok || !(o.durationSeconds > 0) || o.durationSeconds > o.limitSeconds)
            return bad(QStringLiteral("bad --duration \"%1\": give seconds above 0, at most %2").arg(str("duration")).arg(o.limitSeconds));
    }
    if (has("loops") && !ParseInt(str("loops"), 1, 100000, o.loops))
        return bad(QStringLiteral("bad --loops \"%1\": give 1 or more").arg(str("loops")));
    if (has("quality")) {
        const QString q = str("quality").toLower();
        using flash::render::Quality;
        if (q == QLatin1String("low"))
            o.quality = Quality::Low;
        else if (q == QLatin1String("medium"))
            o.quality = Quality::Medium;
        else if (q == QLatin1String("high"))
            o.quality = Quality::High;
        else if (q == QLatin1String("best"))
            o.quality = Quality::Best;
        else
            return bad(QStringLiteral("bad --quality \"%1\": give low, medium, high or best").arg(str("quality")));
    }
    // A leading # is optional and exactly six hex digits must follow; alpha is forced opaque, so
    // "#336699" becomes 0xFF336699.
    if (has("background")) {
        QString c = str("background");
        if (c.startsWith(QLatin1Char('#')))
            c.remove(0, 1);
        bool ok = false;
        const uint rgb = c.toUInt(&ok, 16);
        if (c.size() != 6 || !ok)
            return bad(QStringLiteral("bad --background \"%1\": give RRGGBB").arg(str("background")));
        o.background = QColor(QRgb(0xFF000000u | rgb));
    }
    if (has("sound")) {
        const QString s = str("sound").toLower();
        if (s == QLatin1String("auto"))
            o.sound = offline::SoundTrack::Auto;
        else if (s == QLatin1String("on"))
            o.sound = offline::SoundTrack::Always;
        else if (s == QLatin1String("off"))
            o.sound = offline::SoundTrack::Never;
        else
            return bad(QStringLiteral("bad --sound \"%1\": give auto, on or off").arg(str("sound")));
    }
    const QVariant transparent = m.value(QStringLiteral("transparent"));
    // Accepts a JSON true from an --input file as well as the text "true"; main stores a bool true
    // for --transparent.
    o.transparent = transparent.toBool() || transparent.toString() == QLatin1String("true");
    // Transparency is allowed only with a profile whose alphaPixelFormat is set.
    if (o.transparent && !o.profile->alphaPixelFormat)
        return bad(QStringLiteral("the %1 profile keeps no alpha; with --transparent use webm, prores, png or lossless").arg(QLatin1String(o.profile->name)));
    if (o.transparent && o.background)
        return bad(QStringLiteral("--transparent and --background cannot both be given"));
    // The avi profile records as the live recorder does: its compressor and quality.
    QSettings settings(QStringLiteral("Orbelin"), QStringLiteral("Tessaly"));
    // Takes the compressor FOURCC and quality from the stored settings. A missing, non-numeric or
    // zero FOURCC, or a quality outside 1 to 100, leaves the options as they were.
    settings.beginGroup(QStringLiteral("Settings"));
    bool ok = false;
    const uint fourcc = settings.value(QStringLiteral("CompressorFOURCC")).toString().toUInt(&ok);
    if (ok && fourcc)
        o.aviFourcc = fourcc;
    const int quality = settings.value(QStringLiteral("Quality")).toString().toInt(&ok);
    // Quality is stored as 1 to 100 and scaled by 100: 75 becomes 7500.
    if (ok && quality >= 1 && quality <= 100)
        o.aviQuality = std::uint32_t(quality) * 100;

    // An explicit out wins. Otherwise the output goes into out-dir, or the current folder, named
    // by the movie's base name plus the profile's extension, so clips/intro.swf lands in ./intro
    // followed by that extension.
    if (has("out")) {
        o.outputPath = str("out");
    } else {
        const QString dir = has("out-dir") ? str("out-dir") : QStringLiteral(".");
        o.outputPath = QDir(dir).filePath(QFileInfo(movie).completeBaseName() + QLatin1String(o.profile->extension));
    }
    return true;
}

// The movie path, its merged raw settings (which are passed on to a worker), and the options
// resolved from them.
struct Job {
    QString movie;
    QVariantMap settings;
    ConvertOptions options;
};

// Reports progress as JSON lines on standard output, as a one-line bar on standard error when that
// is a terminal, as both, or as neither.
class Progress {
public:
    explicit Progress(bool json) : m_json(json), m_bar(isatty(STDERR_FILENO)) { m_clock.start(); }

    void movieStarted(const Job& job, const offline::ConvertProgress& p)
    {
        if (m_json)
            PrintJson({{"event", "start"}, {"movie", job.movie}, {"output", job.options.outputPath}, {"frames", qint64(p.frames)}});
    }
    void update(const QString& movie, const QString& label, double fraction, const QString& detail, const offline::ConvertProgress* p)
    {
        // Updates are throttled to one per 200 ms, but a fraction of 1 always gets through; m_last
        // starts at -1000 so the first update does too.
        if (m_clock.elapsed() - m_last < 200 && fraction < 1.0)
            return;
        m_last = m_clock.elapsed();
        if (m_json && p)
            PrintJson({{"event", "progress"}, {"movie", movie}, {"frame", qint64(p->frame)}, {"frames", qint64(p->frames)},
                       {"pass", p->pass}, {"passes", p->passes}, {"percent", std::round(fraction * 1000) / 10}});
        if (m_bar) {
            const int width = 30;
            // Rounds to whole cells within 0 to 30: a fraction of 0.5 gives 15.5, so 15 cells.
            const int filled = std::clamp(int(fraction * width + 0.5), 0, width);
            const QString bar = QString(filled, QLatin1Char('#')) + QString(width - filled, QLatin1Char('-'));
            // \r followed by ESC[K rewrites the same terminal line each time.
            std::fprintf(stderr, "\r\033[K%s [%s] %5.1f%% %s", qPrintable(label.left(40)), qPrintable(bar), fraction * 100, qPrintable(detail));
            std::fflush(stderr);
            m_drawn = true;
        }
    }
    // Erases the bar only if one was drawn, so the final messages start on a clean line and piped
    // output gets no control codes.
    void clearBar()
    {
        if (m_drawn) {
            std::fprintf(stderr, "\r\033[K");
            m_drawn = false;
        }
    }
    bool json() const { return m_json; }

private:
    bool m_json;
    bool m_bar;
    bool m_drawn = false;
    QElapsedTimer m_clock;
    qint64 m_last = -1000;
};

// A done event carries the output's statistics. A failed event carries the status name, its
// numeric code (the same value the process exits with) and the reason.
QJsonObject ResultJson(const Job& job, const offline::ConvertResult& r)
{
    if (r.status == Status::Ok)
        return {{"event", "done"}, {"movie", job.movie}, {"status", "ok"}, {"code", 0}, {"output", r.output},
                {"frames", qint64(r.frames)}, {"seconds", r.seconds}, {"width", r.size.width()}, {"height", r.size.height()},
                {"audio", r.audio}, {"audioSamples", qint64(r.audioFrames)}, {"ended", r.ended}};
    return {{"event", "failed"}, {"movie", job.movie}, {"status", offline::StatusName(r.status)}, {"code", int(r.status)},
            {"reason", r.message}};
}

// One movie in this process.
Status RunOne(const Job& job, Progress& progress)
{
    QElapsedTimer clock;
    clock.start();
    bool started = false;
    // The callback reports the first progress as the movie's start, then each update; it returns
    // false once an interrupt has been signalled.
    const offline::ConvertResult r = offline::Convert(job.options, [&](const offline::ConvertProgress& p) {
        if (!started) {
            progress.movieStarted(job, p);
            started = true;
        }
        // Fraction across all passes: pass 2 of 2 at frame 50 of 200 gives (1 + 0.25) / 2 = 0.625;
        // max(1, frames) avoids dividing by zero.
        const double done = (double(p.pass - 1) + double(p.frame) / std::max<std::int64_t>(1, p.frames)) / p.passes;
        const double secs = clock.elapsed() / 1000.0;
        QString detail = QStringLiteral("%1/%2 frames").arg(p.frame).arg(p.frames);
        if (p.passes > 1)
            detail += QStringLiteral(" (pass %1 of %2)").arg(p.pass).arg(p.passes);
        // Speed is shown once half a second has passed: 10 s of movie done in 4 s of work reads
        // 2.5x real time.
        if (secs > 0.5 && p.seconds > 0)
            detail += QStringLiteral(", %1x real time").arg(p.seconds / secs, 0, 'f', 1);
        progress.update(job.movie, Name(job.movie), done, detail, &p);
        return !g_interrupted.load();
    });
    // Cleared before the result lines so they do not land on the bar.
    progress.clearBar();
    if (progress.json())
        PrintJson(ResultJson(job, r));
    const double secs = clock.elapsed() / 1000.0;
    if (r.status == Status::Ok) {
        std::fprintf(stderr, "%s -> %s: %lld frames, %dx%d, %.2f s of video in %.2f s (%.1fx real time); %s\n", qPrintable(job.movie),
                     qPrintable(r.output), static_cast<long long>(r.frames), r.size.width(), r.size.height(), r.seconds, secs,
                     secs > 0 ? r.seconds / secs : 0.0, qPrintable(r.ended));
    } else {
        std::fprintf(stderr, "%s: %s\n", qPrintable(job.movie), qPrintable(r.message));
    }
    // In the single-movie path this status becomes the process exit code.
    return r.status;
}

// Many movies, each in a worker process of its own, so that one that crashes or hangs takes
// nothing else down.
class Batch {
public:
    Batch(std::vector<Job> jobs, int parallel, Progress& progress) : m_jobs(std::move(jobs)), m_parallel(parallel), m_progress(progress) {}

    // Runs a local event loop, driven by worker signals and a 200 ms poll, until launchMore or
    // poll quits it, then prints the summary. exec is skipped when nothing remains, as a quit
    // before exec would not end the loop.
    int run()
    {
        m_clock.start();
        m_fraction.assign(m_jobs.size(), 0.0);
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [this] { poll(); });
        tick.start(200);
        launchMore();
        if (!finishedAll())
            m_loop.exec();
        m_progress.clearBar();
        return summary();
    }

private:
    // One running worker: its job index, its process, output not yet split into lines, its last
    // done or failed report, when it last wrote, and the reason it was killed for silence, if any.
    struct Worker {
        std::size_t job;
        std::unique_ptr<QProcess> process;
        QByteArray pending;
        QJsonObject result;
        qint64 lastHeard = 0;
        QString stalled;
    };

    // Ten minutes, 600000 ms, without output marks a worker as stalled.
    static constexpr qint64 kStallMs = 10 * 60 * 1000;

    bool finishedAll() const { return m_next >= m_jobs.size() && m_workers.empty(); }

    // Starts workers up to m_parallel unless interrupted. Each one is this same program run on one
    // movie with the resolved output path and --json-progress, so it takes the single-movie path
    // and reports in JSON lines.
    void launchMore()
    {
        while (!g_interrupted && m_workers.size() < std::size_t(m_parallel) && m_next < m_jobs.size()) {
            const std::size_t index = m_next++;
            const Job& job = m_jobs[index];
            QStringList args{job.movie, QStringLiteral("-o"), job.options.outputPath, QStringLiteral("--json-progress")};
            for (const char* key : kValueOptions) {
                const QString k = QLatin1String(key);
                // out and out-dir are left out because -o already carries the final path, renamed
                // for duplicates if needed.
                if (k != QLatin1String("out") && k != QLatin1String("out-dir") && job.settings.contains(k) && !job.settings.value(k).toString().isEmpty())
                    args << QStringLiteral("--") + k << job.settings.value(k).toString();
            }
            if (job.options.transparent)
                args << QStringLiteral("--transparent");
            auto w = std::make_unique<Worker>();
            w->job = index;
            w->lastHeard = m_clock.elapsed();
            w->process = std::make_unique<QProcess>();
            w->process->setProcessChannelMode(QProcess::SeparateChannels);
            // The worker's standard error is discarded; its reports come only through the JSON on
            // standard output.
            w->process->setStandardErrorFile(QProcess::nullDevice());
            // The raw pointer stays valid for the connections because the Worker lives in
            // m_workers until finished erases it, after disconnecting the process.
            Worker* raw = w.get();
            QObject::connect(w->process.get(), &QProcess::readyReadStandardOutput, [this, raw] { read(*raw); });
            QObject::connect(w->process.get(), &QProcess::finished, [this, raw](int, QProcess::ExitStatus) { finished(raw); });
            m_workers.push_back(std::move(w));
            // Started only after the Worker is in m_workers, so finished can find it.
            raw->process->start(QCoreApplication::applicationFilePath(), args);
        }
        // Ends the loop once every job is launched and every worker is gone, as after the last
        // worker finishes.
        if (finishedAll())
            m_loop.quit();
    }

    // Appends new output and splits it at newlines, keeping an unfinished tail in pending for the
    // next read; any output counts as a sign of life for the stall check.
    void read(Worker& w)
    {
        w.pending += w.process->readAllStandardOutput();
        w.lastHeard = m_clock.elapsed();
        for (int nl; (nl = w.pending.indexOf('\n')) >= 0;) {
            const QByteArray line = w.pending.left(nl);
            w.pending.remove(0, nl + 1);
            // A line that is not a JSON object gives an empty object and no event, so stray output
            // is ignored.
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            const QString event = o.value(QStringLiteral("event")).toString();
            if (event == QLatin1String("progress")) {
                m_fraction[w.job] = o.value(QStringLiteral("percent")).toDouble() / 100.0;
                if (m_progress.json())
                    PrintJson(o);
            } else if (event == QLatin1String("done") || event == QLatin1String("failed")) {
                w.result = o;
            } else if (event == QLatin1String("start") && m_progress.json()) {
                PrintJson(o);
            }
        }
    }

    void finished(Worker* raw)
    {
        // A worker already removed is ignored.
        auto it = std::find_if(m_workers.begin(), m_workers.end(), [raw](const auto& w) { return w.get() == raw; });
        if (it == m_workers.end())
            return;
        Worker& w = **it;
        // Reads what is left first, so a done or failed line written just before exit is not lost.
        read(w);
        const Job& job = m_jobs[w.job];
        QJsonObject r = w.result;
        const bool crashed = w.process->exitStatus() == QProcess::CrashExit;
        // With no report, a crash or a stall, the result is made up here. The partial output, a
        // file or a folder named after the output with .part, is removed.
        if (r.isEmpty() || crashed || !w.stalled.isEmpty()) {
            // The worker died without saying why: nothing it left behind is a whole output.
            const QString part = QFileInfo(job.options.outputPath).absoluteFilePath() + QStringLiteral(".part");
            QFileInfo(part).isDir() ? void(QDir(part).removeRecursively()) : void(QFile::remove(part));
            // A stall counts as Failed with its own reason, a crash as Crashed, and any other
            // silent exit as Failed with its exit code; an interrupt turns all of them into
            // Cancelled.
            Status s = !w.stalled.isEmpty() ? Status::Failed : crashed ? Status::Crashed : Status::Failed;
            QString why = !w.stalled.isEmpty() ? w.stalled
                        : crashed ? QStringLiteral("the converter crashed on this movie")
                                  : QStringLiteral("the converter ended with status %1 and no report").arg(w.process->exitCode());
            if (g_interrupted)
                s = Status::Cancelled, why = QStringLiteral("cancelled");
            r = {{"event", "failed"}, {"movie", job.movie}, {"status", offline::StatusName(s)}, {"code", int(s)}, {"reason", why}};
        }
        // The job counts as complete in the overall bar whatever its outcome.
        m_fraction[w.job] = 1.0;
        m_results[w.job] = r;
        m_progress.clearBar();
        if (r.value(QStringLiteral("code")).toInt() == 0)
            std::fprintf(stderr, "ok      %s -> %s (%lld frames)\n", qPrintable(job.movie), qPrintable(r.value(QStringLiteral("output")).toString()),
                         static_cast<long long>(r.value(QStringLiteral("frames")).toDouble()));
        else
            std::fprintf(stderr, "FAILED  %s: %s\n", qPrintable(job.movie), qPrintable(r.value(QStringLiteral("reason")).toString()));
        if (m_progress.json())
            PrintJson(r);
        // Disconnected first so no later signal reaches a Worker about to be erased; deleteLater
        // because this runs inside the process's own finished signal.
        w.process->disconnect();
        w.process.release()->deleteLater();
        m_workers.erase(it);
        // The freed slot goes to the next waiting job.
        launchMore();
    }

    // Every 200 ms: on interrupt, asks each running worker to terminate; kills any worker silent
    // for longer than kStallMs and marks it stalled so finished reports why; quits once
    // interrupted with no workers left; and redraws the overall bar.
    void poll()
    {
        const qint64 now = m_clock.elapsed();
        for (auto& w : m_workers) {
            if (g_interrupted && w->process->state() != QProcess::NotRunning)
                w->process->terminate();  // the worker removes its partial output
            if (w->stalled.isEmpty() && now - w->lastHeard > kStallMs) {
                w->stalled = QStringLiteral("stalled: no progress for %1 s").arg(kStallMs / 1000);
                w->process->kill();
            }
        }
        if (g_interrupted && m_workers.empty())
            m_loop.quit();
        // The overall fraction is the mean over all jobs: three jobs at 1.0, 0.5 and 0 give 0.5.
        double sum = 0;
        for (double f : m_fraction)
            sum += f;
        m_progress.update(QString(), QStringLiteral("%1 of %2 movies done").arg(m_results.size()).arg(m_jobs.size()),
                          sum / std::max<std::size_t>(1, m_jobs.size()), QStringLiteral("%1 running").arg(m_workers.size()), nullptr);
    }

    // Jobs with no result were never started and count as Cancelled. The exit code is 0 when all
    // succeeded, the shared code when every failure has the same one, and Failed otherwise: two
    // disk-full failures exit with the disk-full code, one disk-full and one crash with Failed.
    int summary()
    {
        std::map<int, int> byCode;
        int ok = 0;
        for (std::size_t i = 0; i < m_jobs.size(); ++i) {
            auto it = m_results.find(i);
            const int code = it == m_results.end() ? int(Status::Cancelled) : it->second.value(QStringLiteral("code")).toInt();
            if (code == 0)
                ++ok;
            else
                ++byCode[code];
        }
        const double secs = m_clock.elapsed() / 1000.0;
        const int failed = int(m_jobs.size()) - ok;
        std::fprintf(stderr, "\nConverted %d of %zu movies in %.1f s", ok, m_jobs.size(), secs);
        if (failed) {
            std::fprintf(stderr, "; %d failed:\n", failed);
            for (std::size_t i = 0; i < m_jobs.size(); ++i) {
                auto it = m_results.find(i);
                if (it == m_results.end())
                    std::fprintf(stderr, "  %s: not started (cancelled)\n", qPrintable(m_jobs[i].movie));
                else if (it->second.value(QStringLiteral("code")).toInt() != 0)
                    std::fprintf(stderr, "  %s: %s\n", qPrintable(m_jobs[i].movie), qPrintable(it->second.value(QStringLiteral("reason")).toString()));
            }
        } else {
            std::fprintf(stderr, ".\n");
        }
        QJsonObject reasons;
        for (auto [code, n] : byCode)
            reasons[QLatin1String(offline::StatusName(Status(code)))] = n;
        if (m_progress.json())
            PrintJson({{"event", "summary"}, {"movies", int(m_jobs.size())}, {"converted", ok}, {"failed", failed}, {"seconds", secs}, {"reasons", reasons}});
        if (failed == 0)
            return 0;
        return byCode.size() == 1 ? byCode.begin()->first : int(Status::Failed);
    }

    std::vector<Job> m_jobs;
    int m_parallel;
    Progress& m_progress;
    // Index of the next job to launch.
    std::size_t m_next = 0;
    std::vector<std::unique_ptr<Worker>> m_workers;
    // Keyed by job index, so the summary lists failures in input order whatever order the workers
    // ended in.
    std::map<std::size_t, QJsonObject> m_results;
    std::vector<double> m_fraction;
    QElapsedTimer m_clock;
    QEventLoop m_loop;
};

// Prints the message and returns the status for main to use as its exit code.
int Fail(Status s, const QString& message)
{
    std::fprintf(stderr, "tessaly-convert: %s\n", qPrintable(message));
    return int(s);
}

}  // namespace

int main(int argc, char** argv)
{
    // Rendering needs QtGui (fonts, painter) but no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tessaly-convert"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TESSALY_VERSION));
    // Only libav errors are logged.
    av_log_set_level(AV_LOG_ERROR);
    // Both signals only set the flag; conversions and workers wind down through it.
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Converts Flash movies into video files frame by frame: every frame of the movie, drawn at the asked size, "
        "with its own sound, faster than real time.\n\nProfiles:\n") + [] {
            QString t;
            // Lists each profile with its name left-aligned in nine columns beside its
            // description.
            for (const QString& n : offline::ProfileNames())
                t += QStringLiteral("  %1  %2\n").arg(n, -9).arg(QLatin1String(offline::FindProfile(n)->description));
            return t;
        }() + QStringLiteral("\nExit status: 0 done; 1 movies failed for different reasons; 2 bad options; 3 missing file; "
                             "4 not a movie; 5 unsupported movie (ActionScript 3); 6 output cannot be written; 7 disk full; "
                             "8 encoder failed; 9 cancelled; 10 the converter crashed."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("movies"), QStringLiteral("The movies (SWF files) to convert."), QStringLiteral("MOVIE.swf..."));
    const QCommandLineOption out({QStringLiteral("o"), QStringLiteral("out")}, QStringLiteral("The output file (one movie only); a folder for the png profile."), QStringLiteral("OUT"));
    const QCommandLineOption outDir(QStringLiteral("out-dir"), QStringLiteral("Folder for the outputs, named after the movies (default: the current folder)."), QStringLiteral("DIR"));
    const QCommandLineOption profile(QStringLiteral("profile"), QStringLiteral("Output profile (default mp4)."), QStringLiteral("NAME"));
    const QCommandLineOption size(QStringLiteral("size"), QStringLiteral("Picture size; the stage is fitted in, aspect kept."), QStringLiteral("WxH"));
    const QCommandLineOption scale(QStringLiteral("scale"), QStringLiteral("Picture size as a multiple of the stage size."), QStringLiteral("N"));
    const QCommandLineOption fps(QStringLiteral("fps"), QStringLiteral("Output frame rate (default: the movie's own, one picture per frame)."), QStringLiteral("N"));
    const QCommandLineOption frames(QStringLiteral("frames"), QStringLiteral("Convert movie frames A to B only (1-based)."), QStringLiteral("A-B"));
    const QCommandLineOption duration(QStringLiteral("duration"), QStringLiteral("Convert this many seconds of movie time."), QStringLiteral("S"));
    const QCommandLineOption quality(QStringLiteral("quality"), QStringLiteral("Drawing quality: low, medium, high (default) or best."), QStringLiteral("Q"));
    const QCommandLineOption transparent(QStringLiteral("transparent"), QStringLiteral("Keep the background transparent (webm, prores, png, lossless)."));
    const QCommandLineOption background(QStringLiteral("background"), QStringLiteral("Background colour instead of the movie's own."), QStringLiteral("RRGGBB"));
    const QCommandLineOption loops(QStringLiteral("loops"), QStringLiteral("Times through the main timeline of a movie that loops (default 1)."), QStringLiteral("N"));
    const QCommandLineOption sound(QStringLiteral("sound"), QStringLiteral("Sound track: auto (when the movie has sound), on or off."), QStringLiteral("auto|on|off"));
    const QCommandLineOption input(QStringLiteral("input"), QStringLiteral("A JSON file: {\"movies\": [\"a.swf\", {\"movie\": \"b.swf\", \"profile\": \"webm\"}], and any option by its long name}."), QStringLiteral("FILE.json"));
    const QCommandLineOption jsonProgress(QStringLiteral("json-progress"), QStringLiteral("Report progress and results as one JSON object per line on standard output."));
    const QCommandLineOption info(QStringLiteral("info"), QStringLiteral("Print a pre-flight report of each movie and convert nothing."));
    const QCommandLineOption shard(QStringLiteral("shard"), QStringLiteral("Convert only the K-th of N equal parts of the list (1 <= K <= N)."), QStringLiteral("K/N"));
    const QCommandLineOption jobs(QStringLiteral("jobs"), QStringLiteral("Movies converted side by side (default: the number of cores)."), QStringLiteral("N"));
    parser.addOptions({out, outDir, profile, size, scale, fps, frames, duration, quality, transparent, background, loops, sound, input,
                       jsonProgress, info, shard, jobs});
    // Unknown options and missing values are bad options like any other: status 2.
    if (!parser.parse(app.arguments()))
        return Fail(Status::Usage, parser.errorText());
    // showHelp and showVersion print and then exit the process.
    if (parser.isSet(help))
        parser.showHelp(0);
    if (parser.isSet(version))
        parser.showVersion();

    // Settings: an --input file's, overridden by the command line's, overridden by a movie's entry.
    QVariantMap base;
    std::vector<std::pair<QString, QVariantMap>> entries;
    // Settings at the top level of an --input file form the base; relative movie paths in it are
    // resolved against the file's own folder.
    if (parser.isSet(input)) {
        QFile f(parser.value(input));
        if (!f.open(QIODevice::ReadOnly))
            return Fail(Status::InputMissing, QStringLiteral("%1: %2").arg(f.fileName(), f.errorString()));
        QJsonParseError err{};
        const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &err);
        if (err.error != QJsonParseError::NoError || !doc.isObject())
            return Fail(Status::Usage, QStringLiteral("%1: not a JSON object (%2)").arg(f.fileName(), err.errorString()));
        const QDir relative = QFileInfo(f.fileName()).absoluteDir();
        base = doc.object().toVariantMap();
        base.remove(QStringLiteral("movies"));
        for (const QJsonValue& v : doc.object().value(QStringLiteral("movies")).toArray()) {
            // An entry is either a plain path or an object with "movie"; an object's other keys
            // become that movie's overrides.
            QVariantMap entry = v.isObject() ? v.toObject().toVariantMap() : QVariantMap{{QStringLiteral("movie"), v.toString()}};
            const QString movie = entry.take(QStringLiteral("movie")).toString();
            if (movie.isEmpty())
                return Fail(Status::Usage, QStringLiteral("%1: a movie entry without \"movie\"").arg(f.fileName()));
            entries.emplace_back(relative.absoluteFilePath(movie), entry);
        }
    }
    // Command-line values replace the file's, keyed by long name; names().last() gives "out" for
    // the -o/--out pair.
    for (const QCommandLineOption* o : {&out, &outDir, &profile, &size, &scale, &fps, &frames, &duration, &quality, &background, &loops, &sound})
        if (parser.isSet(*o))
            base[o->names().last()] = parser.value(*o);
    if (parser.isSet(transparent))
        base[QStringLiteral("transparent")] = true;
    // Command-line movies come after the file's and have no overrides.
    for (const QString& m : parser.positionalArguments())
        entries.emplace_back(m, QVariantMap{});
    if (entries.empty())
        return Fail(Status::Usage, QStringLiteral("no movie given (see --help)"));
    if (parser.isSet(out) && parser.isSet(outDir))
        return Fail(Status::Usage, QStringLiteral("-o and --out-dir cannot both be given"));

    // This host's part of the list: the same list gives the same parts everywhere.
    if (parser.isSet(shard)) {
        const QStringList kn = parser.value(shard).split(QLatin1Char('/'));
        int k = 0, n = 0;
        if (kn.size() != 2 || !ParseInt(kn[1], 1, 1 << 20, n) || !ParseInt(kn[0], 1, n, k))
            return Fail(Status::Usage, QStringLiteral("bad --shard \"%1\": give K/N with 1 <= K <= N").arg(parser.value(shard)));
        const std::size_t total = entries.size();
        // Splits by integer division so every movie lands in exactly one part: 10 movies in 3
        // parts give 0 to 3, 3 to 6 and 6 to 10.
        const std::size_t from = total * std::size_t(k - 1) / std::size_t(n), to = total * std::size_t(k) / std::size_t(n);
        entries = std::vector<std::pair<QString, QVariantMap>>(entries.begin() + std::ptrdiff_t(from), entries.begin() + std::ptrdiff_t(to));
        // A part with no movie, such as shard 1 of 5 with 3 movies, ends with status 0.
        if (entries.empty()) {
            std::fprintf(stderr, "tessaly-convert: shard %d of %d holds no movie\n", k, n);
            return 0;
        }
    }

    std::vector<Job> jobList;
    std::set<QString> outputs;
    for (auto& [movie, entry] : entries) {
        Job job;
        job.movie = movie;
        job.settings = base;
        // A movie's entry overrides the merged base.
        for (auto it = entry.begin(); it != entry.end(); ++it)
            job.settings[it.key()] = it.value();
        // A shared -o can name only one output, so with several movies each must set its own.
        if (entries.size() > 1 && job.settings.contains(QStringLiteral("out")) && !entry.contains(QStringLiteral("out")))
            return Fail(Status::Usage, QStringLiteral("-o names one output: with several movies use --out-dir"));
        QString error;
        if (!ToOptions(movie, job.settings, job.options, &error))
            return Fail(Status::Usage, error);
        // Two movies of the same name in one batch get "name_001" and so on.
        QString path = QFileInfo(job.options.outputPath).absoluteFilePath();
        const QFileInfo fi(path);
        // A repeated output path gets _001, _002 and so on, up to _999: a second out/a.mp4 becomes
        // out/a_001.mp4, a third out/a_002.mp4.
        for (int i = 1; outputs.count(path) && i < 1000; ++i)
            path = fi.absolutePath() + QLatin1Char('/') + QString::asprintf("%s_%03d", qPrintable(fi.completeBaseName()), i) +
                   (fi.suffix().isEmpty() ? QString() : QLatin1Char('.') + fi.suffix());
        outputs.insert(path);
        job.options.outputPath = path;
        jobList.push_back(std::move(job));
    }

    const bool json = parser.isSet(jsonProgress);
    // Info mode converts nothing; a movie whose info cannot be read is loaded once more to learn
    // its status.
    if (parser.isSet(info)) {
        int status = 0;
        for (const Job& job : jobList) {
            offline::MovieInfo mi;
            QString error;
            if (!offline::ReadMovieInfo(job.options, mi, &error)) {
                Status s = Status::NotAMovie;
                offline::LoadMovie(job.movie, &s, &error);
                // The exit status is the first failure's code, or Failed once more than one movie
                // fails.
                status = status ? int(Status::Failed) : int(s);
                if (json)
                    PrintJson({{"event", "failed"}, {"movie", job.movie}, {"status", offline::StatusName(s)}, {"code", int(s)}, {"reason", error}});
                std::fprintf(stderr, "%s: %s\n", qPrintable(job.movie), qPrintable(error));
                continue;
            }
            if (json)
                PrintJson(mi.json());
            else
                std::fputs(qPrintable(mi.text()), stdout);
        }
        return status;
    }

    Progress progress(json);
    // One movie converts in this process; several go to worker processes.
    if (jobList.size() == 1)
        return int(RunOne(jobList.front(), progress));
    // Defaults to the core count; --jobs accepts 1 to 256.
    int parallel = QThread::idealThreadCount();
    if (parser.isSet(jobs) && !ParseInt(parser.value(jobs), 1, 256, parallel))
        return Fail(Status::Usage, QStringLiteral("bad --jobs \"%1\"").arg(parser.value(jobs)));
    Batch batch(std::move(jobList), std::max(1, parallel), progress);
    return batch.run();
}
