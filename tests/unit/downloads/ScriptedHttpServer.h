#pragma once

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <functional>

namespace qf::test {

// A loopback HTTP server that answers each path with bytes a test wrote, for answers the real
// file server never gives (wrong types, broken ranges, bodies cut short, silence).
class ScriptedHttpServer : public QObject {
public:
    struct Answer {
        QByteArray bytes;       // sent as they are; empty: never answer
        bool closeAfter = true; // close the connection once sent
        // From this many bytes on, the rest goes one byte every trickleMs (-1: all at once).
        qsizetype trickleFrom = -1;
        int trickleMs = 0;
    };
    using Script = std::function<Answer(const QByteArray &path, const QByteArray &head)>;

    explicit ScriptedHttpServer(Script script) : script_(std::move(script)) {
        server_.listen(QHostAddress::LocalHost);
        QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = server_.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onData(socket); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    quint16 port() const { return server_.serverPort(); }

    static QByteArray reply(int status, const QByteArray &body, const QByteArray &extraHeaders = {}) {
        return "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Length: " + QByteArray::number(body.size()) +
               "\r\n" + extraHeaders + "Connection: close\r\n\r\n" + body;
    }

    QList<QByteArray> heads; // every request head received

private:
    void onData(QTcpSocket *socket) {
        QByteArray &buffer = buffers_[socket];
        buffer += socket->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QByteArray head = buffer.left(end);
        buffer.clear();
        heads.append(head);
        const QByteArray path = head.split(' ').value(1);
        const Answer answer = script_(path, head);
        if (answer.bytes.isEmpty())
            return;
        if (answer.trickleFrom >= 0) {
            socket->write(answer.bytes.left(answer.trickleFrom));
            auto *timer = new QTimer(socket);
            QObject::connect(timer, &QTimer::timeout, socket,
                             [socket, rest = answer.bytes.mid(answer.trickleFrom), sent = qsizetype(0)]() mutable {
                                 if (sent < rest.size())
                                     socket->write(rest.mid(sent++, 1));
                             });
            timer->start(answer.trickleMs);
            return;
        }
        socket->write(answer.bytes);
        if (answer.closeAfter)
            socket->disconnectFromHost();
    }

    Script script_;
    QTcpServer server_;
    QHash<QTcpSocket *, QByteArray> buffers_;
};

} // namespace qf::test
