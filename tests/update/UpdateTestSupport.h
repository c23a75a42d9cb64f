#pragma once

#include "platform/PostedMessage.h"
#include "update/VersionCheckThread.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <QThread>

#include <functional>
#include <vector>

// Stands in for the main window: records the verdicts posted to it.
class VerdictReceiver : public QObject {
public:
    struct Verdict {
        unsigned message;
        std::uintptr_t wParam;
        std::intptr_t lParam;
    };
    std::vector<Verdict> verdicts;

protected:
    void customEvent(QEvent* event) override
    {
        if (const platform::MessageEvent* msg = platform::AsMessage(event))
            verdicts.push_back({msg->message, msg->wParam, msg->lParam});
    }

private:
    platform::MessageReceiver m_receiver{this};
};

// Runs this thread's events until `done` holds or `ms` pass; returns `done()`.
inline bool RunEventsUntil(const std::function<bool()>& done, int ms = 10000)
{
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return done();
}

// Runs this thread's events for `ms`.
inline void RunEventsFor(int ms)
{
    RunEventsUntil([] { return false; }, ms);
}

// The server address the program reads from its settings (kept in Qt's test locations).
inline void SetServerSetting(const QString& address)
{
    QSettings settings(QStringLiteral("Orbelin"), QStringLiteral("Tessaly"));
    if (address.isNull())
        settings.remove(QStringLiteral("Settings/UpdateServer"));
    else
        settings.setValue(QStringLiteral("Settings/UpdateServer"), address);
    settings.sync();
}

// Test locations for settings and the cache, and an empty cache folder.
inline void UseTestLocations()
{
    QStandardPaths::setTestModeEnabled(true);
    QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)).removeRecursively();
}

inline QByteArray VersionIni(const char* section, int major, int minor, int build)
{
    return QByteArray("[") + section + "]\r\nmajor_version=" + QByteArray::number(major) +
           "\r\nminor_version=" + QByteArray::number(minor) + "\r\nbuild=" + QByteArray::number(build) + "\r\n";
}
