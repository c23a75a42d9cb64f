#pragma once

#include <QByteArray>
#include <QString>

namespace tessaly::test {

// Folder of the shared SWF movies; empty when it is not there (tests then skip).
QString CorpusDir();
// Folder of the hostile movies (TESSALY_HOSTILE, else "hostile" beside the corpus); empty when
// it is not there.
QString HostileDir();

// A fresh private folder for one test, removed by the caller's TempDir owner.
QString MakeTempDir(const char* tag);

QByteArray ReadFile(const QString& path);
bool WriteFile(const QString& path, const QByteArray& bytes);

}  // namespace tessaly::test
