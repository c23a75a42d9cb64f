/*
 * Routes the open-folder and show-file requests either to replaceable hooks or to the desktop.
 * Showing a file calls ShowItems on the FileManager1 service over the D-Bus session bus. When
 * there is no bus, or when the call fails or times out, the file's folder is opened instead.
 */
#include "platform/FileManager.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace platform {
namespace {

// Both hooks live in one static; an empty std::function member means the desktop path is taken.
FileManagerHooks& hooks()
{
    static FileManagerHooks h;
    return h;
}

void openFolderOnDesktop(const QString& folder)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

}  // namespace

void SetFileManagerHooks(FileManagerHooks h)
{
    // Replaces both handlers at once, so setting one clears the other unless it is passed again.
    hooks() = std::move(h);
}

void OpenFolder(const QString& folder)
{
    if (hooks().openFolder) {
        hooks().openFolder(folder);
        return;
    }
    openFolderOnDesktop(folder);
}

void ShowFileInFileManager(const QString& file)
{
    if (hooks().showFile) {
        hooks().showFile(file);
        return;
    }
    // Computed before the call so the fallback lambda can capture it by value.
    const QString folder = QFileInfo(file).absolutePath();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openFolderOnDesktop(folder);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes a list of URIs and a startup id; the id is left empty.
    call << QStringList{QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded)} << QString();
    // Asynchronous, so a slow or missing file manager never blocks the window.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000), QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [folder](QDBusPendingCallWatcher* w) {
        // Any error, a timeout included, falls back to opening the folder.
        if (w->isError())
            openFolderOnDesktop(folder);
        w->deleteLater();
    });
}

}  // namespace platform
