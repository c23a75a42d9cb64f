/*
 * Runs real child processes through CConsoleRunner and checks what reaches its handlers.
 * RecordingRunner keeps every output chunk and error text under a mutex, because the handlers run
 * on the runner's redirect thread while the test thread reads. It can also stall or close the
 * runner from inside its first output call. Each test calls Open with an argument list, waits
 * until Wait returns kWaitObject0, then checks chunks, errors and ChildExitCode. After the child's
 * output comes one kEnded chunk.
 */
#include "convert/ConsoleRunner.h"

#include "tests/support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Records what the runner hands out, chunk by chunk.
class RecordingRunner : public CConsoleRunner {
public:
    // The runner is closed here, before the derived members are destroyed, so the redirect thread
    // stops before the handlers could touch them.
    ~RecordingRunner() override { Close(); }

    std::vector<std::string> Chunks() const
    {
        // Returns a copy taken under the lock, so the caller reads it while the redirect thread
        // goes on writing.
        std::lock_guard lock(m_mutex);
        return m_chunks;
    }
    std::string Output() const
    {
        std::string all;
        for (const auto& c : Chunks())
            all += c;
        return all;
    }
    std::vector<std::string> Errors() const
    {
        std::lock_guard lock(m_mutex);
        return m_errors;
    }
    // Stays true until some chunk arrives unterminated or longer than kMaxChunk.
    bool AllTerminated() const { return m_allTerminated; }

    bool closeOnFirstChunk = false;
    int stallFirstChunkMs = 0;
    std::atomic<bool> stalling{false};

protected:
    void OnChildStdOutWrite(const char* text, std::size_t length) override
    {
        // Reads one byte past the chunk, so it checks that the runner places a NUL after each
        // chunk and keeps chunks within kMaxChunk.
        if (text[length] != '\0' || length > kMaxChunk)
            m_allTerminated = false;
        {
            std::lock_guard lock(m_mutex);
            m_chunks.emplace_back(text, length);
        }
        // The delay is zeroed before sleeping so only the first chunk stalls. `stalling` tells the
        // test thread the handler is now blocked.
        if (stallFirstChunkMs > 0) {
            const int ms = stallFirstChunkMs;
            stallFirstChunkMs = 0;
            stalling = true;
            QThread::msleep(ms);
        }
        // Closes the runner from inside the handler, that is, on the redirect thread itself.
        if (closeOnFirstChunk) {
            closeOnFirstChunk = false;
            Close();
        }
    }
    void OnChildStdErrWrite(const char* text) override
    {
        std::lock_guard lock(m_mutex);
        m_errors.emplace_back(text);
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_chunks;
    std::vector<std::string> m_errors;
    std::atomic<bool> m_allTerminated{true};
};

// The text the runner delivers as its last chunk, after the child ends.
const std::string kEnded = "\r\n<TEST INFO>: Child process ended\r\n";

QStringList Shell(const QString& script)
{
    return {QStringLiteral("/bin/sh"), QStringLiteral("-c"), script};
}

TEST(ConsoleRunner, DeliversWaitingOutputInChunksOf255ThenTheChildEndedText)
{
    RecordingRunner runner;
    // One write of 1000 bytes (atomic on a pipe), after the thread's first look at the pipe.
    ASSERT_TRUE(runner.Open(Shell("sleep 0.2; head -c 1000 /dev/zero | tr '\\0' a; sleep 0.3")));
    ASSERT_EQ(runner.Wait(10000), CConsoleRunner::kWaitObject0);

    const auto chunks = runner.Chunks();
    // 1000 = 255 + 255 + 255 + 235, so four data chunks plus the ended chunk make five.
    ASSERT_EQ(chunks.size(), 5u);
    EXPECT_EQ(chunks[0], std::string(255, 'a'));
    EXPECT_EQ(chunks[1], std::string(255, 'a'));
    EXPECT_EQ(chunks[2], std::string(255, 'a'));
    EXPECT_EQ(chunks[3], std::string(235, 'a'));
    EXPECT_EQ(chunks[4], kEnded);
    EXPECT_TRUE(runner.AllTerminated());
    EXPECT_TRUE(runner.Errors().empty());
    EXPECT_EQ(runner.ChildExitCode(), 0);
}

TEST(ConsoleRunner, SilentChildGivesExactlyOneEndedChunkAndTheRunnerClosesItself)
{
    RecordingRunner runner;
    ASSERT_TRUE(runner.Open({QStringLiteral("true")}));  // found through PATH
    ASSERT_EQ(runner.Wait(10000), CConsoleRunner::kWaitObject0);
    EXPECT_EQ(runner.Chunks(), std::vector<std::string>{kEnded});
    EXPECT_EQ(runner.ChildExitCode(), 0);

    // The runner is reused for the next child, whose exit status is kept.
    ASSERT_TRUE(runner.Open(Shell("exit 3")));
    ASSERT_EQ(runner.Wait(10000), CConsoleRunner::kWaitObject0);
    EXPECT_EQ(runner.ChildExitCode(), 3);
}

TEST(ConsoleRunner, MissingProgramFailsWithFileNotFoundCode)
{
    for (const QString& program : {QStringLiteral("/nonexistent/tessaly-no-such-program"),
                                   QStringLiteral("tessaly-no-such-program")}) {
        RecordingRunner runner;
        // errno is reset so the check sees the value Open leaves. 2 is ENOENT, both for an
        // absolute path and for a lookup through PATH.
        errno = 0;
        EXPECT_FALSE(runner.Open({program, QStringLiteral("-y")}));
        EXPECT_EQ(errno, 2) << program.toStdString();
        // The error text carries the same code.
        EXPECT_EQ(runner.Errors(), std::vector<std::string>{"Redirect console error: 2\r\n"});
        EXPECT_TRUE(runner.Chunks().empty());
        // Wait(0) returns kWaitObject0 at once because no redirect thread was started.
        EXPECT_EQ(runner.Wait(0), CConsoleRunner::kWaitObject0);  // no thread runs
    }
}

TEST(ConsoleRunner, StandardErrorArrivesInTheSameStreamInOrder)
{
    RecordingRunner runner;
    // Standard error goes into the same pipe, so lines keep the order they were written in.
    ASSERT_TRUE(runner.Open(Shell("echo one; echo two >&2; echo three; echo four >&2")));
    ASSERT_EQ(runner.Wait(10000), CConsoleRunner::kWaitObject0);
    EXPECT_EQ(runner.Output(), "one\ntwo\nthree\nfour\n" + kEnded);
}

TEST(ConsoleRunner, CloseWhileTheChildRunsTerminatesIt)
{
    RecordingRunner runner;
    const QString dir = tessaly::test::MakeTempDir("runner-close");
    const QString marker = dir + QStringLiteral("/late");
    // The child would leave a marker if it outlived the runner.
    ASSERT_TRUE(runner.Open(Shell(QStringLiteral("echo started; sleep 2; touch '%1'").arg(marker))));
    QElapsedTimer t;
    t.start();
    // Polls until the child has printed, so Close meets a running child.
    while (runner.Output().find("started") == std::string::npos && t.elapsed() < 5000)
        QThread::msleep(10);
    ASSERT_NE(runner.Output().find("started"), std::string::npos);

    t.restart();
    runner.Close();
    EXPECT_LT(t.elapsed(), 1000);  // the redirect thread ends within a poll time-out or so
    EXPECT_EQ(runner.Wait(0), CConsoleRunner::kWaitObject0);
    // -1 marks a child that was killed rather than one that exited.
    EXPECT_EQ(runner.ChildExitCode(), -1);
    // Waits past the child's two-second sleep to show it never reached the touch.
    QThread::msleep(2500);
    EXPECT_FALSE(QFile::exists(marker));
    EXPECT_TRUE(runner.Errors().empty());
    QDir(dir).removeRecursively();
}

TEST(ConsoleRunner, CloseFromTheRedirectThreadItself)
{
    RecordingRunner runner;
    runner.closeOnFirstChunk = true;
    // `yes` writes without end, so only the Close in the handler can stop it.
    ASSERT_TRUE(runner.Open({QStringLiteral("yes")}));
    ASSERT_EQ(runner.Wait(10000), CConsoleRunner::kWaitObject0);
    EXPECT_EQ(runner.ChildExitCode(), -1);  // killed, not ended
    EXPECT_TRUE(runner.Errors().empty());
}

TEST(ConsoleRunner, CloseReportsARedirectThreadThatDoesNotEndInFiveSeconds)
{
    RecordingRunner runner;
    runner.stallFirstChunkMs = 6000;  // a handler that hangs in the redirect thread
    ASSERT_TRUE(runner.Open(Shell("echo hello; sleep 30")));
    QElapsedTimer t;
    t.start();
    // Waits until the handler is blocked before calling Close.
    while (!runner.stalling && t.elapsed() < 5000)
        QThread::msleep(10);
    ASSERT_TRUE(runner.stalling);
    t.start();
    runner.Close();
    // Close waits about five seconds for the thread before giving up and reporting it.
    EXPECT_GE(t.elapsed(), 4900);
    EXPECT_EQ(runner.Errors(), std::vector<std::string>{"The redir thread is dead\r\n"});
    // The thread was still waited for: it never touches a runner that has gone.
    EXPECT_EQ(runner.Wait(0), CConsoleRunner::kWaitObject0);
    EXPECT_EQ(runner.ChildExitCode(), -1);
}

TEST(ConsoleRunner, OneMegabyteWrittenInBurstsArrivesWholeAndInOrder)
{
    const QString dir = tessaly::test::MakeTempDir("runner-burst");
    QByteArray pattern;
    // Numbered lines of 8 bytes (7 digits plus a newline), cut to exactly 1 MiB, so any lost or
    // reordered byte changes the content.
    for (int i = 0; pattern.size() < 1024 * 1024; ++i)
        pattern += QByteArray::number(i).rightJustified(7, '0') + '\n';
    pattern.truncate(1024 * 1024);
    const QString file = dir + QStringLiteral("/pattern");
    ASSERT_TRUE(tessaly::test::WriteFile(file, pattern));

    RecordingRunner runner;
    // 64 bursts of 16 KB with pauses, more than a pipe buffer holds in all.
    ASSERT_TRUE(runner.Open(Shell(QStringLiteral(
        "i=0; while [ $i -lt 64 ]; do dd if='%1' bs=16384 skip=$i count=1 status=none; "
        "i=$((i+1)); case $i in *0) sleep 0.05;; esac; done").arg(file))));
    ASSERT_EQ(runner.Wait(60000), CConsoleRunner::kWaitObject0);

    const std::string out = runner.Output();
    ASSERT_EQ(out.size(), pattern.size() + kEnded.size());
    EXPECT_TRUE(out.compare(0, pattern.size(), pattern.constData(), pattern.size()) == 0);
    EXPECT_EQ(out.substr(pattern.size()), kEnded);
    // Every chunk of the megabyte was terminated and within the size limit.
    EXPECT_TRUE(runner.AllTerminated());
    QDir(dir).removeRecursively();
}

}  // namespace

namespace {

TEST(ConsoleRunner, ChildDoesNotInheritTheRunnersEndsOfItsPipes)
{
    RecordingRunner runner;
    // Lists the shell's own open descriptors and where they lead.
    ASSERT_TRUE(runner.Open(Shell("cd /proc/$$/fd && for f in *; do echo \"$f $(readlink $f)\"; done")));
    ASSERT_EQ(runner.Wait(10000), CConsoleRunner::kWaitObject0);
    const QString out = QString::fromStdString(runner.Output()).remove(QString::fromStdString(kEnded));
    QMap<int, QString> targets;
    for (const QString& line : out.split('\n', Qt::SkipEmptyParts))
        targets[line.section(' ', 0, 0).toInt()] = line.section(' ', 1);
    ASSERT_TRUE(targets.value(0).startsWith("pipe:")) << out.toStdString();
    ASSERT_TRUE(targets.value(1).startsWith("pipe:"));
    EXPECT_EQ(targets.value(2), targets.value(1));  // output and error share one pipe
    // A pipe's two ends have the same name: no other descriptor may lead to those pipes.
    for (auto it = targets.begin(); it != targets.end(); ++it) {
        // Only descriptors above 0, 1 and 2 are checked.
        if (it.key() > 2) {
            EXPECT_NE(it.value(), targets.value(0)) << it.key();
            EXPECT_NE(it.value(), targets.value(1)) << it.key();
        }
    }
}

}  // namespace
