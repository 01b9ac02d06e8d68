#pragma once

#include "features/transfer/data/server/ConnectionLimits.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

class QTcpSocket;

namespace qf::http {

class HttpConnection;

// Admits accepted sockets as connections within the limits, in all and per client address,
// and counts each until it is gone (a socket handed over to the control channel still counts).
// When a newcomer finds no place, an idle connection makes room: the longest idle of its own
// address when that address is at its cap, of any address at the global cap. A connection that
// is busy, or that is new and has not spoken yet, is never closed for a newcomer: the newcomer
// waits for a place instead (as a burst of honest connections does), for a bounded time.
// A connection that has given its last answer and shut its sending side gives its place back
// at once: until the client closes it (or the linger time ends) it is only drained, within a
// small cap of its own, so a client that closes late neither blocks newcomers nor piles up
// descriptors.
class ConnectionPool : public QObject {
    Q_OBJECT
public:
    using Factory = std::function<HttpConnection *(QTcpSocket *socket)>;

    ConnectionPool(const ConnectionLimits &limits, Factory factory, QObject *parent = nullptr);

    // Takes an accepted socket: admits it now, lets it wait for a place, or refuses it.
    void offer(QTcpSocket *socket);

    int openConnections() const { return total_; }

Q_SIGNALS:
    // A place became free.
    void released();

private:
    struct Waiting {
        QTcpSocket *socket;
        QString address;
        QElapsedTimer since;
    };

    bool makeRoom(const QString &address);
    bool hasRoom(const QString &address) const;
    HttpConnection *longestIdle(const QString *address) const;
    void admit(QTcpSocket *socket, const QString &address);
    void admitWaiting();
    void dropExpiredWaiting();
    void remove(HttpConnection *connection);
    void handedOver(HttpConnection *connection, QTcpSocket *socket);
    void drain(HttpConnection *connection);
    void release(const QString &address);

    ConnectionLimits limits_;
    Factory factory_;
    QList<HttpConnection *> connections_; // those still speaking HTTP
    QList<HttpConnection *> draining_;    // answered and shut, oldest first; hold no place
    QHash<HttpConnection *, QString> addresses_;
    QHash<QString, int> perAddress_;
    int total_ = 0;
    QList<Waiting> waiting_; // oldest first
    QTimer waitingExpiry_;
};

} // namespace qf::http
