#pragma once

#include "features/transfer/data/FileServerCallbacks.h"
#include "features/transfer/data/server/ConnectionLimits.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <memory>

class QTcpServer;

namespace qf {

namespace http {
class ConnectionPool;
class ControlChannel;
class FileServerRouter;
} // namespace http

// The HTTP server through which other devices list, download and push items. It runs on the
// thread that starts it and lives until the process ends.
class HttpFileServer : public QObject {
    Q_OBJECT
public:
    // Starts listening on a port the system picks, on all IPv4 interfaces unless told otherwise;
    // throws on failure.
    static std::shared_ptr<HttpFileServer> start(FileServerCallbacks callbacks, http::ConnectionLimits limits = {},
                                                 const QHostAddress &address = QHostAddress(QHostAddress::AnyIPv4));
    ~HttpFileServer() override;

    quint16 port() const { return port_; }

private:
    HttpFileServer(FileServerCallbacks callbacks, http::ConnectionLimits limits);
    void acceptConnections();
    void onAcceptError();
    void resumeAccepting();

    http::ConnectionLimits limits_;
    QTcpServer *listener_;
    http::ControlChannel *controlChannel_;
    std::unique_ptr<http::FileServerRouter> router_;
    http::ConnectionPool *pool_;
    quint16 port_ = 0;
    bool acceptPaused_ = false;
    QElapsedTimer acceptWarned_; // when the last accept failure was logged
};

} // namespace qf
