#pragma once

#include <QString>
#include <QUrl>

#include <mutex>

class QEventLoop;

namespace platform {

// One HTTP(S) connection object for one download at a time, used from a worker thread: the
// copy blocks that thread (running a local event loop) while any other thread may abort it.
class HttpSession {
public:
    static constexpr int kDefaultTimeoutMs = 30000;

    HttpSession() = default;
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;

    // Copies what the server sends for `url` into `localPath`: the body of any answer the
    // server gives (an error page included), always fetched from the server, no proxy. The file
    // is written beside its final name and renamed when complete, so a failed copy leaves the
    // file that was there before (or none). Fails on no answer (name, connection, TLS), a broken
    // transfer, a body above `maxBytes`, no end within `timeoutMs` in all, a file that cannot be
    // written, or an abort. `errorText` receives the reason of a failure.
    bool CopyUrlToFile(const QUrl& url, const QString& localPath, qint64 maxBytes, int timeoutMs = kDefaultTimeoutMs,
                       QString* errorText = nullptr);

    // From any thread: ends the copy under way, and any later one, as a failure.
    void Abort();

private:
    std::mutex m_lock;
    QEventLoop* m_pLoop = nullptr;  // the running copy's loop, under m_lock
    bool m_bAborted = false;        // under m_lock
};

}  // namespace platform
