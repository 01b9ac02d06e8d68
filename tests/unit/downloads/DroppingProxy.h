/*
 * Pairs each incoming connection with one to the target port and copies bytes both ways until
 * either side closes or dropAll cuts the clients off. The upstream socket is a child of its
 * client, so it is destroyed with it.
 */
#pragma once

#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

namespace qf::test {

// Forwards loopback connections to a server and can drop every one of them at once, like a
// device that vanishes from the network mid-transfer.
class DroppingProxy : public QObject {
public:
    explicit DroppingProxy(quint16 target) : target_(target) {
        // No port is given, so the system picks a free one, which port() reports.
        server_.listen(QHostAddress::LocalHost);
        QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *client = server_.nextPendingConnection()) {
                auto *upstream = new QTcpSocket(client);
                upstream->connectToHost(QHostAddress::LocalHost, target_);
                QObject::connect(client, &QTcpSocket::readyRead, upstream,
                                 [client, upstream] { upstream->write(client->readAll()); });
                QObject::connect(upstream, &QTcpSocket::connected, client,
                                 [client, upstream] { upstream->write(client->readAll()); });
                QObject::connect(upstream, &QTcpSocket::readyRead, client,
                                 [client, upstream] { client->write(upstream->readAll()); });
                // disconnectFromHost sends what is already written before closing, so a normal end
                // of the answer is not cut short, unlike abort() in dropAll.
                QObject::connect(upstream, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
                QObject::connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
                clients_.append(client);
            }
        });
    }

    quint16 port() const { return server_.serverPort(); }

    void dropAll() {
        for (const QPointer<QTcpSocket> &client : std::as_const(clients_)) {
            if (client)
                client->abort();
        }
        clients_.clear();
    }

private:
    quint16 target_;
    QTcpServer server_;
    // Sockets delete themselves once disconnected, which leaves a null pointer here that dropAll
    // skips.
    QList<QPointer<QTcpSocket>> clients_;
};

} // namespace qf::test
