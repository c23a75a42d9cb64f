/*
 * Serves a single canned HTTP/1.1 reply over loopback for the version check tests. Each accepted
 * socket builds up its request bytes in a dynamic property until the blank line that ends the
 * headers. The request path is then recorded once, and the socket is either answered at once or
 * held for a later Release. The mode, status and body set by the test are read when a reply is
 * written, not when the request arrives.
 */
#include "tests/update/HttpTestServer.h"

HttpTestServer::HttpTestServer()
{
    connect(&m_server, &QTcpServer::newConnection, this, &HttpTestServer::onConnection);
}

HttpTestServer::~HttpTestServer()
{
    // Held sockets are watched through QPointer, so sockets already deleted after a disconnect
    // show as null and are skipped.
    for (const QPointer<QTcpSocket>& socket : m_held) {
        if (socket)
            socket->abort();
    }
}

bool HttpTestServer::Listen()
{
    // Port 0 lets the system pick a free port. Address reads it back from the server afterwards.
    return m_server.listen(QHostAddress::LocalHost, 0);
}

QString HttpTestServer::Address() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort());
}

void HttpTestServer::onConnection()
{
    // Drains every pending connection in one signal. Each socket is parented to the server so it
    // is freed with it, and it is deleted once the client disconnects.
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadable(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // Bytes may already be buffered before readyRead was connected, so they are handled now
        // rather than waiting for more data.
        if (socket->bytesAvailable() > 0)
            onReadable(socket);
    }
}

void HttpTestServer::onReadable(QTcpSocket* socket)
{
    // Data can arrive over several readyRead signals. The bytes so far are kept on the socket and
    // only handled once the header block is complete.
    QByteArray request = socket->property("request").toByteArray() + socket->readAll();
    socket->setProperty("request", request);
    // "seen" makes each socket record one request and get at most one answer, even if more bytes
    // arrive later.
    if (!request.contains("\r\n\r\n") || socket->property("seen").toBool())
        return;
    socket->setProperty("seen", true);
    // The request line has the form "GET /path HTTP/1.1", so the second space-separated word is
    // the path. A malformed line records an empty string.
    const QList<QByteArray> words = request.left(request.indexOf("\r\n")).split(' ');
    m_requests << (words.size() > 1 ? QString::fromLatin1(words[1]) : QString());
    if (m_mode == Mode::Silent) {
        m_held << socket;
        return;
    }
    answer(socket);
}

void HttpTestServer::answer(QTcpSocket* socket)
{
    // Truncated announces 1000 bytes more than it sends. Closing then leaves the client short of
    // the promised length. Any status other than 200 is labelled Not Found.
    const qsizetype announced = m_mode == Mode::Truncated ? m_body.size() + 1000 : m_body.size();
    QByteArray head = "HTTP/1.1 " + QByteArray::number(m_nStatus) + (m_nStatus == 200 ? " OK" : " Not Found") +
                      "\r\nContent-Type: text/plain\r\nContent-Length: " + QByteArray::number(announced) +
                      "\r\nConnection: close\r\n\r\n";
    socket->write(head + m_body);
    socket->disconnectFromHost();
}

void HttpTestServer::Release()
{
    // The mode is switched to Answer while held sockets are answered, so they get the full body
    // even if Truncated was set meanwhile. Afterwards a Silent server answers new requests, and
    // any other mode is kept.
    const Mode held = m_mode;
    m_mode = Mode::Answer;
    for (const QPointer<QTcpSocket>& socket : m_held) {
        // Only sockets that still exist and are still connected are answered. Clients that already
        // gave up are skipped.
        if (socket && socket->state() == QAbstractSocket::ConnectedState)
            answer(socket);
    }
    m_held.clear();
    m_mode = held == Mode::Silent ? Mode::Answer : held;
}

QString RefusingAddress()
{
    // Binds a free loopback port only to learn its number, then closes it, so connecting to that
    // address is refused.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1").arg(port);
}
