/*
 * Tests the update dialog through the loopback HTTP server and the update settings. Each test
 * points the server setting at a fresh server and shortens the download timeout, and teardown
 * clears the notify window and restores the settings. Checking dialogs are shown without a modal
 * loop, and the tests run this thread's events until labels change or the server records a
 * request. The tests cover the checking, newer, latest and failed layouts, dialogs opened with a
 * known version, the modal entry points, and closing before a verdict arrives.
 */
#include "res/Resource.h"
#include "res/Strings.h"
#include "tests/update/HttpTestServer.h"
#include "tests/update/UpdateTestSupport.h"
#include "ui/LinkLabel.h"
#include "update/UpdateDlg.h"

#include <QLabel>
#include <QPushButton>
#include <QApplication>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Returns an empty string when the item is missing or is not a label.
QString Text(const CUpdateDlg& dlg, int id)
{
    auto* label = qobject_cast<QLabel*>(dlg.GetDlgItem(id));
    return label != nullptr ? label->text() : QString();
}

bool Shown(const CUpdateDlg& dlg, int id)
{
    // Visibility relative to the dialog, so a child hidden by the dialog's own logic reads false
    // even while the dialog is shown.
    return dlg.GetDlgItem(id)->isVisibleTo(&dlg);
}

class UpdateDlg : public ::testing::Test {
protected:
    void SetUp() override
    {
        UseTestLocations();
        ASSERT_TRUE(m_server.Listen());
        SetServerSetting(m_server.Address());
        // A 10-second download timeout is used during the tests. TearDown puts back 30000 along
        // with an empty notify window and no server setting.
        SetVersionDownloadTimeout(10000);
    }
    void TearDown() override
    {
        SetVersionNotifyWnd(nullptr);
        SetServerSetting(QString());
        SetVersionDownloadTimeout(30000);
    }

    // A dialog that runs a check, shown (which starts the check) without a modal loop.
    std::unique_ptr<CUpdateDlg> OpenChecking(const VersionTriple& own)
    {
        auto dlg = std::make_unique<CUpdateDlg>();
        // A nonzero m_bStartCheck makes show() start the version download. Without it, the dialog
        // only presents the versions it was given.
        dlg->m_bStartCheck = 1;
        dlg->m_nOurVersion = own;
        dlg->show();
        return dlg;
    }

    HttpTestServer m_server;
};

TEST_F(UpdateDlg, CheckingThenNewerVersion)
{
    m_server.SetAnswer(200, VersionIni("Gerneral", 2, 1, 7));
    // Silent mode holds the request, so the checking state can be inspected before any verdict
    // exists.
    m_server.SetMode(HttpTestServer::Mode::Silent);
    auto dlg = OpenChecking({1, 9, 9});

    // Checking: the prompt, the own version, and nothing about a result yet.
    ASSERT_TRUE(RunEventsUntil([&] { return m_server.Requests().size() == 1; }));
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Check for Updates of Orbelin Tessaly"));
    EXPECT_EQ(Text(*dlg, CUpdateDlg::IDC_PROMPT), QStringLiteral("Checking if a newer version of Orbelin Tessaly is available..."));
    EXPECT_EQ(Text(*dlg, CUpdateDlg::IDC_OUR_VERSION), QStringLiteral("Your version is:           1.9.9"));
    EXPECT_FALSE(Shown(*dlg, CUpdateDlg::IDC_LINK));
    EXPECT_FALSE(Shown(*dlg, CUpdateDlg::IDC_NEW_VERSION));
    EXPECT_FALSE(Shown(*dlg, CUpdateDlg::IDC_VERDICT));
    // While checking, the dialog is the window that receives version verdicts.
    EXPECT_EQ(GetVersionNotifyWnd(), dlg.get());

    m_server.Release();
    ASSERT_TRUE(RunEventsUntil([&] { return Shown(*dlg, CUpdateDlg::IDC_NEW_VERSION); }));
    EXPECT_EQ(Text(*dlg, CUpdateDlg::IDC_NEW_VERSION), QStringLiteral("Current version is:       2.1.7"));
    EXPECT_EQ(Text(*dlg, CUpdateDlg::IDC_VERDICT), LoadString(IDS_VERSION_NEWER));
    EXPECT_TRUE(Shown(*dlg, CUpdateDlg::IDC_VERDICT));
    EXPECT_TRUE(Shown(*dlg, CUpdateDlg::IDC_LINK));
    // The prompt keeps the checking text after a verdict. Only the version, verdict and link items
    // change.
    EXPECT_EQ(Text(*dlg, CUpdateDlg::IDC_PROMPT), QStringLiteral("Checking if a newer version of Orbelin Tessaly is available..."));
    EXPECT_EQ(dlg->m_nNewVersion, (VersionTriple{2, 1, 7}));

    auto* link = qobject_cast<CLinkLabel*>(dlg->GetDlgItem(CUpdateDlg::IDC_LINK));
    ASSERT_NE(link, nullptr);
    // The download link is built from the configured server address.
    EXPECT_EQ(link->GetURL(), m_server.Address() + QStringLiteral("/download.html"));
    EXPECT_EQ(link->text(), link->GetURL());
    EXPECT_EQ(link->LinkColor(), QColor(100, 0, 0));
    EXPECT_EQ(link->VisitedColor(), QColor(20, 20, 255));
    EXPECT_EQ(link->HoverColor(), dlg->palette().color(QPalette::Highlight));
    EXPECT_EQ(link->CurrentColor(), QColor(100, 0, 0));

    QTest::mouseClick(qobject_cast<QPushButton*>(dlg->GetDlgItem(CUpdateDlg::IDOK_BUTTON)), Qt::LeftButton);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    // Accepting the dialog gives up its role as notify window.
    EXPECT_EQ(GetVersionNotifyWnd(), nullptr);
}

TEST_F(UpdateDlg, LatestAndFailedPresentations)
{
    m_server.SetAnswer(200, VersionIni("Gerneral", 1, 9, 9));
    auto latest = OpenChecking({1, 9, 9});
    ASSERT_TRUE(RunEventsUntil([&] { return Shown(*latest, CUpdateDlg::IDC_VERDICT); }));
    EXPECT_EQ(Text(*latest, CUpdateDlg::IDC_VERDICT), QStringLiteral("You are running the latest version."));
    EXPECT_EQ(Text(*latest, CUpdateDlg::IDC_NEW_VERSION), QStringLiteral("Current version is:       1.9.9"));
    EXPECT_TRUE(Shown(*latest, CUpdateDlg::IDC_NEW_VERSION));
    EXPECT_FALSE(Shown(*latest, CUpdateDlg::IDC_LINK));
    latest->accept();
    latest.reset();

    // The refused connection must end in the failure prompt with none of the result items shown.
    SetServerSetting(RefusingAddress());
    auto failed = OpenChecking({1, 9, 9});
    const QString failure = QStringLiteral("Cannot get version info of Orbelin Tessaly!");
    ASSERT_TRUE(RunEventsUntil([&] { return Text(*failed, CUpdateDlg::IDC_PROMPT) == failure; }));
    EXPECT_FALSE(Shown(*failed, CUpdateDlg::IDC_LINK));
    EXPECT_FALSE(Shown(*failed, CUpdateDlg::IDC_NEW_VERSION));
    EXPECT_FALSE(Shown(*failed, CUpdateDlg::IDC_VERDICT));
    EXPECT_EQ(Text(*failed, CUpdateDlg::IDC_OUR_VERSION), QStringLiteral("Your version is:           1.9.9"));
}

TEST_F(UpdateDlg, KnownNewerVersionShownWithoutACheck)
{
    VerdictReceiver mainWnd;
    SetVersionNotifyWnd(&mainWnd);
    CUpdateDlg dlg;
    dlg.m_nOurVersion = {1, 0, 0};
    // The expected major 4464 is 70000 - 65536, so only the low 16 bits of the major part survive
    // the wParam. The build comes from the second argument, 123456.
    dlg.m_nNewVersion = VersionFromMessage(VersionWParam({70000, 3, 0}), 123456);
    dlg.show();
    EXPECT_TRUE(Shown(dlg, CUpdateDlg::IDC_LINK));
    EXPECT_TRUE(Shown(dlg, CUpdateDlg::IDC_VERDICT));
    EXPECT_TRUE(Shown(dlg, CUpdateDlg::IDC_NEW_VERSION));
    EXPECT_EQ(Text(dlg, CUpdateDlg::IDC_NEW_VERSION), QStringLiteral("Current version is:       4464.3.123456"));
    EXPECT_EQ(Text(dlg, CUpdateDlg::IDC_VERDICT), LoadString(IDS_VERSION_NEWER));
    EXPECT_EQ(GetVersionNotifyWnd(), &dlg);
    // With no start flag, waiting 100 ms must bring no request to the server.
    RunEventsFor(100);
    EXPECT_TRUE(m_server.Requests().isEmpty());
    dlg.reject();
    EXPECT_EQ(GetVersionNotifyWnd(), nullptr);
}

// The main window's answer to a newer version runs the same dialog modally.
TEST_F(UpdateDlg, NewerVersionFromTheStartUpCheckOpensTheDialog)
{
    bool seen = false;
    // A zero-delay timer runs inside the modal loop opened by the call below, where the dialog is
    // the active modal widget. Accepting it ends that loop.
    QTimer::singleShot(0, [&] {
        auto* dlg = qobject_cast<CUpdateDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        seen = true;
        EXPECT_EQ(Text(*dlg, CUpdateDlg::IDC_NEW_VERSION), QStringLiteral("Current version is:       3.2.1"));
        EXPECT_EQ(Text(*dlg, CUpdateDlg::IDC_OUR_VERSION), QStringLiteral("Your version is:           1.0.0"));
        EXPECT_TRUE(Shown(*dlg, CUpdateDlg::IDC_LINK));
        dlg->accept();
    });
    EXPECT_EQ(ShowNewerVersion(nullptr, {1, 0, 0}, VersionWParam({3, 2, 1}), 1), QDialog::Accepted);
    EXPECT_TRUE(seen);
    EXPECT_TRUE(m_server.Requests().isEmpty());
}

TEST_F(UpdateDlg, MenuCommandRunsACheckInTheDialog)
{
    m_server.SetAnswer(200, VersionIni("Gerneral", 1, 0, 0));
    bool seen = false;
    QTimer::singleShot(0, [&] {
        auto* dlg = qobject_cast<CUpdateDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        EXPECT_EQ(dlg->parentWidget(), nullptr);
        // A nested event loop inside the modal dialog waits for the check's verdict before
        // accepting.
        seen = RunEventsUntil([&] { return Shown(*dlg, CUpdateDlg::IDC_VERDICT); });
        EXPECT_EQ(Text(*dlg, CUpdateDlg::IDC_VERDICT), QStringLiteral("You are running the latest version."));
        dlg->accept();
    });
    EXPECT_EQ(RunCheckForNewVersion({1, 0, 0}), QDialog::Accepted);
    EXPECT_TRUE(seen);
    // The menu command makes exactly one request, for the version file path.
    EXPECT_EQ(m_server.Requests(), QStringList{QStringLiteral("/tsl_version.ini")});
}

TEST_F(UpdateDlg, ClosedBeforeTheVerdictShowsNothingAnywhere)
{
    m_server.SetAnswer(200, VersionIni("Gerneral", 5, 0, 0));
    m_server.SetMode(HttpTestServer::Mode::Silent);
    VerdictReceiver mainWnd;  // had the verdicts before the dialog took them
    SetVersionNotifyWnd(&mainWnd);
    auto dlg = OpenChecking({1, 0, 0});
    ASSERT_TRUE(RunEventsUntil([&] { return m_server.Requests().size() == 1; }));
    // The request is held at the server when the dialog closes. Closing clears the notify window
    // and stops the download thread.
    dlg->reject();
    EXPECT_EQ(GetVersionNotifyWnd(), nullptr);
    EXPECT_EQ(dlg->m_pThread, nullptr);  // stopped and ended with the dialog

    // The server answers after all; nobody hears of it.
    m_server.Release();
    RunEventsFor(200);
    EXPECT_TRUE(mainWnd.verdicts.empty());
    EXPECT_FALSE(Shown(*dlg, CUpdateDlg::IDC_NEW_VERSION));
    EXPECT_EQ(Text(*dlg, CUpdateDlg::IDC_PROMPT), QStringLiteral("Checking if a newer version of Orbelin Tessaly is available..."));
}

// A verdict that was already posted when the dialog closed is not shown either.
TEST_F(UpdateDlg, VerdictPostedBeforeCloseIsNotShown)
{
    auto dlg = std::make_unique<CUpdateDlg>();
    dlg->show();
    // The verdict message is already queued when the dialog closes. Once it is delivered, the
    // dialog must ignore it and leave the new version at zero.
    ASSERT_TRUE(platform::PostMessage(dlg.get(), WM_VERSION_NEWER, VersionWParam({9, 0, 0}), 0));
    dlg->reject();
    RunEventsFor(50);
    EXPECT_EQ(dlg->m_nNewVersion, (VersionTriple{0, 0, 0}));
}

TEST_F(UpdateDlg, ClosingDuringTheDownloadFiftyTimes)
{
    m_server.SetMode(HttpTestServer::Mode::Silent);
    for (int i = 0; i < 50; ++i) {
        SCOPED_TRACE(i);
        // Requests accumulate across iterations, so each wait compares against the count taken
        // before this dialog opened.
        const qsizetype before = m_server.Requests().size();
        auto dlg = OpenChecking({1, 0, 0});
        // Half of the closes come while the request is on its way, half once the server has it.
        if (i % 2 == 1) {
            ASSERT_TRUE(RunEventsUntil([&] { return m_server.Requests().size() > before; }));
        }
        dlg->reject();
        EXPECT_EQ(GetVersionNotifyWnd(), nullptr);
        dlg.reset();
    }
    // Answers whatever requests are still held so the server ends with no open exchanges. Sockets
    // whose clients already went away are skipped.
    m_server.Release();
    RunEventsFor(100);
}

}  // namespace
