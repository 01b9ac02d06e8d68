#pragma once

#include "features/transfer/data/server/ConnectionLimits.h"
#include "features/transfer/data/server/RequestHandler.h"
#include "features/transfer/data/server/RequestParser.h"
#include "platform/ServerSystemCalls.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <memory>

class QHostAddress;
class QTcpSocket;

namespace qf::http {

// An IPv4 address as dotted text also when the socket speaks IPv6 (mapped addresses).
QString dottedAddress(const QHostAddress &address);

class FileBodyStream;

// One client connection: feeds the parser from the socket, hands each request head to the
// handler, streams bodies both ways with bounded buffers, answers requests in order
// (keep-alive), and closes on errors and time-outs.
class HttpConnection : public QObject {
    Q_OBJECT
public:
    HttpConnection(QTcpSocket *socket, RequestHandler &handler, const ConnectionLimits &limits,
                   ServerSystemCalls &system, QObject *parent);
    ~HttpConnection() override;

    // Waiting for a request: nothing being received, processed or sent.
    bool isIdle() const;
    // Monotonic milliseconds since when the connection waits for its current request.
    qint64 idleSince() const { return idleSince_; }
    // Whether the client sent anything yet.
    bool hasSpoken() const { return spoken_; }
    // Whether bytes from the client wait in the system, not yet read by the socket.
    bool hasUnreadInput() const;
    static qint64 monotonicMs();
    // Ends the connection at once, as a time-out would.
    void close();

Q_SIGNALS:
    void closed();
    // The last answer is out and the sending side shut: the connection serves nobody any more and
    // only waits (for the linger time at most) for the client to close.
    void draining();
    // The socket now belongs to the control channel; the connection itself is gone.
    void handedOver(QTcpSocket *socket);

private:
    enum class State { head, body, waiting, deciding, responding, closing, gone };

    void processInput();
    bool onHead(const Request &request);
    // Takes up what the handler made of the head (or of a decision about it).
    void apply(Dispatch dispatch);
    void startDecision(PendingDecision decision);
    // By value: the time-out settles with a member that this clears.
    void onDecided(quint64 ticket, Settlement settlement);
    void onRequestComplete();
    void failRequest(const ParseError &error);
    void respond(Response response);
    void startDeferred(const DeferredWork &work);
    void onDeferredAnswer(quint64 ticket, Response response);
    void onResponseSent(bool complete);
    void startNextRequest();
    void onBytesWritten();
    void onTimeout();
    void beginClosing();
    void shutDownSending();
    void finish();
    void handOver();
    void logRequest(int status, const QString &note = {});

    QTcpSocket *socket_;
    RequestHandler &handler_;
    ConnectionLimits limits_;
    ServerSystemCalls &system_;
    State state_ = State::head;
    std::unique_ptr<RequestParser> parser_;
    Request request_;
    std::unique_ptr<BodyReceiver> receiver_;
    std::unique_ptr<FileBodyStream> stream_;
    Response pendingResponse_;
    bool processing_ = false;
    bool keepAlive_ = true;
    int status_ = 0;
    qint64 startedAt_ = 0; // milliseconds since the epoch: the date is only made for the log
    QElapsedTimer clock_;
    QTimer timer_;
    QByteArray peekBuffer_;
    QString remoteAddress_;
    qint64 idleSince_ = 0;
    bool headStarted_ = false;   // a byte of the current head arrived
    bool spoken_ = false;        // a byte of any request arrived
    qint64 lingered_ = 0;        // bytes skipped while closing
    bool drained_ = false;       // the sending side is shut
    quint64 deferredTicket_ = 0; // which deferred answer or decision the connection waits for
    Settlement decisionTimeout_;
    std::shared_ptr<void> decisionHold_;
};

} // namespace qf::http
