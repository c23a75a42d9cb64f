// The player panel on its own: playback threads, the recorder's wall-clock frames, the player
// widget's pictures and input.
#include "convert/OptionsDlg.h"
#include "platform/FileManager.h"
#include "record/panel/PlayerPanel.h"
#include "record/panel/PlayerWidget.h"

#include "tests/flash/SwfWriter.h"
#include "tests/support/TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QMessageBox>
#include <QTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include <thread>
#include <tuple>
#include <vector>

using namespace tessaly::test;

namespace {

constexpr int kW = 200, kH = 100, kBits = 10;

// A movie whose frame n shows n in binary: ten blocks, black for a set bit, over white.
QByteArray CounterMovie(int frames, double rate)
{
    SwfWriter w(kW, kH, rate, 8);
    w.background({255, 255, 255});
    ShapeBuilder s;
    s.style(s.solid({0, 0, 0}), 0).moveTo(0, 0).lineTo(16 * 20, 0).lineTo(16 * 20, 60 * 20).lineTo(0, 60 * 20).lineTo(0, 0);
    w.tag(32, s.define(1));
    int shown = 0;
    for (int n = 0; n < frames; ++n) {
        const int value = n + 1;  // frame 1 shows 1
        for (int b = 0; b < kBits; ++b) {
            const bool was = (shown >> b) & 1, now = (value >> b) & 1;
            if (was && !now) {
                QByteArray body;
                body.append(char(b + 1));
                body.append(char(0));
                w.tag(28, body);
            } else if (!was && now) {
                Place p;
                p.depth = b + 1;
                p.character = 1;
                p.tx = (b * 20 + 2) * 20;
                p.ty = 20 * 20;
                w.tag(26, PlaceObject2(p));
            }
        }
        shown = value;
        w.showFrame();
    }
    return w.finish('F');
}

// The numbers the frames of a recorded video show, decoded by ffmpeg.
std::vector<int> FrameNumbers(const QString& avi)
{
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), {"-v", "error", "-i", avi, "-f", "rawvideo", "-pix_fmt", "gray", "-"});
    p.waitForFinished(120000);
    const QByteArray raw = p.readAllStandardOutput();
    std::vector<int> numbers;
    for (qsizetype at = 0; at + kW * kH <= raw.size(); at += kW * kH) {
        int value = 0;
        for (int b = 0; b < kBits; ++b) {
            const uchar px = uchar(raw[at + 50 * kW + b * 20 + 10]);
            if (px < 100)
                value |= 1 << b;
        }
        numbers.push_back(value);
    }
    return numbers;
}

bool HaveFfmpeg()
{
    return !QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty();
}

class PanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // No sound server for these: the recorder must cope without sound.
        m_pulse = qgetenv("PULSE_SERVER");
        qputenv("PULSE_SERVER", "unix:/nonexistent/tessaly-test");
        m_dir = MakeTempDir("panel");
        CPlayerPanel::SetFolders(m_dir, m_dir + "/scratch/");
        QDir().mkpath(m_dir + "/scratch");
        m_host.resize(600, 300);
        m_panel = new CPlayerPanel(nullptr, &m_host);
        m_panel->Options()->SetFramesPerSecond(15);
        m_panel->Create();
        m_panel->Layout(200, 300);
        m_host.show();
    }
    void TearDown() override
    {
        delete m_panel;
        EXPECT_EQ(CPlayerPanel::LivePlaybackThreads(), 0) << "every playback thread ends with the panel";
        CPlayerPanel::SetFolders({}, {});
        QDir(m_dir).removeRecursively();
        qputenv("PULSE_SERVER", m_pulse);
    }
    void Choose(const QString& path, int w, int h)
    {
        const QFileInfo info(path);
        m_panel->m_strFolder = info.absolutePath() + u'/';
        m_panel->m_strTitle = info.completeBaseName();
        m_panel->m_nMovieWidth = w;
        m_panel->m_nMovieHeight = h;
        m_panel->m_rcPlayer = QRect(300 - w / 2, 150 - h / 2, w, h);
    }

    QByteArray m_pulse;
    QString m_dir;
    QWidget m_host;
    CPlayerPanel* m_panel = nullptr;
};

}  // namespace

TEST_F(PanelTest, IntroPlaysUntilTheFirstPlaybackAndAStopThenStartLeavesOneThread)
{
    ASSERT_TRUE(WriteFile(m_dir + "/counter.swf", CounterMovie(60, 30)));
    // No head.swf beside this program: the intro shows an empty stage, and playing goes on.
    ASSERT_NE(m_panel->PlayerWindow(), nullptr);
    EXPECT_EQ(CPlayerPanel::LivePlaybackThreads(), 1);
    QTRY_COMPARE(m_panel->IntroState(), 1);

    Choose(m_dir + "/counter.swf", kW, kH);
    m_panel->StartPlayback();
    EXPECT_EQ(m_panel->IntroState(), 2);
    m_panel->StopPlayback();
    m_panel->StartPlayback();
    m_panel->StopPlayback();
    m_panel->StartPlayback();
    // The stopped threads see their own stop although the flag is set again for the new one.
    QTRY_COMPARE_WITH_TIMEOUT(CPlayerPanel::LivePlaybackThreads(), 1, 5000);
    QTest::qWait(500);
    EXPECT_EQ(CPlayerPanel::LivePlaybackThreads(), 1);

    // The surviving thread's widget shows the movie's pictures at the movie's size.
    QTRY_VERIFY_WITH_TIMEOUT(m_panel->PlayerWindow() != nullptr && m_panel->PlayerWindow()->FramesShown() > 3, 5000);
    const QImage picture = m_panel->PlayerWindow()->LastFrame();
    EXPECT_EQ(picture.size(), QSize(kW, kH));
    EXPECT_EQ(m_panel->PlayerWindow()->geometry(), QRect(300 - kW / 2, 150 - kH / 2, kW, kH));

    m_panel->StopPlayback();
    QTRY_COMPARE_WITH_TIMEOUT(CPlayerPanel::LivePlaybackThreads(), 0, 5000);
    QTRY_COMPARE(m_panel->PlayerWindow(), nullptr);
}

TEST_F(PanelTest, AMovieThatCannotBeLoadedRecordsAnEmptyStage)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    ASSERT_TRUE(WriteFile(m_dir + "/broken.swf", QByteArray("this is not a movie at all")));
    Choose(m_dir + "/broken.swf", 120, 90);
    m_panel->StartPlayback();
    QTRY_VERIFY_WITH_TIMEOUT(m_panel->PlayerWindow() != nullptr && m_panel->PlayerWindow()->FramesShown() > 0, 5000);
    m_panel->StartRecording();
    QTest::qWait(700);
    m_panel->StopRecording();
    m_panel->StopPlayback();
    EXPECT_GE(m_panel->RecordedFrames(), 8);
    const QString avi = m_dir + "/scratch/broken.avi";
    ASSERT_TRUE(QFile::exists(avi));
    QProcess p;
    p.start("ffmpeg", {"-v", "error", "-i", avi, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "gray", "-"});
    p.waitForFinished(60000);
    const QByteArray first = p.readAllStandardOutput();
    ASSERT_EQ(first.size(), 120 * 90);
    EXPECT_GT(uchar(first[45 * 120 + 60]), 240) << "an empty white stage";
}

// 10 s at 15 frames per second: the AVI's frame count follows the wall clock (66 ms interval,
// one frame at the start and one per further interval), and each picture is the engine's
// stepped picture of the frame the movie's clock had reached, in order.
TEST_F(PanelTest, TenSecondsAtFifteenFramesPerSecondFollowTheClock)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    ASSERT_TRUE(WriteFile(m_dir + "/counter.swf", CounterMovie(700, 30)));
    Choose(m_dir + "/counter.swf", kW, kH);
    m_panel->StartPlayback();
    QTRY_VERIFY_WITH_TIMEOUT(m_panel->PlayerWindow() != nullptr && m_panel->PlayerWindow()->FramesShown() > 2, 5000);
    m_panel->StartRecording();
    QElapsedTimer clock;
    clock.start();
    while (m_panel->m_nElapsedMs.load() < 10000 && clock.elapsed() < 20000)
        QTest::qWait(5);
    m_panel->StopRecording();
    m_panel->StopPlayback();

    const int elapsed = m_panel->m_nElapsedMs.load();
    EXPECT_GE(elapsed, 10000);
    EXPECT_LT(elapsed, 10100);
    const std::vector<int> numbers = FrameNumbers(m_dir + "/scratch/counter.avi");
    EXPECT_GE(numbers.size(), 151u);
    EXPECT_LE(numbers.size(), 153u);
    EXPECT_EQ(int(numbers.size()), m_panel->RecordedFrames());
    ASSERT_FALSE(numbers.empty());
    for (std::size_t k = 1; k < numbers.size(); ++k) {
        ASSERT_GE(numbers[k], numbers[k - 1]) << "frame " << k << " goes back in the movie";
        // Two movie frames pass per recorded frame (30 against 15 per second), give or take; a
        // starved machine may also hold the movie's own clock back a little.
        EXPECT_NEAR(numbers[k] - numbers[0], int(k) * 2, 8 + int(k) / 5) << "frame " << k;
    }
}

// Frame-exact on the options page: Record converts the chosen movie offline, every frame in
// order, into the output folder, and shows the new file.
TEST_F(PanelTest, FrameExactConvertsEveryFrameOfTheMovieIntoTheOutputFolder)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    ASSERT_TRUE(WriteFile(m_dir + "/counter.swf", CounterMovie(45, 30)));
    Choose(m_dir + "/counter.swf", kW, kH);
    auto* mode = m_panel->Options()->findChild<QComboBox*>(QString::number(COptionsDlg::IDC_RECORDING_MODE));
    ASSERT_NE(mode, nullptr);
    m_panel->Options()->m_strOutputFolder = m_dir + "/videos";
    m_panel->Options()->UpdateData(false);
    mode->setCurrentIndex(COptionsDlg::kFrameExact);  // as the user picks it
    m_panel->StartPlayback();  // takes the options page's settings
    EXPECT_TRUE(m_panel->m_settings.frameExact);
    m_panel->StopPlayback();

    QStringList shown, boxes;
    platform::SetFileManagerHooks({[&shown](const QString& f) { shown << f; }, {}});
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&boxes] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            boxes << box->text();
            box->button(QMessageBox::Ok)->click();
        }
    });
    answer.start(20);
    const QString output = m_panel->ConvertMovieFrameExact();
    platform::SetFileManagerHooks({});
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join("|").toStdString();
    EXPECT_EQ(output, m_dir + "/videos/counter.avi");
    EXPECT_EQ(shown, QStringList{output});
    EXPECT_FALSE(QFile::exists(m_dir + "/scratch/counter.avi")) << "no live recording";
    std::vector<int> want(45);
    for (int i = 0; i < 45; ++i)
        want[std::size_t(i)] = i + 1;  // frame 1 shows 1
    EXPECT_EQ(FrameNumbers(output), want);
}

TEST(PlayerWidget, ShowsPicturesAndPassesOnlyLeftButtonAndMoves)
{
    auto input = std::make_shared<CPlayerInput>();
    CPlayerWidget widget(input);
    widget.resize(80, 60);
    widget.show();
    QImage red(80, 60, QImage::Format_RGB32);
    red.fill(Qt::red);
    widget.ShowFrame(red);
    EXPECT_EQ(widget.grab().toImage().pixelColor(40, 30), QColor(Qt::red));

    QTest::mouseMove(&widget, QPoint(10, 20));
    QTest::mousePress(&widget, Qt::RightButton, {}, QPoint(10, 20));
    QTest::mouseRelease(&widget, Qt::RightButton, {}, QPoint(10, 20));
    QTest::mouseClick(&widget, Qt::LeftButton, {}, QPoint(12, 22));
    const auto events = input->TakeAll();
    std::vector<CPlayerInput::Event::Kind> kinds;
    for (const auto& e : events)
        if (e.kind != CPlayerInput::Event::Move)
            kinds.push_back(e.kind);
    EXPECT_EQ(kinds, (std::vector<CPlayerInput::Event::Kind>{CPlayerInput::Event::Down, CPlayerInput::Event::Up}));
    EXPECT_EQ(events.back().widgetPos, QPointF(12, 22));
    EXPECT_TRUE(input->TakeAll().empty());
}

TEST(PlayerWidget, PassesKeysAndTypedTextToTheMovie)
{
    auto input = std::make_shared<CPlayerInput>();
    CPlayerWidget widget(input);
    widget.resize(80, 60);
    widget.show();
    QTest::keyClick(&widget, Qt::Key_A);
    QTest::keyClick(&widget, Qt::Key_Tab);  // stays with the movie: its own tab order
    QTest::keyClick(&widget, Qt::Key_Backspace);
    std::vector<std::tuple<int, int, QString>> got;  // kind, key code, text
    for (const auto& e : input->TakeAll())
        if (e.kind != CPlayerInput::Event::Move)
            got.emplace_back(int(e.kind), e.keyCode, e.text);
    using E = CPlayerInput::Event;
    const std::vector<std::tuple<int, int, QString>> want{
        {E::KeyDown, 65, QString()}, {E::Text, 0, QStringLiteral("a")}, {E::KeyUp, 65, QString()},
        {E::KeyDown, 9, QString()},  {E::KeyUp, 9, QString()},          {E::KeyDown, 8, QString()},
        {E::KeyUp, 8, QString()}};
    EXPECT_EQ(got, want);
}
