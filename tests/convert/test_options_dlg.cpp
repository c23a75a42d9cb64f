/*
 * Drives the options page through its controls. Create builds the combo boxes and the folder edit,
 * GetOutputSettings hands out values read from them, and UpdateData moves values between the
 * page's fields and its controls. Tests that touch the user's folders swap HOME for a temporary
 * one through PrivateHome, and file-manager hooks record which folder the page opens. Modal
 * dialogs opened by a click, such as the folder browser or the codec chooser, are handled from a
 * zero-delay timer that fires inside the click's modal loop. Capture values live in the shared
 * CaptureSettings record, so tests that change them call Reset at the end.
 */
#include "convert/OptionsDlg.h"
#include "platform/FileManager.h"
#include "record/CaptureSettings.h"
#include "record/CodecChooserDlg.h"

#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Null when the control with that id is not a combo box.
QComboBox* Combo(COptionsDlg& dlg, int id)
{
    return qobject_cast<QComboBox*>(dlg.GetDlgItem(id));
}

QLineEdit* FolderEdit(COptionsDlg& dlg)
{
    return qobject_cast<QLineEdit*>(dlg.GetDlgItem(COptionsDlg::IDC_FOLDER));
}

void Click(COptionsDlg& dlg, int id)
{
    QTest::mouseClick(dlg.GetDlgItem(id), Qt::LeftButton);
}

// The user's folders live in a private home for the length of a test.
class PrivateHome {
public:
    // The temporary folder becomes HOME for the object's lifetime; the old value is kept so it can
    // be restored.
    PrivateHome() : m_dir(tessaly::test::MakeTempDir("home")), m_home(qgetenv("HOME"))
    {
        m_xdg = qgetenv("XDG_CONFIG_HOME");
        m_hadXdg = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
        qputenv("HOME", m_dir.toLocal8Bit());
        // Unset so the config location follows the new HOME rather than an outside folder.
        qunsetenv("XDG_CONFIG_HOME");
    }
    ~PrivateHome()
    {
        qputenv("HOME", m_home);
        // Restored only if it was set before; otherwise it stays unset.
        if (m_hadXdg)
            qputenv("XDG_CONFIG_HOME", m_xdg);
        QDir(m_dir).removeRecursively();
    }
    QString path() const { return m_dir; }

private:
    QString m_dir;
    QByteArray m_home;
    QByteArray m_xdg;
    bool m_hadXdg = false;
};

TEST(OptionsDlg, DefaultsAreHandedOutAsTheControlsShowThem)
{
    COptionsDlg dlg;
    // Before Create the values come from the stored fields, for example "1000" without the "k" the
    // list item shows.
    OutputSettings before = dlg.GetOutputSettings();  // no controls yet: the fields as set
    EXPECT_EQ(before.videoBitrate, "1000");
    dlg.Create();
    const OutputSettings s = dlg.GetOutputSettings();
    EXPECT_EQ(s.profileIndex, 0);
    // After Create the bitrate reads "1000k", as the control shows it.
    EXPECT_EQ(s.videoBitrate, "1000k");
    EXPECT_EQ(s.audioBitrate, "128k");
    EXPECT_EQ(s.frameRate, "20");
    EXPECT_EQ(s.sampleRate, "48000");
    EXPECT_EQ(s.videoCodec, "msmpeg4v2");
    EXPECT_EQ(s.frameSize, "Original");
    EXPECT_EQ(s.audioCodec, "mp2");
    EXPECT_EQ(s.audioChannels, "2");
    EXPECT_EQ(s.extension, ".avi");
    EXPECT_EQ(s.outputFolder, COptionsDlg::DefaultOutputFolder());

    // The lists as the page offers them.
    EXPECT_FALSE(Combo(dlg, COptionsDlg::IDC_VCODEC)->isEditable());
    EXPECT_TRUE(Combo(dlg, COptionsDlg::IDC_SIZE)->isEditable());
    EXPECT_EQ(Combo(dlg, COptionsDlg::IDC_ACODEC)->count(), 3);
    EXPECT_EQ(Combo(dlg, COptionsDlg::IDC_SAMPLERATE)->itemText(3), "44100");
    EXPECT_EQ(qobject_cast<QLineEdit*>(dlg.GetDlgItem(COptionsDlg::IDC_SAMPLERATE_LABEL))->text(), "Sample Rate:");
}

TEST(OptionsDlg, UnknownProfileIndexLeavesNoSelectionUntilTheProfileIsChosen)
{
    COptionsDlg dlg;
    // Index 3 lies outside the profile list, so the list has no selection and profileIndex reads
    // -1.
    dlg.m_nProfileIndex = 3;
    dlg.m_strVideoCodec = "msmpeg4";
    dlg.m_strAudioCodec = "aac";
    dlg.Create();
    EXPECT_EQ(dlg.GetOutputSettings().profileIndex, -1);

    Combo(dlg, COptionsDlg::IDC_SIZE)->setEditText("640x480");
    QComboBox* profile = Combo(dlg, COptionsDlg::IDC_PROFILE);
    profile->setCurrentIndex(0);
    // setCurrentIndex alone does not emit activated; sending it applies profile 0, which
    // overwrites the typed 640x480 and the codecs set before Create.
    emit profile->activated(0);  // what the list sends when the user picks an item
    const OutputSettings s = dlg.GetOutputSettings();
    EXPECT_EQ(s.profileIndex, 0);
    EXPECT_EQ(s.videoCodec, "msmpeg4v2");
    EXPECT_EQ(s.audioCodec, "mp2");
    EXPECT_EQ(s.frameSize, "Original");
    EXPECT_EQ(s.videoBitrate, "1000k");
    EXPECT_EQ(s.audioBitrate, "128k");
    EXPECT_EQ(s.sampleRate, "48000");
}

TEST(OptionsDlg, TypedValuesStayAsTyped)
{
    COptionsDlg dlg;
    dlg.Create();
    Combo(dlg, COptionsDlg::IDC_SIZE)->setEditText("640x480");
    Combo(dlg, COptionsDlg::IDC_VBITRATE)->setEditText("1000k -f null");
    OutputSettings s = dlg.GetOutputSettings();
    EXPECT_EQ(s.frameSize, "640x480");
    EXPECT_EQ(s.videoBitrate, "1000k -f null");
    // Shown again (as validating the folder does) they keep their text; a prefix of an item
    // takes the item.
    Combo(dlg, COptionsDlg::IDC_FPS)->setEditText("29");
    // Copies the controls into the fields, then the fields back into the controls; typed text must
    // survive this round trip.
    dlg.UpdateData(true);
    dlg.UpdateData(false);
    s = dlg.GetOutputSettings();
    EXPECT_EQ(s.frameSize, "640x480");
    EXPECT_EQ(s.videoBitrate, "1000k -f null");
    // "29" matches the start of the "29.97" item, so the round trip selects that item.
    EXPECT_EQ(s.frameRate, "29.97");
}

TEST(OptionsDlg, BlankFolderBecomesTheDefaultAndOpensCreated)
{
    PrivateHome home;
    QStringList opened;
    platform::SetFileManagerHooks({{}, [&opened](const QString& f) { opened << f; }});
    COptionsDlg dlg;
    dlg.Create();
    // Text made only of spaces counts as blank.
    FolderEdit(dlg)->setText("    ");
    Click(dlg, COptionsDlg::IDC_OPEN_FOLDER);
    // Cleared right away because the hook captures a local list.
    platform::SetFileManagerHooks({});

    // The default is a folder under Documents in the private HOME; the click both writes it into
    // the edit and creates it.
    const QString expected = home.path() + "/Documents/Orbelin";
    EXPECT_EQ(COptionsDlg::DefaultOutputFolder(), expected);
    EXPECT_EQ(FolderEdit(dlg)->text(), expected);
    EXPECT_EQ(dlg.m_strOutputFolder, expected);
    EXPECT_TRUE(QDir(expected).exists());
    EXPECT_EQ(opened, QStringList{expected});
}

TEST(OptionsDlg, BrowseShowsTheCleanedFolderFirstAndTakesTheChoice)
{
    PrivateHome home;
    const QString chosen = home.path() + "/chosen";
    ASSERT_TRUE(QDir().mkpath(chosen));
    COptionsDlg dlg;
    dlg.Create();
    // The "?" is replaced by "-" when the folder is cleaned, as the checks below show.
    FolderEdit(dlg)->setText(home.path() + "/out?put");

    QString shownWhileBrowsing;
    QString browserTitle;
    // Fires inside the Click once the browser's modal loop runs, so it sees the edit's text while
    // the browser is open.
    QTimer::singleShot(0, [&] {
        auto* browser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(browser, nullptr);
        shownWhileBrowsing = FolderEdit(dlg)->text();
        browserTitle = browser->windowTitle();
        // After the rejection the edit keeps the cleaned text, and the cleaned folder has been
        // created.
        browser->reject();
    });
    Click(dlg, COptionsDlg::IDC_BROWSE);
    EXPECT_EQ(shownWhileBrowsing, home.path() + "/out-put");
    EXPECT_EQ(browserTitle, "Please choose the output folder:");
    EXPECT_EQ(FolderEdit(dlg)->text(), home.path() + "/out-put");  // cancelled: unchanged
    EXPECT_TRUE(QDir(home.path() + "/out-put").exists());

    QTimer::singleShot(0, [&] {
        auto* browser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(browser, nullptr);
        browser->setDirectory(home.path());
        browser->selectFile(chosen);
        // Invoked by name so the dialog's own accept runs, as when OK is pressed.
        QMetaObject::invokeMethod(browser, "accept");
    });
    Click(dlg, COptionsDlg::IDC_BROWSE);
    // Compared as canonical paths because the browser may return another spelling of the same
    // folder.
    EXPECT_EQ(QDir(FolderEdit(dlg)->text()).canonicalPath(), QDir(chosen).canonicalPath());
    EXPECT_EQ(dlg.GetOutputSettings().outputFolder, FolderEdit(dlg)->text());
}

TEST(OptionsDlg, EnterAndEscapeDoNothing)
{
    // A parent panel, so the page is embedded as a child widget rather than shown as a window.
    QWidget panel;
    COptionsDlg dlg(&panel);
    dlg.Create();
    panel.resize(600, 400);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));

    // A dialog that would open (a browse on Enter) is noted and closed at once.
    int modalsSeen = 0;
    QTimer guard;
    // Polls every 10 ms; each modal window counts and is closed so the test cannot hang on it.
    QObject::connect(&guard, &QTimer::timeout, [&] {
        if (QWidget* w = QApplication::activeModalWidget()) {
            ++modalsSeen;
            w->close();
        }
    });
    guard.start(10);

    dlg.GetDlgItem(COptionsDlg::IDC_BROWSE)->setFocus();
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        // Each key goes to the focused widget, at first the Browse button, and then to the page
        // itself.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &dlg, key);
        QTest::keyClick(&dlg, key);
    }
    QTest::qWait(50);
    // Escape neither closed nor hid the page.
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(modalsSeen, 0);
}

TEST(OptionsDlg, DrawsNoBackgroundAndWhiteCaptions)
{
    QWidget panel;
    panel.setAutoFillBackground(true);
    QPalette pal = panel.palette();
    // A pure red panel, so any red pixel in the page's area must come through from the panel.
    pal.setColor(QPalette::Window, QColor(200, 0, 0));
    panel.setPalette(pal);
    COptionsDlg dlg(&panel);
    dlg.Create();
    panel.resize(600, 400);
    dlg.move(0, 0);

    const QImage shot = panel.grab().toImage();
    // The page is a child widget, not a window of its own.
    EXPECT_FALSE(dlg.isWindow());
    // An empty spot of the page shows the panel.
    EXPECT_EQ(QColor(shot.pixel(510, 160)), QColor(200, 0, 0));
    auto* caption = qobject_cast<QLabel*>(dlg.GetDlgItem(COptionsDlg::IDC_CAPTION));
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->text(), "Tessaly Options");
    EXPECT_EQ(caption->palette().color(QPalette::WindowText), QColor(255, 255, 255));
    // Some of the caption's pixels are white text on the panel's red.
    const QRect r = caption->geometry();
    int white = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (QColor(shot.pixel(x, y)).lightness() > 230)
                ++white;
    EXPECT_GT(white, 10);
}

TEST(OptionsDlg, CaptureValuesGoToTheSharedRecord)
{
    COptionsDlg page;
    page.SetQuality(75);
    page.SetFramesPerSecond(20);
    page.SetCompressorFourcc(0x3234504D);  // "MP42"
    // The setters write into the global CaptureSettings record rather than into the page.
    EXPECT_EQ(CaptureSettings.quality, 75u);
    EXPECT_EQ(CaptureSettings.framesPerSecond, 20u);
    EXPECT_EQ(CaptureSettings.compressorFourcc, 0x3234504Du);

    CaptureSettings.quality = 33;  // as the codec chooser writes it
    // A change made directly in the record is what the getters return, so the page keeps no copy
    // of its own.
    EXPECT_EQ(page.GetQuality(), 33u);
    EXPECT_EQ(page.GetFramesPerSecond(), 20u);
    EXPECT_EQ(page.GetCompressorFourcc(), 0x3234504Du);
    // Resets the global record so later tests start from its defaults.
    CaptureSettings.Reset();
}

TEST(OptionsDlg, CodecButtonRunsTheChooserWhoseValuesTheGettersThenGive)
{
    COptionsDlg page;
    page.Create();
    bool chooserSeen = false;
    // Runs inside the modal loop that the click starts.
    QTimer::singleShot(0, [&] {
        auto* chooser = dynamic_cast<CCodecChooserDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(chooser, nullptr);
        chooserSeen = true;
        EXPECT_EQ(chooser->parentWidget(), nullptr);
        qobject_cast<QSlider*>(chooser->GetDlgItem(CCodecChooserDlg::IDC_QUALITY_SLIDER))->setValue(75);
        qobject_cast<QSlider*>(chooser->GetDlgItem(CCodecChooserDlg::IDC_FPS_SLIDER))->setValue(20);
        // Closing the chooser leaves its slider values in the shared record, where the page's
        // getters read them.
        QTest::mouseClick(chooser->GetDlgItem(CCodecChooserDlg::IDC_CLOSE), Qt::LeftButton);
    });
    Click(page, COptionsDlg::IDC_CODEC_BUTTON);
    EXPECT_TRUE(chooserSeen);
    EXPECT_EQ(page.GetQuality(), 75u);
    EXPECT_EQ(page.GetFramesPerSecond(), 20u);
    CaptureSettings.Reset();
}

}  // namespace

// Record can convert offline, frame by frame, instead of recording live.
TEST(OptionsDlg, FrameExactIsOfferedBesideLiveRecording)
{
    COptionsDlg dlg;
    dlg.Create();
    QComboBox* mode = Combo(dlg, COptionsDlg::IDC_RECORDING_MODE);
    ASSERT_NE(mode, nullptr);
    EXPECT_FALSE(mode->isEditable());
    ASSERT_EQ(mode->count(), 2);
    EXPECT_EQ(mode->itemText(0), "live recording");
    EXPECT_EQ(mode->itemText(1), "frame-exact");
    EXPECT_EQ(mode->currentIndex(), 0);
    EXPECT_FALSE(dlg.GetOutputSettings().frameExact);
    // Choosing the second item is enough to switch frameExact on; no UpdateData call is needed.
    mode->setCurrentIndex(1);
    EXPECT_TRUE(dlg.GetOutputSettings().frameExact);
    // The field shows in the list again, as start-up sets it.
    dlg.m_nRecordingMode = COptionsDlg::kLiveRecording;
    // Pushes the field back into the controls, so the list returns to live recording.
    dlg.UpdateData(false);
    EXPECT_EQ(mode->currentIndex(), 0);
}
