#include "features/transfer/data/server/ControlChannel.h"

#include "common/utils/Ids.h"
#include "common/utils/Json.h"
#include "main/Logger.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>
#include <algorithm>

namespace qf::http {

namespace {

constexpr int maxJsonDepth = 64;
constexpr qsizetype logExcerptLength = 1000;
// QWebSocketServer drops a handshake with more than 100 header lines or a line over 8 KiB
// without answering; such requests are refused here, a little inside those bounds (white space
// around values is not counted here).
constexpr qsizetype maxUpgradeHeaders = 96;
constexpr qsizetype maxUpgradeHeaderLine = 8000;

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

qsizetype headerCount(const Request &request, const QByteArray &name) {
    return std::count_if(request.headers.begin(), request.headers.end(),
                         [&](const auto &header) { return header.first.compare(name, Qt::CaseInsensitive) == 0; });
}

// The base64 encoding of 16 bytes.
bool isWebSocketKey(const QByteArray &value) {
    const QByteArray key = value.trimmed();
    if (key.size() != 24)
        return false;
    const auto decoded = QByteArray::fromBase64Encoding(key, QByteArray::AbortOnBase64DecodingErrors);
    return decoded && decoded.decoded.size() == 16;
}

// What QWebSocketServer's own handshake reader also accepts, so that it never closes silently.
bool handshakeReadable(const Request &request) {
    if (request.headers.size() > maxUpgradeHeaders)
        return false;
    for (const auto &[name, value] : request.headers) {
        if (name.size() + 2 + value.size() > maxUpgradeHeaderLine)
            return false;
    }
    const auto host = request.header("Host");
    const auto upgrade = request.header("Upgrade");
    return host && !host->trimmed().isEmpty() && headerCount(request, "Upgrade") == 1 &&
           upgrade->trimmed().compare("websocket", Qt::CaseInsensitive) == 0 &&
           headerCount(request, "Sec-WebSocket-Key") == 1;
}

// A peer's text as logged: bounded, never cut inside a surrogate pair.
QString excerpt(const QString &text) {
    if (text.size() <= logExcerptLength)
        return text;
    qsizetype end = logExcerptLength;
    if (text.at(end - 1).isHighSurrogate())
        --end;
    return text.left(end) + QChar(0x2026);
}

} // namespace

// One socket taken over, from the hand-over to its destruction: it lives as the socket's child.
// Whatever ends the connection, the socket ends unconnected and is then deleted.
class ControlConnection : public QObject {
    Q_OBJECT
public:
    ControlConnection(QTcpSocket *socket, const ConnectionLimits &limits)
        : QObject(socket), socket_(socket), limits_(limits) {
        timer_.setSingleShot(true);
        linger_.setSingleShot(true);
        connect(&timer_, &QTimer::timeout, this, &ControlConnection::onTimeout);
        // A closing socket waits for its queued bytes to leave, and a peer that does not read
        // would keep it for ever. QWebSocket aborts on the paths we know of; this covers the rest.
        connect(&linger_, &QTimer::timeout, socket_, &QAbstractSocket::abort);
        connect(socket_, &QAbstractSocket::stateChanged, this, &ControlConnection::onStateChanged);
        timer_.start(limits_.controlHandshakeTimeoutMs);
    }
    ~ControlConnection() override {
        if (webSocket_)
            webSocket_->deleteLater();
    }

    bool upgraded() const { return !webSocket_.isNull(); }

    void attach(QWebSocket *webSocket) {
        webSocket_ = webSocket;
        webSocket->setParent(this);
        webSocket->setMaxAllowedIncomingFrameSize(quint64(limits_.controlMaxFrameSize));
        webSocket->setMaxAllowedIncomingMessageSize(quint64(limits_.controlMaxMessageSize));
        id_ = newMillisecondsId();
        logger(lcServer()).info(QStringLiteral("WebSocket connected: ") + id_);
        timer_.start(limits_.controlIdleTimeoutMs);

        const auto frameArrived = [this] { timer_.start(limits_.controlIdleTimeoutMs); };
        connect(webSocket, &QWebSocket::textFrameReceived, this, frameArrived);
        connect(webSocket, &QWebSocket::binaryFrameReceived, this, frameArrived);
        connect(webSocket, &QWebSocket::pong, this, frameArrived);
        // QWebSocket answers pings itself; the pong leaving the socket is how a ping shows.
        connect(socket_, &QTcpSocket::bytesWritten, this, frameArrived);
        // Queued after QWebSocket's own reading, so that the pongs it wrote are counted.
        connect(socket_, &QTcpSocket::readyRead, this, &ControlConnection::checkUnread, Qt::QueuedConnection);

        connect(webSocket, &QWebSocket::textMessageReceived, this, &ControlConnection::onTextMessage);
        connect(webSocket, &QWebSocket::binaryMessageReceived, this, [](const QByteArray &) {
            logger(lcServer()).error(QStringLiteral("❌ Binary control message ignored"));
        });
        const auto errorSignal = qOverload<QAbstractSocket::SocketError>(&QWebSocket::error);
        connect(webSocket, errorSignal, this, [webSocket](QAbstractSocket::SocketError) {
            if (webSocket->error() != QAbstractSocket::RemoteHostClosedError)
                logger(lcServer()).error(QStringLiteral("❌ WebSocket error: ") + webSocket->errorString());
        });
        connect(webSocket, &QWebSocket::disconnected, this, [this] {
            logger(lcServer()).info(QStringLiteral("WebSocket disconnected: ") + id_);
            timer_.stop();
        });
    }

private:
    void onStateChanged(QAbstractSocket::SocketState state) {
        if (state == QAbstractSocket::ClosingState) {
            linger_.start(limits_.lingerTimeoutMs);
        } else if (state == QAbstractSocket::UnconnectedState) {
            if (!upgraded() && timer_.isActive())
                logger(lcServer()).warning(QStringLiteral("❌ WebSocket handshake failed"));
            timer_.stop();
            linger_.stop();
            socket_->deleteLater();
        }
    }

    void onTimeout() {
        if (!upgraded()) {
            logger(lcServer()).warning(QStringLiteral("❌ WebSocket handshake timed out"));
            socket_->abort();
            return;
        }
        logger(lcServer()).info(QStringLiteral("WebSocket idle, closing: ") + id_);
        webSocket_->close(QWebSocketProtocol::CloseCodeNormal, QStringLiteral("Idle"));
    }

    void checkUnread() {
        if (socket_->bytesToWrite() <= limits_.controlMaxQueuedBytes)
            return;
        logger(lcServer()).warning(QStringLiteral("❌ WebSocket peer does not read, closing: ") + id_);
        socket_->abort();
    }

    void onTextMessage(const QString &message) {
        try {
            json::parse(message.toUtf8(), maxJsonDepth);
            logger(lcServer()).debug(QStringLiteral("Received control message: ") + excerpt(message));
        } catch (...) {
            logger(lcServer()).error(QStringLiteral("❌ Control message is not JSON"), std::current_exception());
        }
    }

    QTcpSocket *socket_;
    ConnectionLimits limits_;
    QPointer<QWebSocket> webSocket_;
    QString id_;
    QTimer timer_; // the handshake, then the idle time
    QTimer linger_;
};

ControlChannel::ControlChannel(const ConnectionLimits &limits, QObject *parent)
    : QObject(parent), limits_(limits),
      server_(new QWebSocketServer(QStringLiteral("QuillFerry"), QWebSocketServer::NonSecureMode, this)) {
    connect(server_, &QWebSocketServer::newConnection, this, &ControlChannel::onNewConnection);
}

std::optional<Response> ControlChannel::refusal(const Request &request) {
    const Response notFound = Response::text(404, QStringLiteral("Not Found"));
    const Response badRequest = Response::text(400, QStringLiteral("Bad Request"));
    if (request.method != "GET" || !headerHasToken(request, "Upgrade", "websocket") ||
        !headerHasToken(request, "Connection", "upgrade"))
        return notFound;
    const auto version = request.header("Sec-WebSocket-Version");
    const auto key = request.header("Sec-WebSocket-Key");
    if (!version || !key || request.version != 11)
        return badRequest;
    if (version->trimmed() != "13")
        return notFound;
    if (!isWebSocketKey(*key) || !handshakeReadable(request))
        return badRequest;
    return std::nullopt;
}

void ControlChannel::accept(QTcpSocket *socket) {
    socket->setParent(this);
    ++open_;
    connect(socket, &QObject::destroyed, this, [this] {
        --open_;
        Q_EMIT connectionEnded();
    });
    new ControlConnection(socket, limits_);
    if (socket->state() != QAbstractSocket::ConnectedState) {
        socket->deleteLater();
        return;
    }
    server_->handleConnection(socket);
}

void ControlChannel::onNewConnection() {
    while (QWebSocket *webSocket = server_->nextPendingConnection()) {
        // QWebSocket does not tell which socket it came from; the peer's address and port do.
        ControlConnection *owner = nullptr;
        for (QTcpSocket *socket : findChildren<QTcpSocket *>(Qt::FindDirectChildrenOnly)) {
            auto *connection = socket->findChild<ControlConnection *>(QString(), Qt::FindDirectChildrenOnly);
            if (connection && !connection->upgraded() && socket->peerPort() == webSocket->peerPort() &&
                socket->peerAddress() == webSocket->peerAddress()) {
                owner = connection;
                break;
            }
        }
        if (owner) {
            owner->attach(webSocket);
        } else {
            webSocket->abort();
            webSocket->deleteLater();
        }
    }
}

} // namespace qf::http

#include "ControlChannel.moc"
