#pragma once

#include <QByteArray>
#include <QString>

namespace tessaly::test {

// True when the tests run under CI, where a needed component that is missing fails the run.
bool UnderCi();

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

// A test that cannot reach a component it needs: skips with the reason, but fails under CI so
// that a green run never hides a skipped test.
#define TESSALY_SKIP_OR_FAIL(reason) \
    do { \
        if (::tessaly::test::UnderCi()) \
            GTEST_FAIL() << reason; \
        else \
            GTEST_SKIP() << reason; \
    } while (0)
