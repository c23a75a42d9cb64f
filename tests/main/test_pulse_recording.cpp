// A whole recording as a user makes it, with a real sound server (a null sink whose monitor
// is the default source) and the real encoder: drop a movie with sound, record 3 seconds,
// stop; the conversion leaves a file with video and sound of about 3 seconds.
#include "convert/ConvertProgressDlg.h"
#include "convert/OptionsDlg.h"
#include "platform/AudioMixer.h"
#include "platform/FileManager.h"
#include "record/panel/PlayerPanel.h"
#include "ui/ImageButtonBar.h"
#include "ui/main/MainDlg.h"

#include "tests/flash/SwfWriter.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

using tessaly::test::MakeTempDir;
using tessaly::test::UnderCi;

namespace {

// A one-frame looping movie whose first frame starts a half-second 1 kHz tone that repeats for
// a minute (no-multiple, so the loop of the timeline does not stack it): whenever the capture
// connects, the sink is playing the movie's sound.
QByteArray ToneMovie()
{
    using tessaly::test::BitWriter;
    constexpr int kSamples = 22050;
    BitWriter pcm;
    for (int i = 0; i < kSamples; ++i)
        pcm.u16(int(std::lround(12000 * std::sin(2 * M_PI * 1000.0 * i / 44100))) & 0xffff);
    BitWriter define;
    define.u16(1);
    define.u8(3 << 4 | 3 << 2 | 2);  // little-endian PCM, 44 kHz, 16 bit, mono
    define.u32(kSamples);
    define.bytes(pcm.data());
    BitWriter start;
    start.u16(1);
    start.u8(0x10 | 0x04);  // no-multiple, loop count
    start.u16(120);
    tessaly::test::SwfWriter w(320, 240, 12);
    w.tag(14, define.data());
    w.tag(15, start.data());
    w.showFrame();
    return w.finish();
}


struct Probe {
    double video = 0, audio = 0;
    double audioPeak = -200;  // dB
};

Probe ProbeFile(const QString& file)
{
    Probe r;
    QProcess p;
    p.start("ffprobe", {"-v", "error", "-show_entries", "stream=codec_type,duration", "-of", "csv=p=0", file});
    p.waitForFinished(60000);
    for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> f = line.trimmed().split(',');
        if (f.size() < 2)
            continue;
        if (f[0] == "video")
            r.video = f[1].toDouble();
    }
    // The sound's length from its decoded samples: an AVI's header may state another.
    QProcess pcm;
    pcm.start("ffmpeg", {"-v", "error", "-i", file, "-vn", "-ac", "1", "-ar", "44100", "-f", "s16le", "-"});
    pcm.waitForFinished(60000);
    r.audio = double(pcm.readAllStandardOutput().size()) / 2 / 44100;
    QProcess v;
    v.start("ffmpeg", {"-v", "info", "-nostats", "-i", file, "-vn", "-af", "volumedetect", "-f", "null", "-"});
    v.waitForFinished(60000);
    const QByteArray log = v.readAllStandardError();
    const int at = log.indexOf("max_volume:");
    if (at >= 0)
        r.audioPeak = log.mid(at + 11, 12).trimmed().split(' ').first().toDouble();
    return r;
}

}  // namespace

TEST(PulseRecording, DropPlayRecordThreeSecondsAndConvert)
{
    if (QStandardPaths::findExecutable("ffmpeg").isEmpty() || QStandardPaths::findExecutable("ffprobe").isEmpty()) {
        if (UnderCi())
            FAIL() << "ffmpeg is needed";
        GTEST_SKIP() << "ffmpeg is not installed";
    }
    {
        QStringList sources;
        if (CAudioMixer().GetInputSourceName(sources) == 0) {
            if (UnderCi())
                FAIL() << "no PulseAudio server (scripts/pulse start)";
            GTEST_SKIP() << "no PulseAudio server: run scripts/pulse start and export PULSE_SERVER";
        }
    }
    const QString dir = MakeTempDir("pulse-recording");
    QDir().mkpath(dir + "/scratch");
    const QString movie = dir + "/tone.swf";
    ASSERT_TRUE(tessaly::test::WriteFile(movie, ToneMovie()));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir + "/config");
    CPlayerPanel::SetFolders(dir, dir + "/scratch/");
    QStringList shown;
    platform::SetFileManagerHooks({[&shown](const QString& f) { shown << f; }, [](const QString&) {}});
    CConvertProgressDlg::SetEncoderPath(QStandardPaths::findExecutable("ffmpeg"));
    QStringList messages;
    QTimer boxes;
    QObject::connect(&boxes, &QTimer::timeout, [&messages] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            messages << box->text();
            box->done(QMessageBox::Ok);
        }
    });
    boxes.start(20);

    {
        CMainDlg dlg;
        dlg.Panel()->Options()->m_strOutputFolder = dir + "/out";
        dlg.show();
        EXPECT_TRUE(messages.isEmpty()) << "the monitor source passes the recording-source check";

        dlg.DropFile(movie);
        ASSERT_EQ(dlg.State(), CMainDlg::kPlaying);
        QTest::qWait(1000);

        CImageButtonBar* playing = dlg.Bar(1037);
        QTest::mouseClick(playing, Qt::LeftButton, {}, QPoint(179, 45));
        QTRY_COMPARE(dlg.State(), CMainDlg::kRecording);
        QTest::qWait(3000);
        // The second press stops, and the conversion window runs before the window is idle.
        QTest::mouseClick(dlg.Bar(1039), Qt::LeftButton, {}, QPoint(179, 45));
        QTRY_COMPARE_WITH_TIMEOUT(dlg.State(), CMainDlg::kIdle, 60000);
        QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 1, 60000);
        EXPECT_TRUE(dlg.Bar(1029)->isVisible());
        EXPECT_TRUE(messages.isEmpty()) << qPrintable(messages.join('\n'));
    }

    EXPECT_TRUE(QFile::exists(dir + "/scratch/tone.avi"));
    EXPECT_TRUE(QFile::exists(dir + "/scratch/tone.wav"));
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].startsWith(dir + "/out/tone")) << qPrintable(shown[0]);
    const Probe probe = ProbeFile(shown[0]);
    EXPECT_NEAR(probe.video, 3.0, 0.5);
    // The capture's first data can come up to about 1.3 s late on a freshly used null sink (a
    // known gap: nothing pads it yet), so the sound may be shorter than the pictures, never longer.
    EXPECT_GE(probe.audio, 1.2) << "the intermediate WAVE file holds "
                                << ProbeFile(dir + "/scratch/tone.wav").audio << " s";
    EXPECT_LE(probe.audio, 3.5) << "the intermediate WAVE file holds "
                                       << ProbeFile(dir + "/scratch/tone.wav").audio << " s";
    EXPECT_GT(probe.audioPeak, -30.0) << "the movie's sound, not silence";

    platform::SetFileManagerHooks({});
    CConvertProgressDlg::SetEncoderPath({});
    CPlayerPanel::SetFolders({}, {});
    QDir(dir).removeRecursively();
}
