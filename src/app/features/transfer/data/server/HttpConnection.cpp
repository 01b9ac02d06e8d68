#include "features/transfer/data/server/HttpConnection.h"

#include "features/transfer/data/server/FileBodyStream.h"
#include "features/transfer/data/server/QueuedCallback.h"
#include "features/transfer/data/server/RequestLog.h"
#include "features/transfer/data/server/SocketWrite.h"
#include "main/Logger.h"

#include <QHostAddress>
#include <QScopeGuard>
#include <QTcpSocket>

namespace qf::http {

namespace {

constexpr qint64 readBufferSize = 256 * 1024;
constexpr qint64 peekSize = 64 * 1024;
// Answers queue up in the socket while a client pipelines requests without reading; the next
// request waits until they are down to this.
constexpr qint64 maxQueuedAnswers = 256 * 1024;

} // namespace

qint64 HttpConnection::monotonicMs() {
    static const QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return clock.elapsed();
}

QString dottedAddress(const QHostAddress &address) {
    bool isIpv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIpv4);
    return isIpv4 ? QHostAddress(ipv4).toString() : address.toString();
}

HttpConnection::HttpConnection(QTcpSocket *socket, RequestHandler &handler, const ConnectionLimits &limits,
                               ServerSystemCalls &system, QObject *parent)
    : QObject(parent), socket_(socket), handler_(handler), limits_(limits), system_(system),
      parser_(std::make_unique<RequestParser>(limits.headerLimit)), peekBuffer_(peekSize, Qt::Uninitialized),
      remoteAddress_(dottedAddress(socket->peerAddress())) {
    socket_->setParent(this);
    socket_->setReadBufferSize(readBufferSize);
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &HttpConnection::onTimeout);
    connect(socket_, &QTcpSocket::readyRead, this, &HttpConnection::processInput);
    connect(socket_, &QTcpSocket::bytesWritten, this, &HttpConnection::onBytesWritten);
    connect(socket_, &QTcpSocket::disconnected, this, &HttpConnection::finish);
    connect(socket_, &QTcpSocket::errorOccurred, this, &HttpConnection::finish);
    idleSince_ = monotonicMs();
    timer_.start(limits_.idleTimeoutMs);
    // What a socket that waited for its place already holds is read once the owner has connected
    // to the signals: answered and closed here, the owner would never learn that it ended.
    QMetaObject::invokeMethod(this, &HttpConnection::processInput, Qt::QueuedConnection);
}

HttpConnection::~HttpConnection() = default;

bool HttpConnection::isIdle() const { return state_ == State::head && socket_ && socket_->bytesToWrite() == 0; }

bool HttpConnection::hasUnreadInput() const {
    // What the socket already holds was offered to the parser when it arrived.
    if (!socket_)
        return false;
    return system_.hasUnreadInput(socket_->socketDescriptor());
}

void HttpConnection::close() {
    if (state_ == State::gone)
        return;
    socket_->abort();
    finish();
}

void HttpConnection::processInput() {
    if (state_ == State::closing) {
        // Read what the client still sends so that closing does not reset the answer away,
        // but only so much: a client that keeps sending is cut off.
        lingered_ += socket_->skip(socket_->bytesAvailable());
        if (lingered_ > limits_.lingerLimit) {
            close();
            return;
        }
        if (socket_->bytesAvailable() == 0 && socket_->state() != QAbstractSocket::ConnectedState)
            finish();
        return;
    }
    if (processing_)
        return;
    processing_ = true;
    const auto done = qScopeGuard([this] { processing_ = false; });
    while (state_ == State::head || state_ == State::body) {
        if (state_ == State::head && socket_->bytesToWrite() > maxQueuedAnswers)
            return;
        const qint64 peeked = socket_->peek(peekBuffer_.data(), peekSize);
        if (peeked <= 0)
            return;
        if (state_ == State::head && !headStarted_) {
            // However slowly it comes, a head must be complete within its own time.
            headStarted_ = true;
            spoken_ = true;
            timer_.start(limits_.headTimeoutMs);
        }
        const bool headWasDone = parser_->headDone();
        RequestParser::Progress progress;
        try {
            progress = parser_->feed(QByteArrayView(peekBuffer_.constData(), peeked));
        } catch (const ParseError &error) {
            failRequest(error);
            return;
        }
        if (!headWasDone && parser_->headDone()) {
            Request request = parser_->request();
            request.remoteAddress = remoteAddress_;
            if (!onHead(request))
                return; // handed over with the head unread
        }
        socket_->skip(progress.consumed);
        if (state_ == State::body && !progress.body.isEmpty()) {
            // Only a moving body resets the clock: a head must arrive within one time-out.
            timer_.start(limits_.idleTimeoutMs);
            if (receiver_)
                receiver_->append(progress.body);
        }
        if (parser_->done() && state_ == State::body)
            onRequestComplete();
        else if (progress.consumed == 0 && progress.body.isEmpty())
            return;
    }
}

bool HttpConnection::onHead(const Request &request) {
    request_ = request;
    keepAlive_ = request.keepAlive;
    startedAt_ = QDateTime::currentMSecsSinceEpoch();
    clock_.start();
    Dispatch dispatch;
    try {
        dispatch = handler_.dispatch(request_);
    } catch (...) {
        dispatch = Dispatch::reply(Response::error(500, Logger::describe(std::current_exception())));
    }
    if (dispatch.kind == Dispatch::Kind::upgrade) {
        handOver();
        return false;
    }
    apply(std::move(dispatch));
    return true;
}

void HttpConnection::apply(Dispatch dispatch) {
    switch (dispatch.kind) {
    case Dispatch::Kind::upgrade:
        // Only a head itself may be handed over.
        respond(Response::error(500, QStringLiteral("Cannot upgrade a decided request")));
        return;
    case Dispatch::Kind::deferred: startDeferred(dispatch.work); return;
    case Dispatch::Kind::decideLater: startDecision(std::move(dispatch.decision)); return;
    case Dispatch::Kind::receiveBody:
        receiver_ = std::move(dispatch.receiver);
        state_ = State::body;
        if (request_.version >= 11 && !parser_->done() &&
            request_.header("Expect").value_or(QByteArray()).compare("100-continue", Qt::CaseInsensitive) == 0)
            socket_->write("HTTP/1.1 100 Continue\r\n\r\n");
        return;
    case Dispatch::Kind::respond:
        if (parser_->done()) {
            state_ = State::body; // completes at once in the input loop
            receiver_.reset();
            pendingResponse_ = std::move(dispatch.response);
        } else {
            // An answer that needs no body: do not read one, and end the connection after it.
            dispatch.response.closeAfter = true;
            respond(std::move(dispatch.response));
        }
        return;
    }
}

void HttpConnection::startDecision(PendingDecision decision) {
    // The decision's own time replaces the head's; nothing is read until it comes.
    state_ = State::deciding;
    const quint64 ticket = ++deferredTicket_;
    decisionTimeout_ = std::move(decision.onTimeout);
    decisionHold_ = std::move(decision.hold);
    timer_.start(decision.timeoutMs);
    if (decision.announceWaiting && request_.version >= 11)
        socket_->write("HTTP/1.1 102 Processing\r\n\r\n");
    const Decision decide =
        queuedCallback<Settlement>(this, [this, ticket](Settlement settlement) { onDecided(ticket, settlement); });
    try {
        decision.ask(decide);
    } catch (...) {
        const QString failure = Logger::describe(std::current_exception());
        decide([failure] { return Dispatch::reply(Response::error(500, failure)); });
    }
}

void HttpConnection::onDecided(quint64 ticket, Settlement settlement) {
    if (state_ != State::deciding || ticket != deferredTicket_)
        return; // decided already, timed out, or the connection ended meanwhile
    ++deferredTicket_;
    decisionTimeout_ = {};
    decisionHold_.reset();
    Dispatch dispatch;
    try {
        dispatch = settlement ? settlement() : Dispatch::reply(Response::error(500, QStringLiteral("No decision")));
    } catch (...) {
        dispatch = Dispatch::reply(Response::error(500, Logger::describe(std::current_exception())));
    }
    if (dispatch.kind != Dispatch::Kind::receiveBody && dispatch.kind != Dispatch::Kind::respond)
        dispatch = Dispatch::reply(Response::error(500, QStringLiteral("Cannot settle a request that way")));
    timer_.start(limits_.idleTimeoutMs);
    apply(std::move(dispatch));
    if (state_ == State::body)
        processInput(); // the body may be waiting in the socket already
}

void HttpConnection::startDeferred(const DeferredWork &work) {
    // Reads nothing further until the answer comes; a body that was not read ends the connection
    // after the answer, as for any answer given without reading the body.
    state_ = State::waiting;
    const quint64 ticket = ++deferredTicket_;
    const Completion complete = queuedCallback<Response>(
        this, [this, ticket](Response response) { onDeferredAnswer(ticket, std::move(response)); });
    try {
        work(complete);
    } catch (...) {
        complete(Response::error(500, Logger::describe(std::current_exception())));
    }
}

void HttpConnection::onDeferredAnswer(quint64 ticket, Response response) {
    if (state_ != State::waiting || ticket != deferredTicket_)
        return; // a second answer, or the connection ended meanwhile
    ++deferredTicket_;
    respond(std::move(response));
}

void HttpConnection::onRequestComplete() {
    Response response;
    if (receiver_) {
        DeferredWork later;
        try {
            later = receiver_->finishLater();
        } catch (...) {
            later = [failure = Logger::describe(std::current_exception())](const Completion &complete) {
                complete(Response::error(500, failure));
            };
        }
        if (later) {
            receiver_.reset();
            startDeferred(later);
            return;
        }
        try {
            response = receiver_->finish();
        } catch (...) {
            response = Response::error(500, Logger::describe(std::current_exception()));
        }
        receiver_.reset();
    } else {
        response = std::move(pendingResponse_);
    }
    respond(std::move(response));
}

void HttpConnection::failRequest(const ParseError &error) {
    logger(lcServer())
        .debug(QStringLiteral("Refusing a malformed request from %1: %2")
                   .arg(remoteAddress_, QString::fromLocal8Bit(error.what())));
    request_ = {};
    request_.method = parser_->partialMethod();
    request_.target = parser_->partialTarget();
    startedAt_ = QDateTime::currentMSecsSinceEpoch();
    clock_.start();
    receiver_.reset();
    const qsizetype query = request_.target.indexOf('?');
    request_.path = query < 0 ? request_.target : request_.target.first(query);
    Response response = handler_.refuseMalformed(request_, error.status);
    response.closeAfter = true;
    respond(std::move(response));
}

void HttpConnection::respond(Response response) {
    state_ = State::responding;
    status_ = response.status;
    if (response.closeAfter || !parser_->done())
        keepAlive_ = false;
    QByteArray head = serializeHead(response, keepAlive_);
    if (request_.isHead() || !response.file || response.contentLength() == 0) {
        // One write for head and body: no small segment waits for the peer's acknowledgement.
        writeNow(socket_, system_, head,
                 request_.isHead() || response.file ? QByteArrayView() : QByteArrayView(response.body));
        // Into the kernel now: a client that closed its sending side would make the socket
        // drop what it still holds once it reads the end of the stream.
        if (socket_->bytesToWrite() > 0)
            socket_->flush();
        onResponseSent(true);
        return;
    }
    stream_ = std::make_unique<FileBodyStream>(socket_, std::move(*response.file), std::move(head), system_);
    connect(stream_.get(), &FileBodyStream::finished, this, &HttpConnection::onResponseSent);
    connect(stream_.get(), &FileBodyStream::broken, this, [this] {
        logRequest(status_, QStringLiteral(" (the file shrank while it was sent: connection reset)"));
        stream_.release()->deleteLater();
        close();
    });
    stream_->pump();
}

void HttpConnection::onResponseSent(bool complete) {
    if (!complete)
        keepAlive_ = false; // the body is shorter than announced: only closing ends it
    logRequest(status_);
    if (stream_)
        stream_.release()->deleteLater();
    if (!keepAlive_) {
        beginClosing();
        return;
    }
    startNextRequest();
}

void HttpConnection::startNextRequest() {
    parser_ = std::make_unique<RequestParser>(limits_.headerLimit);
    request_ = {};
    state_ = State::head;
    headStarted_ = false;
    idleSince_ = monotonicMs();
    timer_.start(limits_.idleTimeoutMs);
    processInput(); // returns at once when called from inside the input loop, which goes on
}

void HttpConnection::onBytesWritten() {
    if (state_ == State::closing) {
        // The linger time runs on: a closing connection is not kept alive by its answer.
        if (socket_->bytesToWrite() == 0)
            shutDownSending();
        return;
    }
    // A decision keeps its own time: the interim answer going out must not extend it.
    if (state_ == State::deciding)
        return;
    if (state_ != State::head || !headStarted_)
        timer_.start(limits_.idleTimeoutMs);
    if (stream_)
        stream_->pump();
    else if (state_ == State::head)
        processInput();
}

void HttpConnection::onTimeout() {
    if (state_ == State::deciding) {
        onDecided(deferredTicket_, decisionTimeout_);
        return;
    }
    if (stream_ && stream_->isWaitingForThrottle()) {
        timer_.start(limits_.idleTimeoutMs);
        return;
    }
    socket_->abort();
    finish();
}

void HttpConnection::beginClosing() {
    state_ = State::closing;
    timer_.start(limits_.lingerTimeoutMs);
    if (socket_->bytesToWrite() == 0)
        shutDownSending();
    processInput();
}

void HttpConnection::shutDownSending() {
    if (drained_)
        return;
    drained_ = true;
    system_.shutdownSending(socket_->socketDescriptor());
    Q_EMIT draining();
}

void HttpConnection::finish() {
    if (state_ == State::gone)
        return;
    if (state_ == State::responding && stream_)
        logRequest(status_, QStringLiteral(" (client left)"));
    state_ = State::gone;
    timer_.stop();
    stream_.reset();
    receiver_.reset(); // an unfinished upload leaves nothing behind
    decisionHold_.reset();
    socket_->disconnect(this);
    socket_->abort();
    Q_EMIT closed();
    deleteLater();
}

void HttpConnection::logRequest(int status, const QString &note) {
    if (!lcRequests().isInfoEnabled())
        return;
    const qint64 micros = clock_.nsecsElapsed() / 1000;
    Logger::console(requestLogLine(startedAt_, micros, request_.method, status, request_.target) + note);
}

void HttpConnection::handOver() {
    logRequest(101);
    state_ = State::gone;
    timer_.stop();
    socket_->disconnect(this);
    socket_->setParent(nullptr);
    QTcpSocket *socket = socket_;
    socket_ = nullptr;
    Q_EMIT handedOver(socket);
    deleteLater();
    handler_.upgrade(socket);
}

} // namespace qf::http
