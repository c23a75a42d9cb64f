#pragma once

#include <QByteArray>
#include <QString>

namespace flash::avm1 {

// What a movie may load: only files in the folder of the movie that asks (or below it). Network
// addresses, absolute paths elsewhere and `..` escapes are refused; nothing is ever fetched.
struct LocalFile {
    QString path;   // the file, canonical, when allowed
    QString error;  // why not, when refused
    bool ok() const { return error.isEmpty(); }
};
LocalFile ResolveLocalFile(const QString& movieFolder, const QString& url);

// Reads an allowed file, at most `limit` bytes; false when it cannot be read whole.
bool ReadLocalFile(const QString& path, QByteArray& out, qint64 limit);

}  // namespace flash::avm1
