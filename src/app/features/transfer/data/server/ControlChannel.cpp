#include "features/transfer/data/server/ControlChannel.h"

#include "common/utils/Ids.h"
#include "common/utils/Json.h"
#include "main/Logger.h"

#include <QTcpSocket>
#include <QWebSocket>
#include <QWebSocketServer>

namespace qf::http {

namespace {

bool headerHasToken(const Request &request, const QByteArray &name, const QByteArray &token) {
    const auto value = request.header(name);
    if (!value)
        return false;
    for (const QByteArray &part : value->split(',')) {
        if (part.trimmed().compare(token, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace

ControlChannel::ControlChannel(QObject *parent)
    : QObject(parent),
      server_(new QWebSocketServer(QStringLiteral("QuillFerry"), QWebSocketServer::NonSecureMode, this)) {
    connect(server_, &QWebSocketServer::newConnection, this, &ControlChannel::onNewConnection);
}

std::optional<Response> ControlChannel::refusal(const Request &request) {
    const Response notFound = Response::text(404, QStringLiteral("Not Found"));
    if (request.method != "GET" || !headerHasToken(request, "Upgrade", "websocket") ||
        !headerHasToken(request, "Connection", "upgrade"))
        return notFound;
    const auto version = request.header("Sec-WebSocket-Version");
    if (!version || !request.header("Sec-WebSocket-Key") || request.version != 11)
        return Response::text(400, QStringLiteral("Bad Request"));
    if (version->trimmed() != "13")
        return notFound;
    return std::nullopt;
}

void ControlChannel::accept(QTcpSocket *socket) { server_->handleConnection(socket); }

void ControlChannel::onNewConnection() {
    while (QWebSocket *socket = server_->nextPendingConnection())
        watch(socket);
}

void ControlChannel::watch(QWebSocket *socket) {
    socket->setParent(this);
    const QString id = newMillisecondsId();
    logger(lcServer()).info(QStringLiteral("WebSocket connected: ") + id);
    connect(socket, &QWebSocket::textMessageReceived, this, [](const QString &message) {
        try {
            const Json value = json::parse(message.toUtf8());
            logger(lcServer()).debug(QStringLiteral("Received control message: ") + QString::fromStdString(value.dump()));
        } catch (...) {
            logger(lcServer()).error(QStringLiteral("❌ Control message is not JSON"), std::current_exception());
        }
    });
    connect(socket, &QWebSocket::binaryMessageReceived, this, [](const QByteArray &) {
        logger(lcServer()).error(QStringLiteral("❌ Binary control message ignored"));
    });
    const auto errorSignal = qOverload<QAbstractSocket::SocketError>(&QWebSocket::error);
    connect(socket, errorSignal, this, [socket](QAbstractSocket::SocketError) {
        if (socket->error() != QAbstractSocket::RemoteHostClosedError)
            logger(lcServer()).error(QStringLiteral("❌ WebSocket error: ") + socket->errorString());
    });
    connect(socket, &QWebSocket::disconnected, this, [socket, id] {
        logger(lcServer()).info(QStringLiteral("WebSocket disconnected: ") + id);
        socket->deleteLater();
    });
}

} // namespace qf::http
