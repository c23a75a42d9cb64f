// The main window's part in the version check: the check at start-up and the menu command.
#include "app/PathUtils.h"
#include "platform/NetworkState.h"
#include "res/Resource.h"
#include "res/Strings.h"
#include "record/panel/PlayerPanel.h"
#include "tests/support/TestSupport.h"
#include "tests/update/HttpTestServer.h"
#include "tests/update/UpdateTestSupport.h"
#include "ui/main/MainDlg.h"
#include "update/UpdateDlg.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QSettings>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// No test of this program reaches out to the network unless it says so.
class NoNetworkByDefault : public ::testing::Environment {
public:
    // Makes the connected-state query report 0 before each test, so the window skips its start-up
    // check unless a test installs a query that returns 1.
    void SetUp() override { platform::SetConnectedStateQuery([] { return 0; }); }
};
// Exists only to register the environment during static initialisation; gtest owns the object
// passed in.
[[maybe_unused]] ::testing::Environment* const kNoNetwork = ::testing::AddGlobalTestEnvironment(new NoNetworkByDefault);

QString Text(const CUpdateDlg& dlg, int id)
{
    // An id that names no label, or no widget, gives an empty string.
    auto* label = qobject_cast<QLabel*>(dlg.GetDlgItem(id));
    return label != nullptr ? label->text() : QString();
}

// Whatever update dialog runs modally: what it showed once `ready` held, then closed.
class UpdateDialogWatcher : public QObject {
public:
    explicit UpdateDialogWatcher(std::function<bool(const CUpdateDlg&)> ready) : m_ready(std::move(ready))
    {
        // Polls every 20 ms for a modal CUpdateDlg. Until ready accepts it, the dialog is left
        // alone; then its texts are copied and it is accepted so its modal run returns.
        connect(&m_timer, &QTimer::timeout, this, [this] {
            auto* dlg = qobject_cast<CUpdateDlg*>(QApplication::activeModalWidget());
            if (dlg == nullptr || !m_ready(*dlg))
                return;
            ++opened;
            hasParent = dlg->parentWidget() != nullptr;
            prompt = Text(*dlg, CUpdateDlg::IDC_PROMPT);
            newVersion = Text(*dlg, CUpdateDlg::IDC_NEW_VERSION);
            verdict = Text(*dlg, CUpdateDlg::IDC_VERDICT);
            // Visibility relative to the dialog, so it does not depend on whether the dialog
            // itself is on screen.
            linkShown = dlg->GetDlgItem(CUpdateDlg::IDC_LINK)->isVisibleTo(dlg);
            dlg->accept();
        });
        m_timer.start(20);
    }
    int opened = 0;
    bool hasParent = false;
    bool linkShown = false;
    QString prompt, newVersion, verdict;

private:
    std::function<bool(const CUpdateDlg&)> m_ready;
    QTimer m_timer;
};

class MainWindowVersionCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The program's own version feeds the server's answers: the same triple, or the major plus
        // one.
        ASSERT_EQ(GetModuleVersion(m_own.major, m_own.minor, m_own.build), 0);
        m_pulse = qgetenv("PULSE_SERVER");
        // Points the sound client at a socket that does not exist; TearDown restores the old
        // value.
        qputenv("PULSE_SERVER", "unix:/nonexistent/tessaly-test");
        m_dir = tessaly::test::MakeTempDir("versioncheck");
        QDir().mkpath(m_dir + "/scratch");
        // Keeps settings in the temporary folder, away from the user's own.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir + "/config");
        UseTestLocations();
        CPlayerPanel::SetFolders(m_dir, m_dir + "/scratch/");
        ASSERT_TRUE(m_server.Listen());
        // The address where the check downloads its file now leads to the local test server.
        SetServerSetting(m_server.Address());
    }
    void TearDown() override
    {
        // Returns to offline so the next test starts like the others.
        platform::SetConnectedStateQuery([] { return 0; });
        SetVersionNotifyWnd(nullptr);
        CPlayerPanel::SetFolders({}, {});
        QDir(m_dir).removeRecursively();
        qputenv("PULSE_SERVER", m_pulse);
    }

    VersionTriple m_own;
    HttpTestServer m_server;
    QByteArray m_pulse;
    QString m_dir;
};

TEST_F(MainWindowVersionCheck, NewerVersionAtStartUpOpensTheUpdateDialog)
{
    m_server.SetAnswer(200, VersionIni("Gerneral", m_own.major + 1, 0, 0));
    platform::SetConnectedStateQuery([] { return 1; });
    UpdateDialogWatcher watcher([](const CUpdateDlg&) { return true; });
    CMainDlg dlg;
    dlg.show();
    ASSERT_TRUE(RunEventsUntil([&] { return watcher.opened > 0; }));
    EXPECT_TRUE(watcher.hasParent);
    EXPECT_TRUE(watcher.linkShown);
    // With an own major of 4, the server offers 5.0.0 and the label must read "Current version is:
    // 5.0.0".
    EXPECT_EQ(watcher.newVersion, QStringLiteral("Current version is:       %1.0.0").arg(m_own.major + 1));
    EXPECT_EQ(watcher.verdict, LoadString(IDS_VERSION_NEWER));
    // Exactly one download, of that one path.
    EXPECT_EQ(m_server.Requests(), QStringList{QStringLiteral("/tsl_version.ini")});
}

TEST_F(MainWindowVersionCheck, OtherOutcomesAtStartUpShowNothing)
{
    UpdateDialogWatcher watcher([](const CUpdateDlg&) { return true; });
    // Offline: no check at all.
    {
        CMainDlg dlg;
        dlg.show();
        RunEventsFor(200);
    }
    EXPECT_TRUE(m_server.Requests().isEmpty());
    // Offline, no version file is written locally.
    EXPECT_FALSE(QFile::exists(VersionFileLocalPath()));

    // The same version, then a failed download: both silent.
    platform::SetConnectedStateQuery([] { return 1; });
    m_server.SetAnswer(200, VersionIni("Gerneral", m_own.major, m_own.minor, m_own.build));
    {
        CMainDlg dlg;
        dlg.show();
        // Waits for the download, then runs on long enough for a dialog to appear if one were
        // going to.
        ASSERT_TRUE(RunEventsUntil([&] { return m_server.Requests().size() == 1; }));
        RunEventsFor(300);
    }
    // The download now fails on a refused connection.
    SetServerSetting(RefusingAddress());
    {
        CMainDlg dlg;
        dlg.show();
        RunEventsFor(300);
    }
    // The watcher spans all three windows, so this covers each outcome.
    EXPECT_EQ(watcher.opened, 0);
}

TEST_F(MainWindowVersionCheck, MenuCommandChecksInTheUpdateDialog)
{
    m_server.SetAnswer(200, VersionIni("Gerneral", m_own.major, m_own.minor, m_own.build));
    // Ready only once the verdict shows, so the dialog's state before its check finishes is passed
    // over.
    UpdateDialogWatcher watcher([](const CUpdateDlg& d) { return d.GetDlgItem(CUpdateDlg::IDC_VERDICT)->isVisibleTo(&d); });
    CMainDlg dlg;
    dlg.show();
    // Queued so the command runs inside the loop RunEventsUntil spins, where the watcher's timer
    // can reach any modal dialog the command opens.
    QTimer::singleShot(0, &dlg, [&] { dlg.OnMenuCommand(CMainDlg::ID_CHECK_VERSION); });
    ASSERT_TRUE(RunEventsUntil([&] { return watcher.opened > 0; }));
    // Opened from the menu, the dialog has no parent and hides the link, unlike at start-up.
    EXPECT_FALSE(watcher.hasParent);
    EXPECT_FALSE(watcher.linkShown);
    EXPECT_EQ(watcher.verdict, QStringLiteral("You are running the latest version."));
    EXPECT_EQ(watcher.newVersion,
              QStringLiteral("Current version is:       %1.%2.%3").arg(m_own.major).arg(m_own.minor).arg(m_own.build));
}

}  // namespace
