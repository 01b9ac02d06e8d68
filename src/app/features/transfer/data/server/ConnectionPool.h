#pragma once

#include "features/transfer/data/server/ConnectionLimits.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

class QTcpSocket;

namespace qf::http {

class HttpConnection;

// Counts the open connections of the server, in all and per client address, from the accepted
// socket until it is gone (a socket handed over to the control channel still counts). When a
// new connection finds no place, the longest idle connection makes room: of its own address when
// that address is at its cap, of any address at the global cap. Busy connections are never
// closed for a newcomer; the newcomer is refused instead.
class ConnectionPool : public QObject {
    Q_OBJECT
public:
    explicit ConnectionPool(const ConnectionLimits &limits, QObject *parent = nullptr);

    // Whether a connection from `address` may be opened now, closing an idle one if needed.
    bool makeRoom(const QString &address);
    // Counts the connection until it closes or its socket, handed over, is destroyed.
    void add(HttpConnection *connection, const QString &address);

    int openConnections() const { return total_; }
    int openConnections(const QString &address) const { return perAddress_.value(address); }

Q_SIGNALS:
    // A place became free.
    void released();

private:
    HttpConnection *longestIdle(const QString *address) const;
    void remove(HttpConnection *connection);
    void handedOver(HttpConnection *connection, QTcpSocket *socket);
    void release(const QString &address);

    ConnectionLimits limits_;
    QList<HttpConnection *> connections_; // those still speaking HTTP
    QHash<HttpConnection *, QString> addresses_;
    QHash<QString, int> perAddress_;
    int total_ = 0;
};

} // namespace qf::http
