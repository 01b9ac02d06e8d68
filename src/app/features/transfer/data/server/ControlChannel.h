#pragma once

#include "features/transfer/data/server/ConnectionLimits.h"
#include "features/transfer/data/server/HttpMessage.h"

#include <QObject>
#include <optional>

class QTcpSocket;
class QWebSocketServer;

namespace qf::http {

// GET "/ws": the WebSocket control channel. It accepts connections and logs what arrives;
// it never writes messages to them. Every connection is bounded in frame and message size,
// in what it leaves unread, and in idle time.
class ControlChannel : public QObject {
    Q_OBJECT
public:
    explicit ControlChannel(const ConnectionLimits &limits = {}, QObject *parent = nullptr);

    // The refusal for a request that may not be upgraded, or nothing when it may.
    static std::optional<Response> refusal(const Request &request);
    // Takes over a socket whose upgrade request is still unread.
    void accept(QTcpSocket *socket);

    // Sockets taken over and not yet destroyed.
    int openConnections() const { return open_; }

Q_SIGNALS:
    // A socket taken over was destroyed.
    void connectionEnded();

private:
    void onNewConnection();

    ConnectionLimits limits_;
    QWebSocketServer *server_;
    int open_ = 0;
};

} // namespace qf::http
