#include "features/transfer/data/HttpFileServer.h"

#include "features/transfer/data/server/ControlChannel.h"
#include "features/transfer/data/server/FileServerRouter.h"
#include "features/transfer/data/server/HttpConnection.h"
#include "main/Logger.h"

#include <QTcpServer>
#include <QTcpSocket>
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
      router_(std::make_unique<http::FileServerRouter>(std::move(callbacks), *controlChannel_)) {}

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
        if (connections_ >= limits_.maxConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        ++connections_;
        auto *connection = new http::HttpConnection(socket, *router_, limits_, this);
        connect(connection, &http::HttpConnection::closed, this, [this] { --connections_; });
    }
}

} // namespace qf
