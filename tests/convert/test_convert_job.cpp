// The conversion window with the real encoder: ffmpeg from the PATH stands in for the one that
// lies beside the installed program.
#include "convert/ConvertProgressDlg.h"
#include "convert/EncoderRunner.h"
#include "platform/FileManager.h"
#include "ui/ImageButtonBar.h"

#include "tests/convert/DefaultProfile.h"
#include "tests/flash/SwfWriter.h"
#include "tests/support/TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <vector>

namespace {

using tessaly::test::MakeTempDir;
using tessaly::test::ReadFile;
using tessaly::test::WriteFile;

// The exact text of the window's failure message box; tests compare run.messages against a
// one-item list of it, so a different box or a second box fails them.
const char kFailure[] = "Video file conversion failed, please change the output profile and try again.";

// Looks ffmpeg up on the PATH on each call; an empty result means it is not installed, which
// SetUpTestSuite and SetUp both check first.
QString Ffmpeg()
{
    return QStandardPaths::findExecutable("ffmpeg");
}

// Runs ffmpeg to make an input file; true when it succeeded.
bool MakeInput(const QStringList& args)
{
    QProcess p;
    // "-y" overwrites an existing file and "-loglevel error" keeps output quiet; the fixed options
    // come first so the caller's input and output file come last.
    p.start(Ffmpeg(), QStringList{"-hide_banner", "-loglevel", "error", "-y"} + args);
    // Waits up to two minutes; a timeout, a crash or a non-zero exit code all count as failure.
    return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Everything one Run of the window observed, filled in by the Watcher, the message-box timer and
// the file-manager hook, then completed from the dialog after exec returns.
struct JobRun {
    std::vector<int> progress;  // every progress message, in order
    QStringList messages;       // texts of the message boxes shown
    QStringList shown;          // files handed to the file manager
    // These three are read from the dialog once exec returns, so they hold its final state rather
    // than anything seen during the run.
    int finalProgress = 0;
    QString output;
    bool cancelled = false;
};

// Watches the window's messages; optionally clicks Cancel at the first progress message.
class Watcher : public QObject {
public:
    Watcher(CConvertProgressDlg& dlg, JobRun& run, bool cancelOnProgress)
        : m_dlg(dlg), m_run(run), m_cancel(cancelOnProgress)
    {
    }
    // Sees each event sent to the dialog before the dialog does; only progress messages are
    // recorded, and returning false lets the dialog still handle every one, so its own display is
    // unaffected.
    bool eventFilter(QObject*, QEvent* event) override
    {
        const platform::MessageEvent* msg = platform::AsMessage(event);
        if (msg != nullptr && msg->message == kMsgConvertProgress) {
            // wParam carries the encoder's elapsed time in whole seconds, which is why a
            // three-second clip ends on 2 or 3.
            m_run.progress.push_back(static_cast<int>(msg->wParam));
            if (m_cancel) {
                // Cleared before the click, so Cancel is clicked only once even if more progress
                // messages arrive before the dialog closes.
                m_cancel = false;
                // The output file exists once the encoder reports progress.
                m_outputSeen = QFile::exists(m_pending);
                // The cancel button is the bar's one item at its top left.
                QTest::mouseClick(m_dlg.findChild<CImageButtonBar*>(), Qt::LeftButton, {}, QPoint(30, 13));
            }
        }
        return false;
    }
    // The output path expected for this run; it is only checked for existence at the moment Cancel
    // is clicked.
    void SetPending(const QString& p) { m_pending = p; }
    bool OutputSeen() const { return m_outputSeen; }

private:
    // Held by reference: Run keeps the dialog, the JobRun and the Watcher on one stack frame, so
    // the Watcher never outlives them.
    CConvertProgressDlg& m_dlg;
    JobRun& m_run;
    bool m_cancel;
    bool m_outputSeen = false;
    QString m_pending;
};

class ConvertJob : public ::testing::Test {
protected:
    // Runs once for the whole suite; without ffmpeg it leaves s_ready false and s_dir empty, and
    // each test's SetUp then skips or fails.
    static void SetUpTestSuite()
    {
        if (Ffmpeg().isEmpty())
            return;
        s_dir = MakeTempDir("convert-job");
        // The recorder's writers are built elsewhere; ffmpeg makes inputs of the same kind: an
        // XVID AVI at 15 frames per second and a 16-bit stereo WAVE file, 3 seconds each.
        s_ready = MakeInput({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=15:duration=3", "-c:v", "mpeg4",
                             "-vtag", "XVID", s_dir + "/clip.avi"}) &&
                  MakeInput({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=3", "-ac", "2",
                             s_dir + "/clip.wav"});
    }
    static void TearDownTestSuite()
    {
        // s_dir stays empty when ffmpeg was missing, so there is nothing to remove.
        if (!s_dir.isEmpty())
            QDir(s_dir).removeRecursively();
    }

    void SetUp() override
    {
        if (Ffmpeg().isEmpty())
            TESSALY_SKIP_OR_FAIL("ffmpeg is not installed");
        // The inputs are shared by every test, so a failure to make them stops each test here.
        ASSERT_TRUE(s_ready) << "ffmpeg could not make the test inputs";
        // Points the window at the PATH ffmpeg; TearDown clears it again so a test that sets its
        // own path (missing or fake encoder) does not carry over to the next.
        CConvertProgressDlg::SetEncoderPath(Ffmpeg());
        m_out = MakeTempDir("convert-out");
    }
    void TearDown() override
    {
        // Drops the hook that records shown files, since it captures a JobRun that no longer
        // exists once Run has returned.
        platform::SetFileManagerHooks({});
        CConvertProgressDlg::SetEncoderPath({});
        if (!m_out.isEmpty())
            QDir(m_out).removeRecursively();
    }

    // Builds the window for one conversion and runs it modally until it closes, collecting what it
    // showed. base is the recording's path without extension (BuildEncoderCommand adds .avi and
    // .wav); durationMs scales the bar; expectedOutput is used only for the cancel check; a
    // non-empty frameExactMovie makes the window convert that movie itself.
    JobRun Run(const OutputSettings& settings, const QString& base, int durationMs, bool cancelOnProgress = false,
               const QString& expectedOutput = {}, const QString& frameExactMovie = {})
    {
        JobRun run;
        // The first hook receives each file the window hands to the file manager to show; the
        // second, for opening a folder, stays empty.
        platform::SetFileManagerHooks({[&run](const QString& f) { run.shown << f; }, {}});
        // The output folder comes from the settings and "clip" is the output's base name, giving
        // for example videos/clip.avi.
        CConvertProgressDlg dlg(settings, base, settings.outputFolder, "clip", durationMs);
        if (!frameExactMovie.isEmpty())
            dlg.SetFrameExactMovie(frameExactMovie);
        Watcher watcher(dlg, run, cancelOnProgress);
        watcher.SetPending(expectedOutput);
        // Installed before exec so that no progress message is missed.
        dlg.installEventFilter(&watcher);
        // Message boxes are read and answered with OK.
        QTimer boxes;
        // Polls every 20 ms because a message box runs its own modal loop inside exec; each box
        // found has its text recorded and is closed with OK so the run can go on.
        QObject::connect(&boxes, &QTimer::timeout, [&run] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                run.messages << box->text();
                box->button(QMessageBox::Ok)->click();
            }
        });
        boxes.start(20);
        // Parented to the dialog, so the timer is dropped together with it when the run ends
        // first.
        QTimer::singleShot(120000, &dlg, [&dlg] { dlg.reject(); });  // a hung encoder fails the test
        // Blocks until the conversion finishes, fails, is cancelled or the two-minute timer
        // rejects it.
        dlg.exec();
        run.finalProgress = dlg.Progress();
        run.output = dlg.OutputPath();
        run.cancelled = dlg.Cancelled();
        // Kept in the fixture because JobRun has no field for it; the cancel test reads
        // m_outputSeen afterwards.
        m_outputSeen = watcher.OutputSeen();
        return run;
    }

    static QString s_dir;
    static bool s_ready;
    QString m_out;
    bool m_outputSeen = false;
};

QString ConvertJob::s_dir;
bool ConvertJob::s_ready = false;

// "codec_type,duration" lines of the file's streams.
QStringList Probe(const QString& file)
{
    QProcess p;
    // csv=p=0 drops the section name, so each stream prints as one line such as "video,3.000000".
    p.start(QStandardPaths::findExecutable("ffprobe"),
            {"-v", "error", "-show_entries", "stream=codec_type,duration", "-of", "csv=p=0", file});
    // If ffprobe is missing or times out, the output is empty and the caller's stream count check
    // fails.
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

void ExpectThreeSecondsOfVideoAndAudio(const QString& file)
{
    const QStringList streams = Probe(file);
    // Exactly one video and one audio stream; ASSERT returns at once, so the loop never runs on a
    // wrong list.
    ASSERT_EQ(streams.size(), 2) << streams.join(" | ").toStdString();
    QStringList kinds;
    for (const QString& s : streams) {
        kinds << s.section(',', 0, 0);
        // 0.2 seconds of slack lets the encoder round the end of each stream, so 2.9 or 3.1 still
        // pass.
        EXPECT_NEAR(s.section(',', 1, 1).toDouble(), 3.0, 0.2) << s.toStdString();
    }
    // Sorted because ffprobe lists streams in file order, which the check should not depend on.
    kinds.sort();
    EXPECT_EQ(kinds, (QStringList{"audio", "video"}));
}

TEST_F(ConvertJob, ConvertsWithProgressToFullAndShowsTheFile)
{
    // The "videos" folder does not exist yet, so the window must create it before the encoder
    // writes there.
    const JobRun run = Run(DefaultProfile(m_out + "/videos"), s_dir + "/clip", 3000);
    EXPECT_EQ(run.output, m_out + "/videos/clip.avi");
    EXPECT_TRUE(run.messages.isEmpty()) << run.messages.join("|").toStdString();
    ASSERT_FALSE(run.progress.empty());
    EXPECT_GE(run.progress.back(), 2);  // the encoder's last time field: about 3 seconds
    EXPECT_LE(run.progress.back(), 3);
    // After the encoder finishes, the dialog's progress becomes the last reported second plus 100,
    // here 3 + 100 = 103, which Percent caps at 100 and BarPixels at the full 168.
    EXPECT_EQ(run.finalProgress, 3 + 100);
    EXPECT_EQ(CConvertProgressDlg::Percent(run.finalProgress, 3000), 100);
    EXPECT_EQ(CConvertProgressDlg::BarPixels(run.finalProgress, 3000), 168);
    EXPECT_EQ(run.shown, QStringList{run.output});
    ExpectThreeSecondsOfVideoAndAudio(run.output);
    // Offset 112 holds the video stream header's codec code in the layout AviHead builds in the
    // encoder-parts tests; the default profile is expected to leave MP42 there.
    EXPECT_EQ(ReadFile(run.output).mid(112, 4), "MP42");
}

TEST_F(ConvertJob, NameClashAndOtherFormatWithSizeAndMp43)
{
    OutputSettings s = DefaultProfile(m_out);
    s.videoCodec = "msmpeg4";
    s.frameSize = "176x144";
    // Both the plain name and the first numbered name are taken, so the output must become
    // clip_002 and neither existing file may change.
    ASSERT_TRUE(WriteFile(m_out + "/clip.avi", "mine"));
    ASSERT_TRUE(WriteFile(m_out + "/clip_001.avi", "mine too"));
    const JobRun run = Run(s, s_dir + "/clip", 3000);
    EXPECT_EQ(run.output, m_out + "/clip_002.avi");
    EXPECT_TRUE(run.messages.isEmpty());
    EXPECT_EQ(ReadFile(m_out + "/clip.avi"), "mine");
    EXPECT_EQ(ReadFile(m_out + "/clip_001.avi"), "mine too");
    ExpectThreeSecondsOfVideoAndAudio(run.output);
    const QByteArray out = ReadFile(run.output);
    // msmpeg4 output is patched so that both the stream header (112) and the format header (188)
    // carry MP43.
    EXPECT_EQ(out.mid(112, 4), "MP43");
    EXPECT_EQ(out.mid(188, 4), "MP43");
    QProcess p;
    p.start(QStandardPaths::findExecutable("ffprobe"),
            {"-v", "error", "-select_streams", "v", "-show_entries", "stream=width,height", "-of", "csv=p=0", run.output});
    p.waitForFinished(30000);
    EXPECT_EQ(p.readAllStandardOutput().trimmed(), "176,144");
}

TEST_F(ConvertJob, MissingWaveFileGivesTheFailureMessage)
{
    // Only the .avi is copied, so the encoder's second input, nosound.wav, does not exist.
    const QString base = m_out + "/nosound";
    ASSERT_TRUE(QFile::copy(s_dir + "/clip.avi", base + ".avi"));
    OutputSettings s = DefaultProfile(m_out + "/videos");
    const JobRun run = Run(s, base, 3000);
    EXPECT_EQ(run.messages, QStringList{kFailure});
    EXPECT_TRUE(run.shown.isEmpty());
    // The encoder fails before writing any status line, so no progress message arrives.
    EXPECT_TRUE(run.progress.empty());
}

TEST_F(ConvertJob, TypedBitrateReachesTheEncoderAsOneArgument)
{
    OutputSettings s = DefaultProfile(m_out);
    // Split on spaces, this would turn into an output-format option of its own.
    s.videoBitrate = "1000k -f null";
    const JobRun run = Run(s, s_dir + "/clip", 3000);
    // The encoder rejects the value as a whole; had it been split, "-f null" would have
    // made a successful run with no file.
    EXPECT_EQ(run.messages, QStringList{kFailure});
    EXPECT_TRUE(run.shown.isEmpty());
}

TEST_F(ConvertJob, MissingEncoderGivesTheFailureMessage)
{
    // Replaces the PATH ffmpeg set in SetUp with a path where nothing exists, so starting the
    // process fails.
    CConvertProgressDlg::SetEncoderPath(m_out + "/no-ffmpeg-here");
    const JobRun run = Run(DefaultProfile(m_out), s_dir + "/clip", 3000);
    EXPECT_EQ(run.messages, QStringList{kFailure});
    // run.output is still filled in, but no file may exist at that path.
    EXPECT_FALSE(QFile::exists(run.output));
}

TEST_F(ConvertJob, EncoderFailingAfterProgressIsAFailure)
{
    // An encoder that reports progress and then stops with an error.
    const QString fake = m_out + "/fake-ffmpeg";
    // The script keeps its last argument (the output path) in out, creates that file, prints one
    // status line with time 2 seconds ending in a carriage return, then reports an error and exits
    // with 1.
    ASSERT_TRUE(WriteFile(fake, "#!/bin/sh\n"
                                "for a; do out=$a; done\n"
                                "echo data > \"$out\"\n"
                                "printf 'frame=   30 fps=0.0 q=2.0 size=      10kB time=00:00:02.00 bitrate= 1.0kbits/s\\r'\n"
                                "sleep 0.3\n"
                                "echo 'Error writing output: No space left on device' >&2\n"
                                "exit 1\n"));
    // Without the owner's execute bit the script could not be started as a program.
    QFile::setPermissions(fake, QFile::permissions(fake) | QFileDevice::ExeOwner);
    CConvertProgressDlg::SetEncoderPath(fake);
    const JobRun run = Run(DefaultProfile(m_out), s_dir + "/clip", 3000);
    // Exactly one progress message, carrying 2 seconds from the single status line.
    EXPECT_EQ(run.progress, std::vector<int>{2});
    // A non-zero exit after progress still counts as failure and gives the same message.
    EXPECT_EQ(run.messages, QStringList{kFailure});
    EXPECT_TRUE(run.shown.isEmpty());
}

TEST_F(ConvertJob, CancelTerminatesTheEncoderAndLeavesNoOutput)
{
    // Long enough that the encoder is still at work when the first progress arrives.
    const QString base = m_out + "/long";
    // 300 seconds of input, together with the 1280x720 output size set below, keeps the encoder
    // busy well past its first status line.
    ASSERT_TRUE(MakeInput({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=15:duration=300", "-c:v", "mpeg4",
                           base + ".avi"}));
    ASSERT_TRUE(MakeInput({"-f", "lavfi", "-i", "sine=sample_rate=8000:duration=300", base + ".wav"}));
    OutputSettings s = DefaultProfile(m_out + "/videos");
    s.frameSize = "1280x720";
    const QString expected = m_out + "/videos/clip.avi";
    // The duration matches the 300-second input; true clicks Cancel at the first progress message.
    const JobRun run = Run(s, base, 300000, true, expected);
    EXPECT_TRUE(run.cancelled);
    EXPECT_EQ(run.output, expected);
    EXPECT_TRUE(m_outputSeen);  // the encoder had begun the file
    EXPECT_FALSE(run.progress.empty());
    EXPECT_TRUE(run.messages.isEmpty());
    EXPECT_TRUE(run.shown.isEmpty());
    // The partly written file is gone once the cancel is complete.
    EXPECT_FALSE(QFile::exists(expected));
    // No encoder is left writing that file.
    for (const QString& pid : QDir("/proc").entryList(QDir::Dirs)) {
        const QByteArray cmd = ReadFile("/proc/" + pid + "/cmdline");
        EXPECT_FALSE(cmd.contains(expected.toUtf8())) << "process " << pid.toStdString() << " still runs";
    }
}

// With a duration of 0 the dialog still counts seconds but draws nothing that depends on them.
TEST_F(ConvertJob, ZeroDurationShowsNoBarOrPercentage)
{
    OutputSettings s = DefaultProfile(m_out);
    CConvertProgressDlg dlg(s, s_dir + "/clip", m_out, "clip", 0);
    // A fixed size makes the grabbed images comparable pixel for pixel.
    dlg.resize(CConvertProgressDlg::kWidth, CConvertProgressDlg::kHeight);
    const QImage before = dlg.grab().toImage();
    // Sent synchronously with 10 seconds in wParam, the same form the encoder's progress message
    // takes.
    platform::MessageEvent tenSeconds(kMsgConvertProgress, 10, 0);
    QCoreApplication::sendEvent(&dlg, &tenSeconds);
    EXPECT_EQ(dlg.Progress(), 10);
    // The image is unchanged: zero duration shows neither bar nor percentage.
    EXPECT_EQ(dlg.grab().toImage(), before);

    CConvertProgressDlg timed(s, s_dir + "/clip", m_out, "clip", 20000);
    timed.resize(CConvertProgressDlg::kWidth, CConvertProgressDlg::kHeight);
    const QImage empty = timed.grab().toImage();
    // 10 of 20 seconds is half the bar: 168 / 2 = 84 pixels.
    platform::MessageEvent progress(kMsgConvertProgress, 10, 0);
    QCoreApplication::sendEvent(&timed, &progress);
    const QImage half = timed.grab().toImage();
    EXPECT_NE(half, empty);
    // 84 of 168 bar pixels: the bar's row differs from the empty one up to x = 71 + 84.
    const int y = 14 + 11;
    // x = 71 + 83 is the last bar pixel and must differ; x = 71 + 84 is the first one past it and
    // must not.
    EXPECT_NE(half.pixel(71 + 83, y), empty.pixel(71 + 83, y));
    EXPECT_EQ(half.pixel(71 + 84, y), empty.pixel(71 + 84, y));
}

}  // namespace

// A movie of 2 seconds: 48 frames at 24 per second, a square crossing the stage.
QByteArray TwoSecondMovie()
{
    using namespace tessaly::test;
    // A 64x48 stage at 24 frames per second.
    SwfWriter swf(64, 48, 24);
    ShapeBuilder square;
    square.style(0, square.solid({240, 200, 40}));
    square.moveTo(0, 0).lineTo(200, 0).lineTo(200, 200).lineTo(0, 200).lineTo(0, 0);
    swf.tag(32, square.define(1));
    for (int f = 0; f < 48; ++f) {
        Place p;
        // The first frame places character 1; every later frame only moves what is already placed.
        p.character = f == 0 ? 1 : 0;
        p.move = f > 0;
        // Each frame shifts the square 20 units further along x.
        p.tx = f * 20;
        swf.tag(26, PlaceObject2(p));
        swf.showFrame();
    }
    return swf.finish();
}

// Frame-exact: Record converts the movie itself, every frame, with the same window, profile and
// output place as a live recording; no scratch files and no encoder process.
TEST_F(ConvertJob, FrameExactConvertsTheMovieWithTheProfileAndShowsTheFile)
{
    const QString movie = m_out + "/clip.swf";
    ASSERT_TRUE(WriteFile(movie, TwoSecondMovie()));
    OutputSettings settings = DefaultProfile(m_out + "/videos");
    settings.frameExact = true;
    // No encoder exists at this path, so a frame-exact run that tried to start one would end in
    // the failure message.
    CConvertProgressDlg::SetEncoderPath(m_out + "/no-such-encoder");  // never run
    // Duration 0 since nothing was recorded; the base path names no files, so the movie is the
    // only input.
    const JobRun run = Run(settings, m_out + "/nothing-recorded", 0, false, {}, movie);
    EXPECT_EQ(run.output, m_out + "/videos/clip.avi");
    EXPECT_TRUE(run.messages.isEmpty()) << run.messages.join("|").toStdString();
    ASSERT_FALSE(run.progress.empty());
    // 48 frames at 24 per second give a last progress of 2 seconds, and 2 + 100 once the job
    // completes.
    EXPECT_EQ(run.progress.back(), 2);
    EXPECT_EQ(run.finalProgress, 2 + 100);
    EXPECT_EQ(run.shown, QStringList{run.output});

    QProcess p;
    p.start(QStandardPaths::findExecutable("ffprobe"), {"-v", "error", "-count_frames", "-show_entries",
                                                         "stream=codec_name,width,height,nb_read_frames,sample_rate,channels",
                                                         "-of", "csv=p=0", run.output});
    p.waitForFinished(30000);
    const QStringList streams = QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(streams.size(), 2) << streams.join(" | ").toStdString();
    // The video must be msmpeg4v2 at the movie's 64x48 with 48 frames, one per movie frame;
    // -count_frames is what fills nb_read_frames.
    EXPECT_TRUE(streams.contains("msmpeg4v2,64,48,48")) << streams.join(" | ").toStdString();
    // A single mp2 audio stream at 48000 Hz stereo, from the default profile; the rest of that
    // line is not checked.
    EXPECT_TRUE(streams.filter(QRegularExpression("^mp2,48000,2,")).size() == 1) << streams.join(" | ").toStdString();
    EXPECT_EQ(ReadFile(run.output).mid(112, 4), "MP42");
}

TEST_F(ConvertJob, FrameExactCancelLeavesNoOutput)
{
    const QString movie = m_out + "/clip.swf";
    ASSERT_TRUE(WriteFile(movie, TwoSecondMovie()));
    OutputSettings settings = DefaultProfile(m_out);
    settings.frameExact = true;
    settings.frameSize = "640x480";  // slower, so that Cancel comes while it converts
    // true cancels at the first progress message, and m_out/clip.avi is the file that must exist
    // by then.
    const JobRun run = Run(settings, m_out + "/nothing-recorded", 0, true, m_out + "/clip.avi", movie);
    EXPECT_TRUE(run.cancelled);
    EXPECT_TRUE(run.messages.isEmpty());
    EXPECT_TRUE(run.shown.isEmpty());
    EXPECT_FALSE(QFile::exists(m_out + "/clip.avi"));
    // Neither the final file nor a ".part" file may remain after cancelling.
    EXPECT_FALSE(QFile::exists(m_out + "/clip.avi.part"));
}
