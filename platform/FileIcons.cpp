/*
 * Builds and caches icons: Get makes one icon per Kind on first request from Qt's file icon
 * provider, using a freedesktop theme icon instead where one is named and found. ForFile caches
 * one icon per lower-cased extension, found through the MIME database and falling back to the File
 * kind. WithSharedOverlay paints an emblem onto 16- and 32-pixel copies of an icon. The caches are
 * function-local statics with no lock.
 */
#include "platform/FileIcons.h"

#include <QApplication>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHash>
#include <QMimeDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>

namespace platform {
namespace {

// One provider, created on first use and shared by every make call.
QFileIconProvider& provider()
{
    static QFileIconProvider p;
    return p;
}

// A theme without the named icon yields a null icon, and then the provider's generic icon is
// returned.
QIcon themed(const char* name, const QIcon& fallback)
{
    const QIcon icon = QIcon::fromTheme(QString::fromLatin1(name));
    return icon.isNull() ? fallback : icon;
}

QIcon make(FileIcons::Kind kind)
{
    QFileIconProvider& p = provider();
    QStyle* style = QApplication::style();
    switch (kind) {
    case FileIcons::Folder: return p.icon(QFileIconProvider::Folder);
    case FileIcons::OpenFolder: return themed("folder-open", p.icon(QFileIconProvider::Folder));
    case FileIcons::Drive: return p.icon(QFileIconProvider::Drive);
    case FileIcons::RemovableDrive: return themed("drive-removable-media", p.icon(QFileIconProvider::Drive));
    case FileIcons::RemoteDrive: return themed("folder-remote", p.icon(QFileIconProvider::Network));
    case FileIcons::OpticalDrive: return themed("drive-optical", style->standardIcon(QStyle::SP_DriveCDIcon));
    case FileIcons::Computer: return p.icon(QFileIconProvider::Computer);
    case FileIcons::Desktop: return p.icon(QFileIconProvider::Desktop);
    case FileIcons::Documents: return themed("folder-documents", p.icon(QFileIconProvider::Folder));
    case FileIcons::Network: return p.icon(QFileIconProvider::Network);
    case FileIcons::Server: return themed("network-server", style->standardIcon(QStyle::SP_DriveNetIcon));
    case FileIcons::Share: return themed("folder-remote", p.icon(QFileIconProvider::Folder));
    case FileIcons::File: return p.icon(QFileIconProvider::File);
    }
    // Reached only for a value outside the enum; the null icon returned is cached by Get like any
    // other.
    return {};
}

}  // namespace

QIcon FileIcons::Get(Kind kind)
{
    // Keyed by the enum's int value; a kind is made on its first request, and later calls return
    // the stored QIcon.
    static QHash<int, QIcon> cache;
    auto it = cache.find(kind);
    if (it == cache.end())
        it = cache.insert(kind, make(kind));
    return *it;
}

QIcon FileIcons::ForFile(const QString& name)
{
    static QHash<QString, QIcon> cache;
    const qsizetype dot = name.lastIndexOf(u'.');
    // A leading dot (".bashrc") or no dot at all gives an empty suffix, so all such names share
    // one cache entry; "Report.TAR.gz" gives "gz".
    const QString suffix = dot > 0 ? name.mid(dot + 1).toLower() : QString();
    auto it = cache.find(suffix);
    if (it != cache.end())
        return *it;
    QIcon icon;
    if (!suffix.isEmpty()) {
        static QMimeDatabase db;
        // The made-up "x." name lets the database match on the extension alone, without touching
        // the real file.
        const QMimeType mime = db.mimeTypeForFile(QStringLiteral("x.") + suffix, QMimeDatabase::MatchExtension);
        icon = QIcon::fromTheme(mime.iconName());
        // Falls back to the generic icon name when the theme lacks the specific one.
        if (icon.isNull())
            icon = QIcon::fromTheme(mime.genericIconName());
    }
    if (icon.isNull())
        icon = Get(File);
    // The File fallback is cached too, so an unknown extension reaches the database only once.
    cache.insert(suffix, icon);
    return icon;
}

QIcon FileIcons::WithSharedOverlay(const QIcon& icon)
{
    QIcon out;
    // Only these two sizes are painted; a size whose pixmap is null is skipped, so the result can
    // be a null icon.
    for (int size : {16, 32}) {
        QPixmap pm = icon.pixmap(size, size);
        if (pm.isNull())
            continue;
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        // The emblem circle is half the icon's size; at 16 px, s is 8 and the circle spans x 0.5
        // to 8.5 and y 7.5 to 15.5.
        const qreal s = size / 2.0;
        QPainterPath hand;
        hand.addEllipse(QRectF(0.5, size - s - 0.5, s, s));
        p.fillPath(hand, QColor(0x2a, 0x6f, 0xd6));
        // The pen width grows with the size: 1.5 at 16 px, 2.5 at 32 px.
        p.setPen(QPen(Qt::white, size / 16.0 + 0.5));
        p.drawLine(QPointF(s * 0.3, size - s * 0.35), QPointF(s * 0.75, size - s * 0.75));
        out.addPixmap(pm);
    }
    return out;
}

}  // namespace platform
