#include "features/transfer/data/server/ConnectionPool.h"

#include "features/transfer/data/server/HttpConnection.h"
#include "main/Logger.h"

#include <QTcpSocket>
#include <memory>
#include <utility>

namespace qf::http {

ConnectionPool::ConnectionPool(const ConnectionLimits &limits, QObject *parent) : QObject(parent), limits_(limits) {}

bool ConnectionPool::makeRoom(const QString &address) {
    if (perAddress_.value(address) >= limits_.maxConnectionsPerAddress) {
        HttpConnection *idle = longestIdle(&address);
        if (!idle)
            return false;
        logger(lcServer()).debug(QStringLiteral("Closing an idle connection of %1 to make room").arg(address));
        idle->close(); // releases its place at once
    }
    if (total_ >= limits_.maxConnections) {
        HttpConnection *idle = longestIdle(nullptr);
        if (!idle)
            return false;
        logger(lcServer()).debug(QStringLiteral("Closing an idle connection to make room for %1").arg(address));
        idle->close();
    }
    return total_ < limits_.maxConnections && perAddress_.value(address) < limits_.maxConnectionsPerAddress;
}

void ConnectionPool::add(HttpConnection *connection, const QString &address) {
    connections_.append(connection);
    addresses_.insert(connection, address);
    ++perAddress_[address];
    ++total_;
    connect(connection, &HttpConnection::closed, this, [this, connection] { remove(connection); });
    connect(connection, &HttpConnection::handedOver, this,
            [this, connection](QTcpSocket *socket) { handedOver(connection, socket); });
}

HttpConnection *ConnectionPool::longestIdle(const QString *address) const {
    HttpConnection *found = nullptr;
    for (HttpConnection *connection : connections_) {
        if (!connection->isIdle() || (address && addresses_.value(connection) != *address))
            continue;
        if (!found || connection->idleSince() < found->idleSince())
            found = connection;
    }
    return found;
}

void ConnectionPool::remove(HttpConnection *connection) {
    if (!connections_.removeOne(connection))
        return;
    release(addresses_.take(connection));
}

void ConnectionPool::handedOver(HttpConnection *connection, QTcpSocket *socket) {
    if (!connections_.removeOne(connection))
        return;
    const QString address = addresses_.take(connection);
    // Its place is free once the socket disconnects or is destroyed, whichever comes first.
    auto released = std::make_shared<bool>(false);
    const auto releaseOnce = [this, address, released] {
        if (std::exchange(*released, true))
            return;
        release(address);
    };
    connect(socket, &QAbstractSocket::disconnected, this, releaseOnce);
    connect(socket, &QObject::destroyed, this, releaseOnce);
}

void ConnectionPool::release(const QString &address) {
    --total_;
    if (--perAddress_[address] <= 0)
        perAddress_.remove(address);
    Q_EMIT released();
}

} // namespace qf::http
