#include "features/transfer/data/UploadClient.h"

#include "common/utils/Json.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <limits>
#include <utility>

#include <sys/socket.h>
#include <unistd.h>

namespace qf {

using namespace Qt::StringLiterals;

namespace {

// A header value never carries a line break or another control character: a file name from
// the disk could otherwise add headers of its own.
QByteArray headerValue(const QString &text) {
    QByteArray value = text.toUtf8();
    for (char &c : value)
        if ((c >= 0 && c < 0x20) || c == 0x7f)
            c = ' ';
    return value;
}

// The status of a complete answer head, or 0 when the head is not a status line.
int statusOf(const QByteArray &head) {
    const qsizetype lineEnd = head.indexOf("\r\n");
    const QByteArray line = head.left(lineEnd);
    if (!line.startsWith("HTTP/1.") || line.size() < 12 || line[8] != ' ')
        return 0;
    int status = 0;
    for (int i = 9; i < 12; ++i) {
        if (line[i] < '0' || line[i] > '9')
            return 0;
        status = status * 10 + (line[i] - '0');
    }
    return (line.size() == 12 || line[12] == ' ') && status >= 100 ? status : 0;
}

// The Content-Length of an answer head; null when it has none or one that cannot be read.
std::optional<qint64> contentLengthOf(const QByteArray &head) {
    for (const QByteArray &line : head.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon < 0 || line.left(colon).trimmed().toLower() != "content-length")
            continue;
        bool ok = false;
        const qint64 length = line.mid(colon + 1).trimmed().toLongLong(&ok);
        return ok && length >= 0 ? std::optional(length) : std::nullopt;
    }
    return std::nullopt;
}

// The count of body bytes the device says it received ("received" in its JSON answer); null
// when the answer carries none.
std::optional<qint64> receivedCountOf(const QByteArray &body) {
    try {
        const Json answer = json::parse(body, 4);
        if (answer.is_object())
            return json::optionalInt(answer, "received");
    } catch (const FormatError &) {
    }
    return std::nullopt;
}

} // namespace

UploadClient::UploadClient(UploadRequest request, QObject *parent)
    : QObject(parent), request_(std::move(request)), idleTimer_(this), continueTimer_(this), throttleTimer_(this) {
    idleTimer_.setSingleShot(true);
    continueTimer_.setSingleShot(true);
    throttleTimer_.setSingleShot(true);
    throttleTimer_.setTimerType(Qt::PreciseTimer);
    connect(&idleTimer_, &QTimer::timeout, this, &UploadClient::stalled);
    connect(&continueTimer_, &QTimer::timeout, this, [this] {
        sending_ = true;
        pump();
    });
    connect(&throttleTimer_, &QTimer::timeout, this, [this] {
        throttle_->waited();
        write(std::exchange(pending_, {}));
        pump();
    });
}

UploadClient::~UploadClient() { abort(); }

QString UploadClient::statusMessage(int status) {
    switch (status) {
    case 403: return u"The device did not accept the transfer"_s;
    case 429: return u"The device has too many transfers waiting for an answer"_s;
    case 400: return u"The device received no content"_s;
    case 500: return u"The device could not save the transfer"_s;
    case 507: return u"The device does not have enough free space for the transfer"_s;
    default: return u"Server returned status: "_s + QString::number(status);
    }
}

void UploadClient::start() {
    if (request_.filePath) {
        const QString &path = *request_.filePath;
        if (!QFileInfo(path).isFile())
            return fail(0, u"File not found: "_s + path, SendErrorType::fileUnreadable);
        auto file = std::make_unique<QFile>(path);
        if (!file->open(QIODevice::ReadOnly))
            return fail(0, u"Cannot read "_s + path + u": "_s + file->errorString(), SendErrorType::fileUnreadable);
        length_ = file->size();
        file_ = file.get();
        source_ = std::move(file);
    } else {
        auto buffer = std::make_unique<QBuffer>();
        buffer->setData(request_.text);
        buffer->open(QIODevice::ReadOnly);
        length_ = request_.text.size();
        source_ = std::move(buffer);
    }
    // The receiving device refuses an empty body; it is not worth a connection.
    if (length_ == 0)
        return fail(0, u"Nothing to send: "_s + request_.fileName + u" is empty"_s, SendErrorType::emptyFile);
    if (request_.bandwidthLimit > 0)
        throttle_.emplace(request_.bandwidthLimit);

    socket_ = new QTcpSocket(this);
    socket_->setProxy(QNetworkProxy::NoProxy);
    connect(socket_, &QTcpSocket::connected, this, &UploadClient::connected);
    connect(socket_, &QTcpSocket::bytesWritten, this, &UploadClient::written);
    connect(socket_, &QTcpSocket::readyRead, this, &UploadClient::readAnswer);
    connect(socket_, &QTcpSocket::errorOccurred, this, &UploadClient::socketFailed);
    connect(socket_, &QTcpSocket::disconnected, this, &UploadClient::socketFailed);
    idleTimer_.start(connectTimeoutMs);
    sinceProgress_.start();
    socket_->connectToHost(request_.host, request_.port);
}

void UploadClient::connected() {
    wasConnected_ = true;
    QByteArray head = "POST /upload HTTP/1.1\r\nHost: " + headerValue(request_.host) + ':' +
                      QByteArray::number(request_.port) + "\r\n";
    head += "x-filename: " + headerValue(request_.fileName) + "\r\n";
    head += "x-sender-name: " + headerValue(request_.senderName) + "\r\n";
    head += "x-sender-id: " + headerValue(request_.senderId) + "\r\n";
    head += "x-transfer-id: " + headerValue(request_.transferId) + "\r\n";
    if (request_.waitForAnswerSeconds > 0)
        head += "x-wait-for-answer: " + QByteArray::number(request_.waitForAnswerSeconds) + "\r\n";
    if (!request_.textPreview.isEmpty()) {
        QString preview = request_.textPreview;
        if (preview.size() > textPreviewLength)
            preview.truncate(preview.at(textPreviewLength - 1).isHighSurrogate() ? textPreviewLength - 1
                                                                                 : textPreviewLength);
        head += "x-text-preview: " + headerValue(preview) + "\r\n";
    }
    if (request_.transferCount > 0) {
        head += "x-transfer-count: " + QByteArray::number(request_.transferCount) + "\r\n";
        head += "x-transfer-size: " + QByteArray::number(request_.transferSize) + "\r\n";
    }
    head += "content-length: " + QByteArray::number(length_) + "\r\n";
    head += "Expect: 100-continue\r\nConnection: close\r\n\r\n";
    headLeft_ = head.size();
    socket_->write(head);
    idleTimer_.start(request_.idleTimeoutMs);
    continueTimer_.start(continueWaitMs);
}

void UploadClient::pump() {
    qint64 directThisTurn = 0;
    while (!ended_ && sending_ && !throttleTimer_.isActive() && bodyQueued_ < length_ &&
           socket_->bytesToWrite() < maxBuffered) {
        if (!throttle_ && file_) {
            if (directThisTurn >= maxDirectPerTurn) {
                // The kernel would keep taking bytes: let the thread's other events have a turn.
                QMetaObject::invokeMethod(this, &UploadClient::pump, Qt::QueuedConnection);
                return;
            }
            // Direct sending needs the socket's own queue empty; bytesWritten says when it is.
            if (socket_->bytesToWrite() > 0)
                return;
            const qint64 before = bodyQueued_;
            if (!sendDirect())
                return;
            directThisTurn += bodyQueued_ - before;
            continue;
        }
        const qint64 size = std::min(throttle_ ? limitedBlockSize : blockSize, length_ - bodyQueued_);
        const QByteArray block = source_->read(size);
        if (block.isEmpty())
            return fileChanged();
        if (throttle_) {
            const qint64 wait = throttle_->reserve(block.size());
            if (wait > 0) {
                pending_ = block;
                throttleTimer_.start(int(std::min<qint64>(wait, std::numeric_limits<int>::max())));
                // Waiting for the throttle is not a stall.
                idleTimer_.stop();
                return;
            }
            throttle_->waited();
        }
        write(block);
    }
}

// Copies a block from the file (never handing the kernel file pages by reference, which a
// file cut short would turn into zeros already promised) and gives it straight to the kernel.
bool UploadClient::sendDirect() {
    const qint64 length = std::min(blockSize, length_ - bodyQueued_);
    if (directBlock_.size() < length)
        directBlock_.resize(blockSize);
    const ssize_t read = ::pread(file_->handle(), directBlock_.data(), size_t(length), off_t(bodyQueued_));
    if (read <= 0) {
        fileChanged();
        return false;
    }
    bodyQueued_ += read;
    ssize_t sent =
        ::send(int(socket_->socketDescriptor()), directBlock_.constData(), size_t(read), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0)
        sent = 0; // full, or failed: the socket's own queue takes the block and reports either
    idleTimer_.start(request_.idleTimeoutMs);
    if (sent > 0) {
        bodyWritten_ += sent;
        reportProgress();
    }
    if (sent == read)
        return true;
    // What the kernel did not take waits in the socket's queue; its bytesWritten resumes us.
    socket_->write(directBlock_.constData() + sent, read - sent);
    return false;
}

void UploadClient::fileChanged() {
    // Fewer bytes than announced would leave the device waiting for the rest.
    fail(0, u"The file changed while it was being sent: "_s + request_.filePath.value_or(request_.fileName),
         SendErrorType::fileChanged);
}

void UploadClient::write(const QByteArray &block) {
    if (ended_)
        return;
    bodyQueued_ += block.size();
    socket_->write(block);
    idleTimer_.start(request_.idleTimeoutMs);
}

void UploadClient::written(qint64 bytes) {
    const qint64 head = std::min(bytes, headLeft_);
    headLeft_ -= head;
    bodyWritten_ += bytes - head;
    idleTimer_.start(request_.idleTimeoutMs);
    reportProgress();
    pump();
}

void UploadClient::reportProgress() {
    if (bodyWritten_ != reported_ && (sinceProgress_.elapsed() >= progressIntervalMs || bodySent())) {
        reported_ = bodyWritten_;
        sinceProgress_.start();
        Q_EMIT progress(bodyWritten_);
    }
}

void UploadClient::readAnswer() {
    if (ended_)
        return;
    if (answerStatus_) {
        answer_ += socket_->read(maxAnswerBody + 1 - answer_.size());
        if (answer_.size() > maxAnswerBody || (answerLength_ && answer_.size() >= *answerLength_))
            settle();
        return;
    }
    answer_ += socket_->read(maxAnswerHead + 1 - answer_.size());
    for (;;) {
        const qsizetype end = answer_.indexOf("\r\n\r\n");
        if (end < 0) {
            if (answer_.size() > maxAnswerHead)
                fail(0, u"The device sent an answer that could not be read"_s, SendErrorType::badAnswer);
            return;
        }
        const int status = statusOf(answer_);
        if (status == 0)
            return fail(0, u"The device sent an answer that could not be read"_s, SendErrorType::badAnswer);
        const std::optional<qint64> length = contentLengthOf(answer_.left(end));
        answer_.remove(0, end + 4);
        if (status >= 300)
            return fail(status, statusMessage(status), sendErrorTypeOfStatus(status));
        if (status >= 200) {
            // Success waits for the answer's body: it may say how much of ours arrived.
            answerStatus_ = status;
            answerLength_ = length;
            answer_.truncate(maxAnswerBody + 1);
            return readAnswer();
        }
        if (status == 102 && request_.waitForAnswerSeconds > 0 && !sending_) {
            // The device asks its user: the body waits for its "100 Continue" (or its refusal)
            // as long as announced, instead of going after the continue wait.
            continueTimer_.stop();
            idleTimer_.start(std::max(request_.idleTimeoutMs, request_.waitForAnswerSeconds * 1000));
            if (!waitingReported_) {
                waitingReported_ = true;
                Q_EMIT waitingForAnswer();
            }
            continue;
        }
        if (status == 100 && !sending_) {
            continueTimer_.stop();
            sending_ = true;
            pump();
        }
    }
}

void UploadClient::settle() {
    const std::optional<qint64> received = receivedCountOf(answer_);
    if (received && *received != length_)
        return fail(answerStatus_, u"The device received %1 of %2 bytes"_s.arg(*received).arg(length_),
                    SendErrorType::incomplete);
    // A device that counted every byte has them all, whatever the socket has reported yet.
    if (received)
        bodyWritten_ = length_;
    succeed(answerStatus_);
}

void UploadClient::succeed(int status) {
    if (!bodySent())
        return fail(status, u"The device ended the transfer early"_s, SendErrorType::incomplete);
    end();
    Q_EMIT finished(status, QString(), SendErrorType::other);
}

void UploadClient::socketFailed() {
    if (ended_)
        return;
    // An answer may still wait in the buffer behind the error.
    readAnswer();
    if (ended_)
        return;
    // A success answer without a length ends with the connection.
    if (answerStatus_)
        return settle();
    switch (socket_->error()) {
    case QAbstractSocket::ConnectionRefusedError:
        return fail(0, u"The device refused the connection"_s, SendErrorType::cannotConnect);
    case QAbstractSocket::HostNotFoundError:
        return fail(0, u"The device's address could not be found"_s, SendErrorType::cannotConnect);
    default: break;
    }
    if (!wasConnected_)
        return fail(0, u"Could not connect to the device: "_s + socket_->errorString(), SendErrorType::cannotConnect);
    // Bytes the system took may still have been on their way, so "during" covers both.
    fail(0, u"The device closed the connection during the transfer"_s, SendErrorType::disconnected);
}

void UploadClient::stalled() {
    if (socket_ && socket_->state() == QAbstractSocket::ConnectedState)
        fail(0, u"The device stopped responding"_s, SendErrorType::timedOut);
    else
        fail(0, u"The device could not be reached in time"_s, SendErrorType::cannotConnect);
}

void UploadClient::fail(int status, const QString &error, SendErrorType type) {
    if (ended_)
        return;
    end();
    Q_EMIT finished(status, error, type);
}

void UploadClient::end() {
    ended_ = true;
    idleTimer_.stop();
    continueTimer_.stop();
    throttleTimer_.stop();
    pending_.clear();
    if (socket_) {
        socket_->disconnect(this);
        socket_->abort();
    }
    file_ = nullptr;
    source_.reset();
}

void UploadClient::abort() {
    if (!ended_)
        end();
}

} // namespace qf
