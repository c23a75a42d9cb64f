/*
 * Downloads one URL into a file on the calling thread. CopyUrlToFile runs a private QEventLoop
 * until the reply finishes, the timer fires, the size limit or a write error stops it, or Abort is
 * called from another thread. m_lock guards the abort flag and the loop pointer that Abort posts a
 * quit to. The file goes through QSaveFile and is committed only on success, so a failed download
 * leaves the target as it was.
 */
#include "platform/HttpDownload.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QTimer>

#include <memory>

namespace platform {
namespace {

// Bytes taken from the reply per read in drain.
constexpr qint64 kChunk = 8192;

// The server answered with a status and a whole body, even if the status is an error (a
// missing page); everything else (no connection, a cut transfer, a bad protocol) is no answer.
bool serverAnswered(const QNetworkReply& reply)
{
    const QNetworkReply::NetworkError error = reply.error();
    if (error == QNetworkReply::NoError)
        return true;
    // No HTTP status means the transfer failed before any response arrived.
    if (!reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        return false;
    // These two ranges of Qt's error codes are the ones it sets for HTTP error statuses, so the
    // answer itself arrived.
    const bool contentError = error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError;
    const bool serverError = error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError;
    return contentError || serverError;
}

}  // namespace

void HttpSession::Abort()
{
    // The flag stays set, so a later download refuses at once; a running one is woken by a quit
    // queued to the loop's own thread.
    std::lock_guard lock(m_lock);
    m_bAborted = true;
    if (m_pLoop != nullptr)
        QMetaObject::invokeMethod(m_pLoop, &QEventLoop::quit, Qt::QueuedConnection);
}

bool HttpSession::CopyUrlToFile(const QUrl& url, const QString& localPath, qint64 maxBytes, int timeoutMs,
                                QString* errorText)
{
    auto fail = [errorText](const QString& why) {
        if (errorText != nullptr)
            *errorText = why;
        return false;
    };

    // The loop comes first: it gives a plain worker thread the event dispatcher that the
    // network objects below need.
    QEventLoop loop;
    {
        std::lock_guard lock(m_lock);
        if (m_bAborted)
            return fail(QStringLiteral("aborted"));
        // The pointer is published under the lock and LoopGuard clears it on every return, so
        // Abort never posts to a destroyed loop.
        m_pLoop = &loop;
    }
    struct LoopGuard {
        HttpSession* session;
        ~LoopGuard()
        {
            std::lock_guard lock(session->m_lock);
            session->m_pLoop = nullptr;
        }
    } loopGuard{this};

    QSaveFile file(localPath);
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());

    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    std::unique_ptr<QNetworkReply> reply(manager.get(request));
    // Bounds what an oversized answer can pile up in memory before it is refused.
    reply->setReadBufferSize(maxBytes + 1);

    qint64 received = 0;
    QString problem;
    auto drain = [&] {
        while (problem.isEmpty() && reply->bytesAvailable() > 0) {
            const QByteArray chunk = reply->read(kChunk);
            received += chunk.size();
            // With maxBytes 10000, chunks of 8192 and 1808 reach exactly 10000 and are kept; one
            // more byte fails.
            if (received > maxBytes)
                problem = QStringLiteral("the answer is larger than %1 bytes").arg(maxBytes);
            else if (file.write(chunk) != chunk.size())
                problem = file.errorString();
        }
        if (!problem.isEmpty())
            loop.quit();
    };
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, drain);
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);

    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);  // a coarse timer may end the wait early
    bool timedOut = false;
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    timer.start(timeoutMs);

    // A reply already finished skips the wait.
    if (!reply->isFinished())
        loop.exec();
    timer.stop();
    // Reads what arrived along with finished, since the loop may quit before readyRead was
    // handled.
    if (problem.isEmpty() && reply->isFinished())
        drain();

    bool aborted = false;
    {
        std::lock_guard lock(m_lock);
        aborted = m_bAborted;
    }
    QString why;
    // Priority: abort, then the size or write problem, then the timeout, then a transport failure;
    // an HTTP error status with its body counts as success.
    if (aborted)
        why = QStringLiteral("aborted");
    else if (!problem.isEmpty())
        why = problem;
    else if (timedOut || !reply->isFinished())
        why = QStringLiteral("no answer within %1 ms").arg(timeoutMs);
    else if (!serverAnswered(*reply))
        why = reply->errorString();

    if (!reply->isFinished()) {
        // Disconnected first, so the finished signal that abort emits no longer reaches the loop.
        QObject::disconnect(reply.get(), nullptr, &loop, nullptr);
        reply->abort();
    }
    if (!why.isEmpty()) {
        // Drops the temporary file and leaves the target untouched.
        file.cancelWriting();
        return fail(why);
    }
    if (!file.commit())
        return fail(file.errorString());
    return true;
}

}  // namespace platform
