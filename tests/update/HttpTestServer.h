#pragma once

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

// A small HTTP/1.1 server on loopback for the version check tests. It lives on the test's own
// thread, so the test must run that thread's events while it waits.
class HttpTestServer : public QObject {
    Q_OBJECT
public:
    enum class Mode {
        Answer,      // status line, Content-Length, the body, then close
        Silent,      // reads the request and never answers (until Release)
        Truncated,   // announces more than it sends, then closes
    };

    HttpTestServer();
    ~HttpTestServer() override;

    bool Listen();
    QString Address() const;  // "http://127.0.0.1:<port>"

    void SetAnswer(int status, const QByteArray& body)
    {
        m_mode = Mode::Answer;
        m_nStatus = status;
        m_body = body;
    }
    void SetMode(Mode mode) { m_mode = mode; }

    // Paths of the requests read so far.
    QStringList Requests() const { return m_requests; }
    // Answers the requests that silent mode held, with the current answer.
    void Release();

private:
    void onConnection();
    void onReadable(QTcpSocket* socket);
    void answer(QTcpSocket* socket);

    QTcpServer m_server;
    Mode m_mode = Mode::Answer;
    int m_nStatus = 200;
    QByteArray m_body;
    QStringList m_requests;
    QList<QPointer<QTcpSocket>> m_held;
};

// An address on loopback where nothing listens: connecting is refused.
QString RefusingAddress();
