/*
 * Accepts local-socket connections and gives each a Connection, which reads one request line and
 * then either answers another launch directly or starts a command. The Connection is also the
 * command's CommandOutput, so its text, errors, progress and exit status all leave through send as
 * JSON lines. started_ marks that the input has been judged, finished_ that the exit line was
 * produced, and closing_ that nothing more may be written. The server's open_ counts live
 * connections and is what accept checks against the limit.
 */
#include "cli/OwnerServer.h"

#include "cli/Commands.h"
#include "cli/OwnerAddress.h"
#include "main/Logger.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace qf::cli {

// One request and its answer. Deletes itself when the other side goes.
class OwnerServer::Connection : public QObject, private CommandOutput {
public:
    Connection(OwnerServer &server, QLocalSocket *socket) : QObject(&server), server_(server), socket_(socket) {
        socket->setParent(this);
        // Whatever follows the request stays in the kernel's buffer: memory stays bounded.
        socket->setReadBufferSize(64 * 1024);
        // Paired with the decrement in the destructor, so open_ stays right however the connection
        // ends.
        ++server_.open_;
        connect(socket, &QLocalSocket::readyRead, this, &Connection::read);
        connect(socket, &QLocalSocket::disconnected, this, &Connection::gone);
        // A request must arrive whole and soon; a connection that says nothing is closed.
        QTimer::singleShot(requestTimeoutMs, this, [this] {
            if (!started_)
                close();
        });
        // Bytes that came in before readyRead was connected may raise no further signal, so look
        // once by hand.
        read();
    }

    ~Connection() override { --server_.open_; }

private:
    // A request may arrive in several pieces; they gather in buffer_ until a newline shows up.
    // Whatever follows that newline is dropped.
    void read() {
        if (started_ || closing_)
            return;
        buffer_ += socket_->readAll();
        const qsizetype end = buffer_.indexOf('\n');
        // Without a newline the connection keeps waiting while the buffer holds at most 1048576
        // bytes; one byte more is refused. A newline found beyond the limit implies a buffer over
        // the limit, so that case is refused too.
        if (end < 0 || end > maxRequestBytes) {
            if (buffer_.size() > maxRequestBytes) {
                started_ = true;
                buffer_.clear();
                refuse(u"The request is too long"_s);
            }
            return;
        }
        // Set before handling, so that the request timeout leaves a running command alone and
        // later input is ignored.
        started_ = true;
        handle(buffer_.left(end));
        buffer_.clear();
    }

    void handle(const QByteArray &line) {
        Json request;
        try {
            request = json::parseObject(line);
        } catch (...) {
            return refuse(u"Not a request"_s);
        }
        // The "request" key decides first: an object that has it is never taken as a command.
        if (request.contains("request"))
            return handleLaunch(request);
        // Needed only for the log line below; the command itself comes from invocationFromJson.
        const QString name = request.contains("command") && request["command"].is_string()
                                 ? json::toQString(request["command"].get<std::string>())
                                 : QString();
        const std::optional<Invocation> invocation = invocationFromJson(request);
        if (!invocation)
            return refuse(u"Not a request"_s);
        // Only a notice, sent ahead of the command's own output: the command still starts.
        if (invocation->command == Command::get && invocation->limit >= 0)
            error(u"The running QuillFerry downloads at its own bandwidth limit; --limit is not used"_s);
        logger(lcApp()).debug(u"Command from the command line: "_s + name);
        command_ = startCommand(*invocation, {server_.container_, true}, *this);
    }

    // "hello" has an empty branch because the common answer below is all it needs. "raise" is
    // accepted only by a window and "handOver" only by a headless owner; in the other role they
    // are refused like an unknown word.
    void handleLaunch(const Json &request) {
        const QString what = json::optionalString(request, "request").value_or(QString());
        const bool window = server_.role_ == Role::window;
        if (what == u"hello"_s) {
        } else if (what == u"raise"_s && window) {
            Q_EMIT server_.raiseRequested();
        } else if (what == u"handOver"_s && !window) {
            // No new requests from now on; quits once the answer is out, and the window then
            // finds the lock free.
            server_.server_->close();
            connect(socket_, &QLocalSocket::disconnected, &server_, &OwnerServer::handOverRequested);
        } else {
            return refuse(u"Not a request"_s);
        }
        // Role and exit status share one line, so this single line is the whole answer.
        Json answer = Json::object();
        answer["owner"] = window ? "window" : "headless";
        answer["exit"] = 0;
        send(answer);
        close();
    }

    // An err line followed by exit status 1, the same shape as a command that failed.
    void refuse(const QString &message) {
        error(message);
        done(1);
    }

    void send(const Json &line) {
        if (closing_)
            return;
        socket_->write(json::dump(line) + '\n');
    }

    void out(const QString &text) override {
        if (text.isEmpty())
            return;
        Json line = Json::object();
        line["out"] = json::string(text);
        send(line);
    }
    void error(const QString &message) override {
        Json line = Json::object();
        line["err"] = json::string(message);
        send(line);
    }
    void progress(const QString &text) override {
        // Only the latest matters: a slow reader never makes the owner hold a backlog.
        if (socket_->bytesToWrite() > 64 * 1024)
            return;
        Json line = Json::object();
        line["progress"] = json::string(text);
        send(line);
    }
    void progressDone() override {
        Json line = Json::object();
        line["progressDone"] = true;
        send(line);
    }
    void done(int code) override {
        Json line = Json::object();
        line["exit"] = code;
        send(line);
        // Tells gone() that the disconnect which follows is a normal end and not a caller who
        // left, so the command is not interrupted.
        finished_ = true;
        // The command may be in the middle of its own call: it goes on the next turn.
        QTimer::singleShot(0, this, [this] { close(); });
    }

    // Disconnecting lets lines already written go out first; the disconnected signal then leads to
    // gone(), which deletes the object.
    void close() {
        if (closing_)
            return;
        closing_ = true;
        socket_->disconnectFromServer();
        // An already unconnected socket will not signal disconnected again, so deletion has to be
        // arranged here.
        if (socket_->state() == QLocalSocket::UnconnectedState)
            deleteLater();
    }

    // Also reached when the caller leaves early; a command still running is then told to stop
    // before its output disappears.
    void gone() {
        if (command_ && !finished_)
            command_->interrupt();
        closing_ = true;
        deleteLater();
    }

    OwnerServer &server_;
    QLocalSocket *socket_;
    QByteArray buffer_;
    // Stays null for launch requests and refused lines, hence the check in gone().
    std::unique_ptr<RunningCommand> command_;
    bool started_ = false;
    bool finished_ = false;
    bool closing_ = false;
};

OwnerServer::OwnerServer(AppContainer &container, Role role, QObject *parent)
    : QObject(parent), container_(container), role_(role), server_(new QLocalServer(this)) {
    // Has to be set before listen, which applies it when it creates the socket.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    server_->setMaxPendingConnections(maxConnections);
    connect(server_, &QLocalServer::newConnection, this, &OwnerServer::accept);
}

// Left to QObject's own child cleanup, the connections would be deleted after the server's members
// are gone, yet each of them still decrements open_.
OwnerServer::~OwnerServer() {
    // Commands end before the container they use.
    for (Connection *connection : findChildren<Connection *>(Qt::FindDirectChildrenOnly))
        delete connection;
}

std::optional<QString> OwnerServer::listen(const QString &socketPath) {
    if (const auto refused = owner::prepareSocketFolder(socketPath))
        return refused;
    // A leftover socket file would make listen fail because the address is in use.
    QLocalServer::removeServer(socketPath);
    if (!server_->listen(socketPath))
        return server_->errorString();
    logger(lcApp()).info(u"Listening for the command line at "_s + socketPath);
    return std::nullopt;
}

// One signal may stand for several waiting connections, so the queue is drained.
void OwnerServer::accept() {
    while (QLocalSocket *socket = server_->nextPendingConnection()) {
        // With 16 connections open, the next one is dropped without an answer line.
        if (open_ >= maxConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // Not leaked: the server is its parent, and it deletes itself once the socket disconnects.
        new Connection(*this, socket);
    }
}

} // namespace qf::cli
