// The main window as a user drives it: states and button masks, the page slide, drops, the
// recording clock, closing, the settings round trip, and the program's start without encoder.
#include "app/Settings.h"
#include "convert/OptionsDlg.h"
#include "platform/FileManager.h"
#include "record/SoundCapture.h"
#include "record/panel/PlayerPanel.h"
#include "ui/ImageButtonBar.h"
#include "ui/main/MainDlg.h"
#include "ui/main/Startup.h"

#include "tests/flash/SwfWriter.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using tessaly::test::CorpusDir;
using tessaly::test::MakeTempDir;
using tessaly::test::WriteFile;

namespace {

// Answers every message box with OK and keeps its text; leaves other modal windows alone.
class MessageBoxes : public QObject {
public:
    MessageBoxes()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                texts << box->text();
                box->done(QMessageBox::Ok);
            }
        });
        m_timer.start(20);
    }
    QStringList texts;

private:
    QTimer m_timer;
};

// A press on an item of a bar, where the user clicks.
void Click(CImageButtonBar* bar, int code)
{
    for (int i = 0; i < bar->GetItemCount(); ++i) {
        const ImageBarItem& it = bar->GetItem(i);
        if (it.id == code) {
            QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(it.x + it.width / 2, it.y + it.height / 2));
            QTest::qWait(30);  // the bar posts its click to the window
            return;
        }
    }
    ADD_FAILURE() << "no item " << code;
}

bool Enabled(CImageButtonBar* bar, int code)
{
    for (int i = 0; i < bar->GetItemCount(); ++i)
        if (bar->GetItem(i).id == code)
            return bar->GetItem(i).enabled != 0;
    return false;
}

QString CorpusMovie(const char* relative)
{
    const QString dir = CorpusDir();
    return dir.isEmpty() ? QString() : dir + u'/' + QLatin1String(relative);
}

// One test's folders: scratch, output, settings; no sound server unless the test brings one.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_pulse = qgetenv("PULSE_SERVER");
        if (!usesSound())
            qputenv("PULSE_SERVER", "unix:/nonexistent/tessaly-test");
        m_dir = MakeTempDir("mainwindow");
        QDir().mkpath(m_dir + "/scratch");
        QDir().mkpath(m_dir + "/out");
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir + "/config");
        CPlayerPanel::SetFolders(m_dir, m_dir + "/scratch/");
        platform::SetFileManagerHooks({[this](const QString& f) { m_shown << f; }, [](const QString&) {}});
    }
    void TearDown() override
    {
        platform::SetFileManagerHooks({});
        CPlayerPanel::SetFolders({}, {});
        QDir(m_dir).removeRecursively();
        qputenv("PULSE_SERVER", m_pulse);
    }
    virtual bool usesSound() const { return false; }

    QByteArray m_pulse;
    QString m_dir;
    QStringList m_shown;
};

}  // namespace

TEST_F(MainWindowTest, StatesMasksAndTimersFollowPlayAndRecord)
{
    const QString movie = CorpusMovie("swfdec/test/image/background-5.swf");
    if (movie.isEmpty())
        GTEST_SKIP() << "the shared corpus is not there";
    MessageBoxes boxes;
    CMainDlg dlg;
    dlg.show();
    CImageButtonBar* idle = dlg.Bar(1029);
    CImageButtonBar* playing = dlg.Bar(1037);
    CImageButtonBar* recording = dlg.Bar(1039);
    EXPECT_EQ(dlg.State(), CMainDlg::kIdle);
    EXPECT_TRUE(idle->isVisible());
    EXPECT_FALSE(playing->isVisible());
    EXPECT_FALSE(Enabled(idle, 13)) << "record needs playing";
    EXPECT_TRUE(dlg.windowTitle().startsWith("Orbelin Tessaly"));

    // Play with nothing chosen slides the browser page in and changes no state.
    Click(idle, 12);
    QTRY_COMPARE(dlg.Page(), 0);
    EXPECT_EQ(dlg.State(), CMainDlg::kIdle);

    dlg.DropFile(movie);
    EXPECT_EQ(dlg.State(), CMainDlg::kPlaying);
    EXPECT_EQ(dlg.Page(), 1);
    EXPECT_TRUE(playing->isVisible());
    EXPECT_FALSE(idle->isVisible());
    for (int code : {12, 13, 14})
        EXPECT_TRUE(Enabled(playing, code)) << code;
    for (int code : {11, 15})
        EXPECT_FALSE(Enabled(playing, code)) << code;
    EXPECT_TRUE(dlg.IsTimerActive(CMainDlg::kTimerPlaying));

    // A drop while playing is refused and changes nothing.
    dlg.DropFile(m_dir + "/other.swf");
    EXPECT_EQ(boxes.texts, QStringList{"Stop playing first, please."});
    EXPECT_EQ(dlg.Panel()->m_strTitle, "background-5");

    Click(playing, 13);
    EXPECT_EQ(dlg.State(), CMainDlg::kRecording);
    EXPECT_TRUE(recording->isVisible());
    EXPECT_TRUE(Enabled(recording, 13));
    for (int code : {11, 12, 14, 15})
        EXPECT_FALSE(Enabled(recording, code)) << code;
    EXPECT_FALSE(dlg.IsTimerActive(CMainDlg::kTimerPlaying));
    EXPECT_TRUE(dlg.IsTimerActive(CMainDlg::kTimerRecording));
    QTRY_COMPARE_WITH_TIMEOUT(dlg.ClockShown(), QString("00:01"), 4000);

    // Closing through the window's close request while recording is refused.
    QCloseEvent close;
    QApplication::sendEvent(&dlg, &close);
    EXPECT_FALSE(close.isAccepted());
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(boxes.texts.last(), "Please end record first.");

    // Record from the beginning is disabled while recording; play (stop) too. Stop the
    // recording by hand without the conversion: the stop command returns to idle.
    dlg.Panel()->StopRecording();
    dlg.StopCommand();
    EXPECT_EQ(dlg.State(), CMainDlg::kIdle);
    EXPECT_TRUE(idle->isVisible());
    for (int code : {11, 12, 14, 15})
        EXPECT_TRUE(Enabled(idle, code)) << code;
    QTRY_COMPARE_WITH_TIMEOUT(CPlayerPanel::LivePlaybackThreads(), 0, 5000);
}

TEST_F(MainWindowTest, PagesSlideTenStepsPerPage)
{
    CMainDlg dlg;
    dlg.show();
    QWidget* area = dlg.PlayerArea();
    area->resize(770, area->height());
    CPlayerPanel* panel = dlg.Panel();
    panel->move(-770, 0);

    struct Case {
        int to;
        int from;
        int step;
        int ticks;
    };
    // Player to options, back, options to the browser (two pages: twenty steps).
    for (const Case& c : {Case{2, -770, -77, 10}, Case{1, -1540, 77, 10}, Case{2, -770, -77, 10}, Case{0, -1540, 77, 20}}) {
        dlg.SlideToPage(c.to);
        EXPECT_TRUE(dlg.IsTimerActive(CMainDlg::kTimerSlide));
        for (int t = 1; t <= c.ticks; ++t) {
            dlg.OnTimer(CMainDlg::kTimerSlide);
            ASSERT_EQ(panel->x(), c.from + t * c.step) << "to page " << c.to << ", tick " << t;
        }
        EXPECT_FALSE(dlg.IsTimerActive(CMainDlg::kTimerSlide));
        EXPECT_EQ(panel->x(), -770 * c.to);
    }
    // The same page again does nothing.
    dlg.SlideToPage(0);
    EXPECT_FALSE(dlg.IsTimerActive(CMainDlg::kTimerSlide));
}

TEST_F(MainWindowTest, DropRules)
{
    ASSERT_TRUE(WriteFile(m_dir + "/clip.txt", "text"));
    ASSERT_TRUE(WriteFile(m_dir + "/.swf", "x"));
    // An upper-case extension is a movie too; an unreadable one still plays (an empty stage).
    ASSERT_TRUE(WriteFile(m_dir + "/intro.SWF", "FWS"));
    MessageBoxes boxes;
    CMainDlg dlg;
    dlg.show();
    struct Case {
        QString file;
        QString message;
        unsigned state;
    };
    for (const Case& c : {Case{m_dir + "/clip.txt", "Invalid file type.", CMainDlg::kIdle},
                          Case{m_dir + "/noextension", "Invalid file type.", CMainDlg::kIdle},
                          Case{m_dir + "/intro.SWF", QString(), CMainDlg::kPlaying}}) {
        boxes.texts.clear();
        dlg.DropFile(c.file);
        QTest::qWait(50);
        EXPECT_EQ(boxes.texts, c.message.isEmpty() ? QStringList() : QStringList{c.message}) << qPrintable(c.file);
        EXPECT_EQ(dlg.State(), c.state) << qPrintable(c.file);
    }
    EXPECT_EQ(dlg.Panel()->m_strFolder, m_dir + u'/');
    EXPECT_EQ(dlg.Panel()->m_strTitle, "intro");
    EXPECT_EQ(dlg.Panel()->MovieFile(), m_dir + "/intro.SWF") << "the very file that was dropped plays";
    dlg.StopCommand();
}

// A movie larger than the player area makes the window grow and centre itself; the player goes
// in the middle of the player page at the movie's size.
TEST_F(MainWindowTest, LargeMovieGrowsTheWindow)
{
    struct Case {
        int w, h;
        QSize window;
    };
    for (const Case& c : {Case{320, 240, QSize(808, 630)}, Case{1000, 700, QSize(1034, 844)}}) {
        tessaly::test::SwfWriter movie(c.w, c.h, 12);
        movie.showFrame();
        const QString path = m_dir + QStringLiteral("/m%1.swf").arg(c.w);
        ASSERT_TRUE(WriteFile(path, movie.finish('F')));
        CMainDlg dlg;
        dlg.show();
        dlg.DropFile(path);
        EXPECT_EQ(dlg.size(), c.window) << c.w;
        const int W = dlg.PlayerArea()->width(), H = dlg.PlayerArea()->height();
        EXPECT_EQ(W, c.window.width() - 34);
        EXPECT_EQ(dlg.Panel()->m_rcPlayer, QRect((3 * W) / 2 - c.w / 2, H / 2 - c.h / 2, c.w, c.h));
        QTRY_VERIFY_WITH_TIMEOUT(dlg.Panel()->PlayerWindow() != nullptr &&
                                     dlg.Panel()->PlayerWindow()->size() == QSize(c.w, c.h),
                                 5000);
        dlg.StopCommand();
    }
}

TEST(MainWindow, ClockAndHitCodes)
{
    EXPECT_EQ(CMainDlg::ClockText(75000), "01:15");
    EXPECT_EQ(CMainDlg::ClockText(999), "00:00");
    EXPECT_EQ(CMainDlg::ClockText(3600000), "60:00");
    const QSize client(808, 630);
    EXPECT_EQ(CMainDlg::HitCode(client, {5, 5}), 13);
    EXPECT_EQ(CMainDlg::HitCode(client, {805, 625}), 17);
    EXPECT_EQ(CMainDlg::HitCode(client, {805, 3}), 14);
    EXPECT_EQ(CMainDlg::HitCode(client, {2, 625}), 16);
    EXPECT_EQ(CMainDlg::HitCode(client, {10, 300}), 10);
    EXPECT_EQ(CMainDlg::HitCode(client, {798, 300}), 11);
    EXPECT_EQ(CMainDlg::HitCode(client, {400, 9}), 12);
    EXPECT_EQ(CMainDlg::HitCode(client, {400, 621}), 15);
    EXPECT_EQ(CMainDlg::HitCode(client, {400, 560}), 0);
}

TEST_F(MainWindowTest, SettingsRoundTrip)
{
    {
        // A first run: every default, then all six values written.
        CMainDlg dlg;
        LoadSettingsInto(dlg, "/home/someone/Documents");
        COptionsDlg* options = dlg.Panel()->Options();
        EXPECT_EQ(dlg.Panel()->m_strFolder, "/home/someone/Documents");
        EXPECT_EQ(options->m_nProfileIndex, 0);
        EXPECT_EQ(options->m_strOutputFolder, "/home/someone/Documents/Orbelin");
        EXPECT_EQ(options->GetQuality(), 80u);
        EXPECT_EQ(options->GetFramesPerSecond(), 15u);
        EXPECT_EQ(options->GetCompressorFourcc(), 0x44495658u);
        SaveSettingsFrom(dlg);
    }
    QSettings stored(QSettings::NativeFormat, QSettings::UserScope, "Orbelin", "Tessaly");
    stored.beginGroup("Settings");
    EXPECT_EQ(stored.value("CompressorFOURCC").toString(), "1145656920");
    EXPECT_EQ(stored.childKeys().size(), 6);

    stored.setValue("Profile", -3);
    stored.setValue("CompressorFOURCC", "x123");
    stored.setValue("FramePerSec", 30);
    stored.sync();
    {
        CMainDlg dlg;
        LoadSettingsInto(dlg, "/home/someone/Documents");
        EXPECT_EQ(dlg.Panel()->Options()->m_nProfileIndex, 0);
        EXPECT_EQ(dlg.Panel()->Options()->GetCompressorFourcc(), 0u) << "text without digits";
        EXPECT_EQ(dlg.Panel()->Options()->GetFramesPerSecond(), 30u);
        SaveSettingsFrom(dlg);
    }
    stored.sync();
    EXPECT_EQ(stored.value("Profile").toString(), "0");
    EXPECT_EQ(ParseFourccText("1145656920xyz"), 1145656920u);
    // Back to the values the process starts with, for the tests that follow.
    QSettings(QSettings::NativeFormat, QSettings::UserScope, "Orbelin", "Tessaly").clear();
    CMainDlg dlg;
    LoadSettingsInto(dlg, m_dir);
}

TEST_F(MainWindowTest, ClosingWhileRecordingFinishesTheFiles)
{
    const QString movie = CorpusMovie("swfdec/test/image/background-5.swf");
    if (movie.isEmpty())
        GTEST_SKIP() << "the shared corpus is not there";
    {
        CMainDlg dlg;
        dlg.show();
        dlg.DropFile(movie);
        QTest::qWait(600);
        dlg.RecordCommand();
        QTest::qWait(500);
        // The skinned close button ends the window without the recording check.
        Click(dlg.Bar(1028), 3);
        EXPECT_FALSE(dlg.isVisible());
    }
    EXPECT_EQ(CPlayerPanel::LivePlaybackThreads(), 0);
    EXPECT_EQ(CaptureState().thread, nullptr) << "the sound capture ended with the window";
    QProcess probe;
    probe.start("ffprobe", {"-v", "error", "-count_frames", "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0",
                            m_dir + "/scratch/background-5.avi"});
    probe.waitForFinished(60000);
    EXPECT_GE(probe.readAllStandardOutput().trimmed().toInt(), 3) << "the AVI was finished and can be read";
}

// Without ffmpeg beside the program, starting shows message 32786 and touches nothing.
TEST(StartUp, WithoutTheEncoderNothingIsTouched)
{
    const QString dir = MakeTempDir("startup");
    QDir().mkpath(dir + "/bin");
    QDir().mkpath(dir + "/home");
    QDir().mkpath(dir + "/tmp");
    QDir().mkpath(dir + "/runtime");
    QFile::setPermissions(dir + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ASSERT_TRUE(QFile::copy(TESSALY_PROGRAM, dir + "/bin/tessaly"));
    QFile::setPermissions(dir + "/bin/tessaly", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", dir + "/home");
    env.insert("TMPDIR", dir + "/tmp");
    env.insert("XDG_CONFIG_HOME", dir + "/home/.config");
    env.insert("XDG_RUNTIME_DIR", dir + "/runtime");  // Qt's own, not the program's
    env.insert("QT_QPA_PLATFORM", "offscreen");
    program.setProcessEnvironment(env);
    program.start(dir + "/bin/tessaly", {});
    ASSERT_TRUE(program.waitForStarted());
    // The message box waits for its OK; nothing else may happen meanwhile.
    EXPECT_FALSE(program.waitForFinished(2500)) << "the program waits on its message";
    program.kill();
    program.waitForFinished();
    EXPECT_TRUE(QDir(dir + "/tmp").isEmpty()) << "no scratch folder";
    EXPECT_TRUE(QDir(dir + "/home").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty())
        << "no documents folder and no settings";
    QDir(dir).removeRecursively();
}
