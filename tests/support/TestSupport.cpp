/*
 * Helpers shared by the test programs: environment checks that decide whether tests run or skip,
 * private temporary folders, and whole-file reads and writes.
 */
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace tessaly::test {

bool UnderCi()
{
    // Only the exact value "true" counts; any other value, or no CI variable, means a local run.
    return qEnvironmentVariable("CI") == QLatin1String("true");
}

QString CorpusDir()
{
    QString dir = qEnvironmentVariable("TESSALY_CORPUS");
    if (dir.isEmpty())
        dir = QStringLiteral(TESSALY_DEFAULT_CORPUS);
    // The folder counts only if it holds manifest.tsv; the result is made absolute, or is empty so
    // callers skip.
    return QDir(dir).exists(QStringLiteral("manifest.tsv")) ? QDir(dir).absolutePath() : QString();
}

QString HostileDir()
{
    QString dir = qEnvironmentVariable("TESSALY_HOSTILE");
    if (dir.isEmpty()) {
        const QString corpus = CorpusDir();
        if (corpus.isEmpty())
            return {};
        dir = corpus + QStringLiteral("/../hostile");
    }
    // A folder is accepted only if it holds this one known movie.
    return QDir(dir).exists(QStringLiteral("video_odd_size.swf")) ? QDir(dir).absolutePath() : QString();
}

QString MakeTempDir(const char* tag)
{
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/tessaly-test-%1-XXXXXX").arg(QLatin1String(tag)));
    // Keeps the folder after the QTemporaryDir object is gone; the caller removes it. path() is
    // empty if the folder could not be made.
    dir.setAutoRemove(false);
    return dir.path();
}

QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(bytes) == bytes.size();
}

}  // namespace tessaly::test
