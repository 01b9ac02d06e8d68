/*
 * Plays the remote end of an HTTPS exchange for a test. Construction already listens on a port the
 * system picks; the test then gives address() and certificate() to its client, sets the public
 * fields and looks into requests afterwards. The fields are read when a request is complete, so
 * they can change between requests. All work happens in signal handlers, so nothing is served
 * unless an event loop runs.
 */
#pragma once

#include <QFile>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QUrl>
#include <memory>

namespace qf::test {

inline QByteArray readTlsFile(const char *name) {
    QFile file(QStringLiteral(QF_TEST_TLS_DIR "/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", name);
    return file.readAll();
}

// One HTTPS service on loopback. Reads each request whole, records it, and answers with the
// configured status and body, or not at all.
class TestService : public QObject {
    Q_OBJECT
public:
    struct Request {
        QByteArray head;
        QByteArray body;
    };

    int status = 200;
    QByteArray contentType = "application/json";
    QByteArray body;
    bool answer = true;
    QList<Request> requests;

    TestService() {
        using namespace Qt::StringLiterals;
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(QSslCertificate(readTlsFile("test-server.crt")));
        tls.setPrivateKey(QSslKey(readTlsFile("test-server.key"), QSsl::Ec));
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);
        server_.setSslConfiguration(tls);
        // For a TLS server this signal comes after the handshake, when the socket is really in the
        // queue.
        connect(&server_, &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (auto *socket = qobject_cast<QSslSocket *>(server_.nextPendingConnection()))
                serve(socket);
        });
        if (!server_.listen(QHostAddress::LocalHost))
            qFatal("cannot listen");
    }

    QUrl address() const { return QUrl(QStringLiteral("https://127.0.0.1:%1").arg(server_.serverPort())); }

    static QList<QSslCertificate> certificate() { return {QSslCertificate(readTlsFile("test-server.crt"))}; }

private:
    void serve(QSslSocket *socket) {
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        // A request may arrive in pieces, so the buffer outlives each call. With the blank line at
        // 100 and a length of 20, nothing is recorded before 124 bytes are there.
        connect(socket, &QSslSocket::readyRead, socket, [this, socket, buffer] {
            buffer->append(socket->readAll());
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QByteArray head = buffer->left(end);
            qsizetype length = 0;
            // The name is 15 characters long with its colon; trimmed() also drops the carriage
            // return that split leaves. Without this header the body counts as empty.
            for (const QByteArray &line : head.split('\n'))
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
            if (buffer->size() < end + 4 + length)
                return;
            requests.append({head, buffer->mid(end + 4, length)});
            buffer->clear();
            if (!answer)
                return;
            QByteArray reply = "HTTP/1.1 " + QByteArray::number(status) + " Status\r\nContent-Type: " + contentType +
                               "\r\nContent-Length: " + QByteArray::number(body.size()) +
                               "\r\nConnection: close\r\n\r\n" + body;
            socket->write(reply);
            // Closes only after the pending reply is written.
            socket->disconnectFromHost();
        });
    }

    QSslServer server_;
};

} // namespace qf::test
