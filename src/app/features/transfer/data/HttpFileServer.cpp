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

constexpr int listenBacklog = 511;

// A peer that leaves while the kernel sends a file for us must end that response, not the
// process.
void ignoreBrokenPipes() {
    struct sigaction current {};
    if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
        ::signal(SIGPIPE, SIG_IGN);
}

} // namespace

HttpFileServer::HttpFileServer(FileServerCallbacks callbacks, http::ConnectionLimits limits)
    : limits_(limits), listener_(new QTcpServer(this)), controlChannel_(new http::ControlChannel(limits_, this)),
      router_(std::make_unique<http::FileServerRouter>(std::move(callbacks), *controlChannel_)),
      pool_(new http::ConnectionPool(
          limits, [this](QTcpSocket *socket) { return new http::HttpConnection(socket, *router_, limits_, this); },
          this)) {
    connect(listener_, &QTcpServer::acceptError, this, &HttpFileServer::onAcceptError);
    connect(pool_, &http::ConnectionPool::released, this, &HttpFileServer::resumeAccepting);
}

HttpFileServer::~HttpFileServer() = default;

std::shared_ptr<HttpFileServer> HttpFileServer::start(FileServerCallbacks callbacks, http::ConnectionLimits limits,
                                                     const QHostAddress &address) {
    ignoreBrokenPipes();
    std::shared_ptr<HttpFileServer> server(new HttpFileServer(std::move(callbacks), limits));
    // A burst of peers connecting at once waits in the kernel's queue instead of being dropped
    // and retried a second later; the pending list is drained at once anyway.
    server->listener_->setListenBacklogSize(listenBacklog);
    server->listener_->setMaxPendingConnections(limits.maxConnections);
    if (!server->listener_->listen(address, 0)) {
        const QString reason = server->listener_->errorString();
        throw std::runtime_error(
            QStringLiteral("Cannot listen on %1: %2").arg(address.toString(), reason).toStdString());
    }
    server->port_ = server->listener_->serverPort();
    connect(server->listener_, &QTcpServer::newConnection, server.get(),
            &HttpFileServer::acceptConnections);
    logger(lcServer()).info(QStringLiteral("✅ HTTP server listening on %1:%2").arg(address.toString()).arg(server->port_));
    return server;
}

void HttpFileServer::acceptConnections() {
    while (QTcpSocket *socket = listener_->nextPendingConnection())
        pool_->offer(socket);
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
