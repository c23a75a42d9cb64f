/*
 * Checks that asking to show a file goes to a file manager service on the session bus when one is
 * registered, and opens the file's folder when none is. The test starts its own bus daemon, sets
 * the session bus address before the bus is first used, registers a fake service that records the
 * URIs it is handed, and catches folder openings with a handler for file URLs.
 */
#include "platform/FileManager.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// Stands in for the desktop's file manager on a private session bus.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QStringList shown;
public slots:
    void ShowItems(const QStringList& uris, const QString& startupId)
    {
        Q_UNUSED(startupId);
        shown += uris;
    }
};

// Catches what would be handed to the desktop's opener.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened << url; }
};

TEST(FileManager, ShowsTheFileThroughTheBusAndFallsBackToItsFolder)
{
    const QString daemon = QStandardPaths::findExecutable("dbus-daemon");
    if (daemon.isEmpty())
        GTEST_SKIP() << "dbus-daemon is not installed";

    QProcess bus;
    // With --print-address=1 the daemon writes its address to standard output, read as the first
    // line below.
    bus.start(daemon, {"--session", "--nofork", "--nopidfile", "--print-address=1"});
    ASSERT_TRUE(bus.waitForStarted(5000));
    ASSERT_TRUE(bus.waitForReadyRead(5000));
    const QByteArray address = bus.readLine().trimmed();
    ASSERT_FALSE(address.isEmpty());
    // Read when the session bus is first used, which nothing in this program did before.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);

    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("file", &catcher, "open");

    {
        // A separately named connection, not the program's session bus connection, owns the fake
        // service.
        QDBusConnection service = QDBusConnection::connectToBus(QString::fromUtf8(address), "fake-file-manager");
        ASSERT_TRUE(service.isConnected());
        FakeFileManager fake;
        ASSERT_TRUE(service.registerObject("/org/freedesktop/FileManager1", &fake, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(service.registerService("org.freedesktop.FileManager1"));

        platform::ShowFileInFileManager("/data/videos/clip 1.avi");
        EXPECT_TRUE(QTest::qWaitFor([&] { return !fake.shown.isEmpty(); }, 5000));
        // The space in the path arrives percent-encoded in the URI.
        EXPECT_EQ(fake.shown, QStringList{"file:///data/videos/clip%201.avi"});
        // The short wait gives any folder opening time to show up, so an empty catcher means none
        // was made.
        QTest::qWait(100);
        EXPECT_TRUE(catcher.opened.isEmpty());

        service.unregisterService("org.freedesktop.FileManager1");
        service.unregisterObject("/org/freedesktop/FileManager1");
        // Dropping the name, the object and the connection leaves the service without an owner for
        // the second half.
        QDBusConnection::disconnectFromBus("fake-file-manager");
    }

    // No file manager answers: its folder is opened instead.
    platform::ShowFileInFileManager("/data/videos/clip 1.avi");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !catcher.opened.isEmpty(); }, 10000));
    EXPECT_EQ(catcher.opened, QList<QUrl>{QUrl::fromLocalFile("/data/videos")});

    QDesktopServices::unsetUrlHandler("file");
    bus.kill();
    bus.waitForFinished(5000);
}

}  // namespace

#include "test_file_manager.moc"
