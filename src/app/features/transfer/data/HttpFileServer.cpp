#include "features/transfer/data/HttpFileServer.h"

#include "features/transfer/data/server/ConnectionPool.h"
#include "features/transfer/data/server/ControlChannel.h"
#include "features/transfer/data/server/FileServerRouter.h"
#include "features/transfer/data/server/HttpConnection.h"
#include "main/Logger.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <csignal>
#include <stdexcept>

namespace qf {

namespace {

// A peer that leaves while the kernel sends a file for us must end that response, not the
// process.
void ignoreBrokenPipes() {
    struct sigaction current {};
    if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
        ::signal(SIGPIPE, SIG_IGN);
}

} // namespace

HttpFileServer::HttpFileServer(FileServerCallbacks callbacks, http::ConnectionLimits limits)
    : limits_(limits), listener_(new QTcpServer(this)), controlChannel_(new http::ControlChannel(this)),
      router_(std::make_unique<http::FileServerRouter>(std::move(callbacks), *controlChannel_)),
      pool_(new http::ConnectionPool(limits, this)) {
    connect(listener_, &QTcpServer::acceptError, this, &HttpFileServer::onAcceptError);
    connect(pool_, &http::ConnectionPool::released, this, &HttpFileServer::resumeAccepting);
}

HttpFileServer::~HttpFileServer() = default;

std::shared_ptr<HttpFileServer> HttpFileServer::start(FileServerCallbacks callbacks, http::ConnectionLimits limits) {
    ignoreBrokenPipes();
    std::shared_ptr<HttpFileServer> server(new HttpFileServer(std::move(callbacks), limits));
    if (!server->listener_->listen(QHostAddress::AnyIPv4, 0)) {
        const QString reason = server->listener_->errorString();
        throw std::runtime_error((QStringLiteral("Cannot listen on 0.0.0.0: ") + reason).toStdString());
    }
    server->port_ = server->listener_->serverPort();
    connect(server->listener_, &QTcpServer::newConnection, server.get(),
            &HttpFileServer::acceptConnections);
    logger(lcServer()).info(QStringLiteral("✅ HTTP server listening on 0.0.0.0:") + QString::number(server->port_));
    return server;
}

void HttpFileServer::acceptConnections() {
    while (QTcpSocket *socket = listener_->nextPendingConnection()) {
        const QString address = http::dottedAddress(socket->peerAddress());
        if (!pool_->makeRoom(address)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        pool_->add(new http::HttpConnection(socket, *router_, limits_, this), address);
    }
}

void HttpFileServer::onAcceptError() {
    // Out of descriptors (or another lasting failure): the pending connection stays in the
    // backlog and would wake the loop again at once. Wait a little, or until a place is freed.
    listener_->pauseAccepting();
    if (acceptPaused_)
        return;
    acceptPaused_ = true;
    if (!acceptWarned_.isValid() || acceptWarned_.hasExpired(10 * 1000)) {
        acceptWarned_.start();
        logger(lcServer()).warning(QStringLiteral("⚠️ Cannot accept connections: ") + listener_->errorString());
    }
    QTimer::singleShot(limits_.acceptPauseMs, this, &HttpFileServer::resumeAccepting);
}

void HttpFileServer::resumeAccepting() {
    if (!acceptPaused_)
        return;
    acceptPaused_ = false;
    listener_->resumeAccepting();
}

} // namespace qf
