#include "platform/NetworkState.h"
#include "tests/support/TestSupport.h"
#include "tests/update/HttpTestServer.h"
#include "tests/update/UpdateTestSupport.h"
#include "update/VersionCheckThread.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using tessaly::test::ReadFile;
using tessaly::test::WriteFile;

class VersionCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        UseTestLocations();
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(m_server.Listen());
        m_localPath = m_dir.filePath(QStringLiteral("version.ini"));
    }
    void TearDown() override
    {
        SetVersionNotifyWnd(nullptr);
        platform::SetConnectedStateQuery({});
        SetServerSetting(QString());
    }

    // Runs one check against `server` with `own` as the program's version; returns the verdicts
    // that reached the receiver.
    std::vector<VerdictReceiver::Verdict> Check(const QString& server, const VersionTriple& own, int timeoutMs = 10000)
    {
        VerdictReceiver receiver;
        SetVersionNotifyWnd(&receiver);
        CVersionCheckThread thread;
        thread.m_version = own;
        thread.m_strUrl = server + QStringLiteral("/tsl_version.ini");
        thread.m_strLocalPath = m_localPath;
        thread.m_nTimeoutMs = timeoutMs;
        EXPECT_TRUE(thread.CreateThread());
        EXPECT_TRUE(RunEventsUntil([&] { return thread.IsFinished(); }, timeoutMs + 10000));
        thread.Join();
        RunEventsFor(20);  // the posted verdict
        SetVersionNotifyWnd(nullptr);
        return receiver.verdicts;
    }

    // The files left in the download folder.
    QStringList FilesLeft() const { return QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden); }

    QTemporaryDir m_dir;
    HttpTestServer m_server;
    QString m_localPath;
};

struct ComparisonRow {
    const char* name;
    QByteArray published;
    VersionTriple own;
    unsigned verdict;
    VersionTriple shown;  // what the message gives back
    std::intptr_t lParam;
};

TEST_F(VersionCheck, ComparisonTableThroughTheDownload)
{
    const ComparisonRow rows[] = {
        {"major decides", VersionIni("Gerneral", 2, 0, 0), {1, 9, 9}, WM_VERSION_NEWER, {2, 0, 0}, 0},
        {"minor before build", VersionIni("Gerneral", 1, 10, 0), {1, 9, 50}, WM_VERSION_NEWER, {1, 10, 0}, 0},
        {"newer build", VersionIni("Gerneral", 1, 9, 10), {1, 9, 9}, WM_VERSION_NEWER, {1, 9, 10}, 10},
        {"equal", VersionIni("Gerneral", 1, 9, 9), {1, 9, 9}, WM_VERSION_LATEST, {1, 9, 9}, 9},
        {"older", VersionIni("Gerneral", 1, 9, 8), {1, 9, 9}, WM_VERSION_LATEST, {1, 9, 8}, 8},
        {"older major, higher minor", VersionIni("Gerneral", 1, 99, 99), {2, 0, 0}, WM_VERSION_LATEST, {1, 99, 99}, 99},
        {"missing keys", "[Gerneral]\r\n", {1, 0, 0}, WM_VERSION_LATEST, {0, 0, 0}, 0},
        {"empty file", "", {0, 0, 1}, WM_VERSION_LATEST, {0, 0, 0}, 0},
        {"section named General", VersionIni("General", 9, 9, 9), {1, 0, 0}, WM_VERSION_LATEST, {0, 0, 0}, 0},
        {"cut to 16 bits", VersionIni("Gerneral", 70000, 65537, 100000), {1, 0, 0}, WM_VERSION_NEWER,
         {70000 & 0xFFFF, 1, 100000}, 100000},
        {"compared before the cut", VersionIni("Gerneral", 65536, 0, 0), {1, 0, 0}, WM_VERSION_NEWER, {0, 0, 0}, 0},
        {"value without digits", "[Gerneral]\nmajor_version=v3\nminor_version= 5 beta\n", {0, 4, 0},
         WM_VERSION_NEWER, {0, 5, 0}, 0},
        {"names without regard to case", "; published\n[gerneral]\nMAJOR_VERSION=3\n", {2, 0, 0}, WM_VERSION_NEWER,
         {3, 0, 0}, 0},
        {"negative build", VersionIni("Gerneral", 1, 0, -1), {1, 0, 0}, WM_VERSION_LATEST, {1, 0, -1}, -1},
    };
    for (const ComparisonRow& row : rows) {
        SCOPED_TRACE(row.name);
        m_server.SetAnswer(200, row.published);
        const auto verdicts = Check(m_server.Address(), row.own);
        ASSERT_EQ(verdicts.size(), 1u);
        EXPECT_EQ(verdicts[0].message, row.verdict);
        EXPECT_EQ(VersionFromMessage(verdicts[0].wParam, verdicts[0].lParam), row.shown);
        EXPECT_EQ(verdicts[0].lParam, row.lParam);
        EXPECT_EQ(ReadFile(m_localPath), row.published);
    }
    ASSERT_FALSE(m_server.Requests().isEmpty());
    for (const QString& path : m_server.Requests())
        EXPECT_EQ(path, QStringLiteral("/tsl_version.ini"));
}

TEST_F(VersionCheck, MessageParametersCarryMinorHighMajorLow)
{
    const VersionTriple v{0x12345, 0x6789A, 7};
    EXPECT_EQ(VersionWParam(v), std::uintptr_t{0x789A2345});
    EXPECT_EQ(VersionLParam(v), 7);
}

TEST_F(VersionCheck, ErrorPageIsSavedAndReadsAsLatest)
{
    m_server.SetAnswer(404, "<html><body>Not Found</body></html>");
    const auto verdicts = Check(m_server.Address(), {1, 2, 3});
    ASSERT_EQ(verdicts.size(), 1u);
    EXPECT_EQ(verdicts[0].message, WM_VERSION_LATEST);
    EXPECT_EQ(verdicts[0].wParam, 0u);
    EXPECT_EQ(verdicts[0].lParam, 0);
    EXPECT_EQ(ReadFile(m_localPath), QByteArray("<html><body>Not Found</body></html>"));
}

struct FailureRow {
    const char* name;
    HttpTestServer::Mode mode;
    QByteArray body;
    bool refused;
};

// Every failed download posts "failed" with 0, 0 and keeps the file of the last good check whole.
TEST_F(VersionCheck, FailedDownloadsKeepThePreviousFile)
{
    const QByteArray previous = VersionIni("Gerneral", 1, 0, 0);
    QByteArray large = VersionIni("Gerneral", 9, 9, 9);
    large.append(CVersionCheckThread::kMaxFileBytes + 1 - large.size(), ';');
    const FailureRow rows[] = {
        {"refused connection", HttpTestServer::Mode::Answer, {}, true},
        {"larger than 64 KB", HttpTestServer::Mode::Answer, large, false},
        {"connection closed mid-body", HttpTestServer::Mode::Truncated, VersionIni("Gerneral", 9, 9, 9), false},
    };
    for (const FailureRow& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(WriteFile(m_localPath, previous));
        m_server.SetAnswer(200, row.body);
        m_server.SetMode(row.mode);
        const auto verdicts = Check(row.refused ? RefusingAddress() : m_server.Address(), {1, 0, 0});
        ASSERT_EQ(verdicts.size(), 1u);
        EXPECT_EQ(verdicts[0].message, WM_VERSION_FAILED);
        EXPECT_EQ(verdicts[0].wParam, 0u);
        EXPECT_EQ(verdicts[0].lParam, 0);
        EXPECT_EQ(ReadFile(m_localPath), previous);
        EXPECT_EQ(FilesLeft(), QStringList{QStringLiteral("version.ini")});
    }
}

TEST_F(VersionCheck, TooLargeAnswerLeavesNoFile)
{
    QByteArray large = VersionIni("Gerneral", 9, 9, 9);
    large.append(CVersionCheckThread::kMaxFileBytes + 1 - large.size(), ';');
    m_server.SetAnswer(200, large);
    auto verdicts = Check(m_server.Address(), {1, 0, 0});
    ASSERT_EQ(verdicts.size(), 1u);
    EXPECT_EQ(verdicts[0].message, WM_VERSION_FAILED);
    EXPECT_TRUE(FilesLeft().isEmpty()) << FilesLeft().join(u' ').toStdString();

    // Exactly 64 KB is still a version file.
    large.chop(1);
    m_server.SetAnswer(200, large);
    verdicts = Check(m_server.Address(), {1, 0, 0});
    ASSERT_EQ(verdicts.size(), 1u);
    EXPECT_EQ(verdicts[0].message, WM_VERSION_NEWER);
    EXPECT_EQ(ReadFile(m_localPath).size(), CVersionCheckThread::kMaxFileBytes);
}

TEST_F(VersionCheck, SilentServerFailsAfterTheTimeOut)
{
    EXPECT_EQ(VersionDownloadTimeout(), 30000);  // what a check waits unless a test says otherwise
    m_server.SetMode(HttpTestServer::Mode::Silent);
    QElapsedTimer clock;
    clock.start();
    const auto verdicts = Check(m_server.Address(), {1, 0, 0}, 700);
    ASSERT_EQ(verdicts.size(), 1u);
    EXPECT_EQ(verdicts[0].message, WM_VERSION_FAILED);
    EXPECT_GE(clock.elapsed(), 600);  // it waited for the time-out, not a failure of its own
    EXPECT_EQ(m_server.Requests().size(), 1);
    EXPECT_TRUE(FilesLeft().isEmpty());
}

TEST_F(VersionCheck, QuitStopsADownloadAndPostsNothing)
{
    m_server.SetMode(HttpTestServer::Mode::Silent);
    VerdictReceiver receiver;
    SetVersionNotifyWnd(&receiver);
    {
        CVersionCheckThread thread;
        thread.m_strUrl = m_server.Address() + QStringLiteral("/tsl_version.ini");
        thread.m_strLocalPath = m_localPath;
        ASSERT_TRUE(thread.CreateThread());
        ASSERT_TRUE(RunEventsUntil([&] { return m_server.Requests().size() == 1; }));
        thread.PostQuitMessage();
        ASSERT_TRUE(RunEventsUntil([&] { return thread.IsFinished(); }, 5000));  // long before the 30 s
    }
    m_server.Release();
    RunEventsFor(100);
    EXPECT_TRUE(receiver.verdicts.empty());
    EXPECT_TRUE(FilesLeft().isEmpty());
}

TEST_F(VersionCheck, VerdictGoesToTheReceiverOfTheMomentOrNowhere)
{
    SetServerSetting(m_server.Address());
    m_server.SetAnswer(200, VersionIni("Gerneral", 5, 0, 0));
    m_server.SetMode(HttpTestServer::Mode::Silent);
    VerdictReceiver first, second;
    auto thread = StartVersionCheck(&first, {1, 0, 0});
    ASSERT_EQ(GetVersionNotifyWnd(), &first);
    ASSERT_TRUE(RunEventsUntil([&] { return !m_server.Requests().isEmpty(); }));
    SetVersionNotifyWnd(&second);
    m_server.Release();
    ASSERT_TRUE(RunEventsUntil([&] { return !second.verdicts.empty(); }));
    EXPECT_TRUE(first.verdicts.empty());
    EXPECT_EQ(second.verdicts[0].message, WM_VERSION_NEWER);

    // With no receiver the verdict is dropped.
    m_server.SetMode(HttpTestServer::Mode::Silent);
    thread = StartVersionCheck(&first, {1, 0, 0});
    ASSERT_TRUE(RunEventsUntil([&] { return m_server.Requests().size() == 2; }));
    SetVersionNotifyWnd(nullptr);
    m_server.Release();
    ASSERT_TRUE(RunEventsUntil([&] { return thread->IsFinished(); }));
    RunEventsFor(50);
    EXPECT_TRUE(first.verdicts.empty());
    EXPECT_EQ(second.verdicts.size(), 1u);
    SetServerSetting(QString());
}

TEST_F(VersionCheck, StartUpCheckRunsOnlyWhenConnected)
{
    SetServerSetting(m_server.Address());
    m_server.SetAnswer(200, VersionIni("Gerneral", 1, 0, 1));
    VerdictReceiver mainWnd;

    platform::SetConnectedStateQuery([] { return 0; });
    EXPECT_EQ(StartStartupVersionCheck(&mainWnd, {1, 0, 0}), nullptr);
    RunEventsFor(100);
    EXPECT_TRUE(m_server.Requests().isEmpty());
    EXPECT_TRUE(mainWnd.verdicts.empty());
    EXPECT_FALSE(QFileInfo::exists(VersionFileLocalPath()));

    platform::SetConnectedStateQuery([] { return 1; });
    auto thread = StartStartupVersionCheck(&mainWnd, {1, 0, 0});
    platform::SetConnectedStateQuery({});
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(GetVersionNotifyWnd(), &mainWnd);
    ASSERT_TRUE(RunEventsUntil([&] { return !mainWnd.verdicts.empty(); }));
    EXPECT_EQ(mainWnd.verdicts[0].message, WM_VERSION_NEWER);
    // The file lands in the user's cache folder.
    EXPECT_TRUE(VersionFileLocalPath().startsWith(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)));
    EXPECT_EQ(ReadFile(VersionFileLocalPath()), VersionIni("Gerneral", 1, 0, 1));
    SetServerSetting(QString());
}

TEST_F(VersionCheck, ServerAddressSetting)
{
    const QString fallback = (SetServerSetting(QString()), UpdateServerAddress());
    EXPECT_TRUE(fallback.startsWith(QStringLiteral("http"))) << fallback.toStdString();
    const struct {
        const char* setting;
        QString expected;
    } rows[] = {
        {"http://127.0.0.1:8080", QStringLiteral("http://127.0.0.1:8080")},
        {"https://updates.example.org/", QStringLiteral("https://updates.example.org")},
        {"  http://example.org  ", QStringLiteral("http://example.org")},
        {"ftp://example.org", fallback},
        {"file:///etc", fallback},
        {"http://example.org/other/path", fallback},
        {"http://example.org/?q=1", fallback},
        {"http://user:secret@example.org", fallback},
        {"example.org", fallback},
        {"", fallback},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.setting);
        SetServerSetting(QString::fromLatin1(row.setting));
        EXPECT_EQ(UpdateServerAddress(), row.expected);
    }
    SetServerSetting(QStringLiteral("http://example.org:81"));
    EXPECT_EQ(VersionFileUrl(), QStringLiteral("http://example.org:81/tsl_version.ini"));
    EXPECT_EQ(DownloadPageUrl(), QStringLiteral("http://example.org:81/download.html"));
    SetServerSetting(QString());
}

}  // namespace
