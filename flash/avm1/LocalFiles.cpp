#include "flash/avm1/LocalFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

namespace flash::avm1 {

LocalFile ResolveLocalFile(const QString& movieFolder, const QString& url)
{
    LocalFile out;
    QString u = url.trimmed();
    if (movieFolder.isEmpty()) {
        out.error = QStringLiteral("the movie has no folder to load from");
        return out;
    }
    if (u.isEmpty()) {
        out.error = QStringLiteral("empty address");
        return out;
    }
    // A scheme other than file: names the network (http:, https:, ftp:, rtmp:, ...). One
    // letter before the colon is a drive letter, which is an absolute path.
    static const QRegularExpression scheme(QStringLiteral("^([A-Za-z][A-Za-z0-9+.-]+):"));
    if (const auto m = scheme.match(u); m.hasMatch()) {
        if (m.captured(1).compare(QLatin1String("file"), Qt::CaseInsensitive) != 0) {
            out.error = QStringLiteral("network addresses are not loaded: ") + url;
            return out;
        }
        u = QUrl(u).toLocalFile();
    } else {
        // Query and fragment are the server's business; a local file has neither.
        const qsizetype cut = u.indexOf(QRegularExpression(QStringLiteral("[?#]")));
        if (cut >= 0)
            u.truncate(cut);
        u = QUrl::fromPercentEncoding(u.toUtf8());
    }
    u.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (u.startsWith(QLatin1String("//"))) {
        out.error = QStringLiteral("network shares are not loaded: ") + url;
        return out;
    }
    const QString folder = QFileInfo(movieFolder).canonicalFilePath();
    if (folder.isEmpty()) {
        out.error = QStringLiteral("the movie's folder is gone");
        return out;
    }
    const QString joined = QDir::isAbsolutePath(u) ? u : folder + QLatin1Char('/') + u;
    const QString clean = QDir::cleanPath(joined);
    const auto inside = [&folder](const QString& p) { return p.startsWith(folder + QLatin1Char('/')); };
    if (!inside(clean)) {
        out.error = QStringLiteral("outside the movie's folder: ") + url;
        return out;
    }
    const QFileInfo info(clean);
    // Links may point anywhere: the real file must lie in the folder too.
    const QString real = info.canonicalFilePath();
    if (real.isEmpty() || !info.isFile()) {
        out.error = QStringLiteral("no such file: ") + url;
        return out;
    }
    if (!inside(real)) {
        out.error = QStringLiteral("outside the movie's folder: ") + url;
        return out;
    }
    out.path = real;
    return out;
}

bool ReadLocalFile(const QString& path, QByteArray& out, qint64 limit)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() > limit)
        return false;
    out = f.readAll();
    return out.size() == f.size();
}

}  // namespace flash::avm1
