#include "features/transfer/data/server/ConnectionPool.h"

#include "features/transfer/data/server/HttpConnection.h"
#include "main/Logger.h"

#include <QTcpSocket>
#include <memory>
#include <utility>

namespace qf::http {

namespace {

// A new connection that has not sent a byte yet is spared this long: its request may simply
// not have been read yet.
constexpr qint64 newcomerGraceMs = 200;

// Whether a waiting client already sent a whole request head: honest clients send theirs at
// once, while a connection that trickles bytes can wait.
bool hasWholeHead(QTcpSocket *socket) {
    const QByteArray buffered = socket->peek(socket->bytesAvailable());
    return buffered.contains("\r\n\r\n");
}

void refuse(QTcpSocket *socket) {
    socket->disconnect();
    socket->abort();
    socket->deleteLater();
}

} // namespace

ConnectionPool::ConnectionPool(const ConnectionLimits &limits, Factory factory, QObject *parent)
    : QObject(parent), limits_(limits), factory_(std::move(factory)) {
    // Also lets newcomers in once the connections that hold the places have aged into idleness.
    waitingExpiry_.setInterval(int(newcomerGraceMs / 2));
    connect(&waitingExpiry_, &QTimer::timeout, this, &ConnectionPool::dropExpiredWaiting);
}

void ConnectionPool::offer(QTcpSocket *socket) {
    const QString address = dottedAddress(socket->peerAddress());
    admitWaiting(); // earlier newcomers first
    if (waiting_.isEmpty() && makeRoom(address)) {
        admit(socket, address);
        return;
    }
    // In line. A full line lets its oldest go: it has waited longest for a place and a flood
    // of newcomers must not lock out the next honest one.
    if (waiting_.size() >= limits_.maxConnections) {
        qsizetype leaving = 0;
        while (leaving < waiting_.size() - 1 && hasWholeHead(waiting_[leaving].socket))
            ++leaving;
        refuse(waiting_.takeAt(leaving).socket);
    }
    socket->setParent(this);
    socket->setReadBufferSize(limits_.headerLimit); // what it sends meanwhile stays in the kernel
    connect(socket, &QIODevice::readyRead, this, &ConnectionPool::admitWaiting, Qt::QueuedConnection);
    connect(socket, &QAbstractSocket::disconnected, this, [this, socket] {
        for (qsizetype i = 0; i < waiting_.size(); ++i) {
            if (waiting_[i].socket == socket) {
                waiting_.removeAt(i);
                socket->deleteLater();
                return;
            }
        }
    });
    Waiting entry{socket, address, {}};
    entry.since.start();
    waiting_.append(entry);
    waitingExpiry_.start();
}

bool ConnectionPool::hasRoom(const QString &address) const {
    return total_ < limits_.maxConnections && perAddress_.value(address) < limits_.maxConnectionsPerAddress;
}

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
    return hasRoom(address);
}

HttpConnection *ConnectionPool::longestIdle(const QString *address) const {
    const qint64 now = HttpConnection::monotonicMs();
    HttpConnection *found = nullptr;
    for (HttpConnection *connection : connections_) {
        if (!connection->isIdle() || (address && addresses_.value(connection) != *address))
            continue;
        if (!connection->hasSpoken() && now - connection->idleSince() < newcomerGraceMs)
            continue;
        if (!found || connection->idleSince() < found->idleSince()) {
            // A request that arrived but was not read yet (the loop was busy) is no idleness.
            if (!connection->hasUnreadInput())
                found = connection;
        }
    }
    return found;
}

void ConnectionPool::admit(QTcpSocket *socket, const QString &address) {
    HttpConnection *connection = factory_(socket);
    connections_.append(connection);
    addresses_.insert(connection, address);
    ++perAddress_[address];
    ++total_;
    connect(connection, &HttpConnection::closed, this, [this, connection] { remove(connection); });
    connect(connection, &HttpConnection::handedOver, this,
            [this, connection](QTcpSocket *socket) { handedOver(connection, socket); });
    connect(connection, &HttpConnection::draining, this, [this, connection] { drain(connection); });
}

void ConnectionPool::drain(HttpConnection *connection) {
    if (!connections_.removeOne(connection))
        return;
    draining_.append(connection);
    release(addresses_.take(connection));
    // Its answer is complete in the kernel: closing it early loses the client nothing it asked for.
    if (draining_.size() > limits_.maxDrainingConnections)
        draining_.takeFirst()->close();
}

void ConnectionPool::admitWaiting() {
    // One look for an idle connection per pass rather than one per waiting socket: in a burst,
    // every accept and every arriving request runs this pass.
    bool anyIdle = longestIdle(nullptr) != nullptr;
    // Without an idle connection, an address found full stays full for the rest of the pass (a
    // burst comes from one address).
    QString full;
    for (const bool wholeHeadsOnly : {true, false}) {
        for (qsizetype i = 0; i < waiting_.size();) {
            const Waiting entry = waiting_[i];
            if (!anyIdle && entry.address == full) {
                ++i;
                continue;
            }
            if (!anyIdle && !hasRoom(entry.address)) {
                full = entry.address;
                ++i;
                continue;
            }
            if ((wholeHeadsOnly && !hasWholeHead(entry.socket)) || !makeRoom(entry.address)) {
                ++i;
                continue;
            }
            waiting_.removeAt(i);
            entry.socket->disconnect(this);
            admit(entry.socket, entry.address);
            anyIdle = longestIdle(nullptr) != nullptr;
            full.clear();
        }
    }
    if (waiting_.isEmpty())
        waitingExpiry_.stop();
    else if (!waitingExpiry_.isActive())
        waitingExpiry_.start();
}

void ConnectionPool::dropExpiredWaiting() {
    for (qsizetype i = 0; i < waiting_.size();) {
        if (waiting_[i].since.hasExpired(limits_.headTimeoutMs)) {
            refuse(waiting_.takeAt(i).socket);
            continue;
        }
        ++i;
    }
    admitWaiting();
}

void ConnectionPool::remove(HttpConnection *connection) {
    if (draining_.removeOne(connection) || !connections_.removeOne(connection))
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
    if (!waiting_.isEmpty())
        QMetaObject::invokeMethod(this, &ConnectionPool::admitWaiting, Qt::QueuedConnection);
}

} // namespace qf::http
