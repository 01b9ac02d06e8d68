#pragma once

#include "features/transfer/data/server/HttpMessage.h"

#include <QObject>
#include <optional>

class QTcpSocket;
class QWebSocketServer;
class QWebSocket;

namespace qf::http {

// GET "/ws": the WebSocket control channel. It accepts connections and logs what arrives;
// it never writes to them.
class ControlChannel : public QObject {
    Q_OBJECT
public:
    explicit ControlChannel(QObject *parent = nullptr);

    // The refusal for a request that may not be upgraded, or nothing when it may.
    static std::optional<Response> refusal(const Request &request);
    // Takes over a socket whose upgrade request is still unread.
    void accept(QTcpSocket *socket);

private:
    void onNewConnection();
    void watch(QWebSocket *socket);

    QWebSocketServer *server_;
};

} // namespace qf::http
