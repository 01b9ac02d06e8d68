/*
 * Talks to an owner over a local socket, one JSON object per line. After connect, send delivers
 * replies through callbacks as the socket signals them, while ask blocks for a single reply. Both
 * collect bytes in buffer_ until a newline completes a line.
 */
#include "cli/OwnerClient.h"

namespace qf::cli {

std::unique_ptr<OwnerClient> OwnerClient::connect(const QString &socketPath) {
    auto socket = std::make_unique<QLocalSocket>();
    socket->connectToServer(socketPath);
    // A local connection is made or refused at once; the wait only covers a busy owner.
    if (!socket->waitForConnected(2000))
        return nullptr;
    return std::unique_ptr<OwnerClient>(new OwnerClient(std::move(socket)));
}

void OwnerClient::send(const Json &request, std::function<void(const Json &)> line,
                       std::function<void(std::optional<int>)> closed) {
    line_ = std::move(line);
    closed_ = std::move(closed);
    QObject::connect(socket_.get(), &QLocalSocket::readyRead, socket_.get(), [this] { read(); });
    QObject::connect(socket_.get(), &QLocalSocket::disconnected, socket_.get(), [this] {
        // The last bytes, perhaps with the exit status, may still be unread, so they are taken
        // before closed_ runs.
        read();
        if (closed_)
            std::exchange(closed_, {})(exit_);
    });
    socket_->write(json::dump(request) + '\n');
    socket_->flush();
}

void OwnerClient::close() {
    // Callbacks and signals go first, so that abort does not report an end to the caller.
    line_ = {};
    closed_ = {};
    QObject::disconnect(socket_.get(), nullptr, nullptr, nullptr);
    socket_->abort();
}

void OwnerClient::read() {
    buffer_ += socket_->readAll();
    qsizetype end;
    // One read may bring several lines or part of one: after {"a":1}, a newline and {"b" the first
    // object is delivered and {"b" waits for more.
    while ((end = buffer_.indexOf('\n')) >= 0) {
        const QByteArray text = buffer_.left(end);
        buffer_.remove(0, end + 1);
        Json line;
        try {
            line = json::parseObject(text);
        } catch (...) {
            continue;
        }
        if (line.contains("exit") && line["exit"].is_number_integer())
            exit_ = line["exit"].get<int>();
        if (line_)
            line_(line);
    }
    // Only an unfinished line is left here, so the limit bounds that and not the whole stream.
    if (buffer_.size() > maxLineBytes) {
        buffer_.clear();
        socket_->abort();
    }
}

// The timeout applies to each wait, so a reply arriving in pieces may take longer in total.
std::optional<Json> OwnerClient::ask(const Json &request, int timeoutMs) {
    socket_->write(json::dump(request) + '\n');
    if (!socket_->waitForBytesWritten(timeoutMs))
        return std::nullopt;
    while (buffer_.indexOf('\n') < 0) {
        if (!socket_->waitForReadyRead(timeoutMs))
            return std::nullopt;
        buffer_ += socket_->readAll();
        if (buffer_.size() > maxLineBytes)
            return std::nullopt;
    }
    try {
        return json::parseObject(buffer_.left(buffer_.indexOf('\n')));
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace qf::cli
