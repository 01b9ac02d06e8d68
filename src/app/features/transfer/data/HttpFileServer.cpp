#include "features/transfer/data/HttpFileServer.h"

#include "features/transfer/data/server/ConnectionPool.h"
#include "features/transfer/data/server/ControlChannel.h"
#include "features/transfer/data/server/FileServerRouter.h"
#include "features/transfer/data/server/HttpConnection.h"
#include "features/transfer/data/server/QueuedCallback.h"
#include "main/Logger.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <unistd.h>

namespace qf {

namespace {

constexpr int listenBacklog = 511;
// Ports after a taken preferred one tried before the system picks: few, so that an address
// written down still works after a restart while another program holds the port.
constexpr int nextPortsTried = 10;

// The ports to ask for, in order; 0 lets the system pick.
QList<quint16> portsToTry(quint16 preferredPort) {
    QList<quint16> ports;
    for (int port = preferredPort; preferredPort != 0 && port <= 65535 && ports.size() <= nextPortsTried; ++port)
        ports.append(quint16(port));
    ports.append(0);
    return ports;
}

} // namespace

// Everything that lives on the server thread: the listener, the connection pool, the control
// channel and the routes. Created and destroyed on that thread.
class HttpFileServer::Core : public QObject {
public:
    Core(std::shared_ptr<const FileServerSnapshotSlot> snapshots, FileServerCallbacks callbacks,
         std::shared_ptr<ServerSystemCalls> system, http::ConnectionLimits limits);

    ServerAddressInfo listen(const QHostAddress &address, quint16 preferredPort); // throws on failure
    int openControlConnections() const { return controlChannel_->openConnections(); }

private:
    bool tryListen(const QHostAddress &address, quint16 preferredPort);
    void acceptConnections();
    void pauseAccepting(int error);
    void resumeAccepting();

    std::shared_ptr<ServerSystemCalls> system_;
    http::ConnectionLimits limits_;
    QTcpServer *listener_;
    QSocketNotifier *acceptNotifier_ = nullptr; // accepting is ours: see listen()
    http::ControlChannel *controlChannel_;
    std::unique_ptr<http::FileServerRouter> router_;
    http::ConnectionPool *pool_;
    bool acceptPaused_ = false;
    QElapsedTimer acceptWarned_; // when the last accept failure was logged
};

HttpFileServer::Core::Core(std::shared_ptr<const FileServerSnapshotSlot> snapshots, FileServerCallbacks callbacks,
                           std::shared_ptr<ServerSystemCalls> system, http::ConnectionLimits limits)
    : system_(std::move(system)), limits_(limits), listener_(new QTcpServer(this)),
      controlChannel_(new http::ControlChannel(limits_, this)),
      router_(std::make_unique<http::FileServerRouter>(std::move(snapshots), std::move(callbacks), *system_,
                                                       *controlChannel_, limits_)),
      pool_(new http::ConnectionPool(
          limits,
          [this](QTcpSocket *socket) { return new http::HttpConnection(socket, *router_, limits_, *system_, this); },
          this)) {
    connect(pool_, &http::ConnectionPool::released, this, &Core::resumeAccepting);
}

bool HttpFileServer::Core::tryListen(const QHostAddress &address, quint16 preferredPort) {
    for (const quint16 port : portsToTry(preferredPort)) {
        if (listener_->listen(address, port))
            return true;
        if (listener_->serverError() != QAbstractSocket::AddressInUseError)
            return false;
        if (port != 0)
            logger(lcServer()).info(QStringLiteral("Port %1 is taken").arg(port));
    }
    return false;
}

ServerAddressInfo HttpFileServer::Core::listen(const QHostAddress &address, quint16 preferredPort) {
    // A burst of peers connecting at once waits in the kernel's queue instead of being dropped
    // and retried a second later; the pending list is drained at once anyway.
    listener_->setListenBacklogSize(listenBacklog);
    listener_->setMaxPendingConnections(limits_.maxConnections);
    // Any is one IPv6 socket that takes IPv4 as well (Qt leaves IPV6_V6ONLY off for it).
    bool listening = tryListen(address, preferredPort);
    if (!listening && address == QHostAddress(QHostAddress::Any) &&
        listener_->serverError() != QAbstractSocket::AddressInUseError) {
        logger(lcServer())
            .warning(QStringLiteral("⚠️ Cannot listen on IPv6 (%1), listening on IPv4 alone")
                         .arg(listener_->errorString()));
        listening = tryListen(QHostAddress(QHostAddress::AnyIPv4), preferredPort);
    }
    if (!listening) {
        const QString reason = listener_->errorString();
        throw std::runtime_error(
            QStringLiteral("Cannot listen on %1: %2").arg(address.toString(), reason).toStdString());
    }
    ServerAddressInfo info;
    info.port = listener_->serverPort();
    info.preferredPort = preferredPort;
    info.preferredPortTaken = preferredPort != 0 && info.port != preferredPort;
    if (info.preferredPortTaken)
        logger(lcServer())
            .warning(
                QStringLiteral("⚠️ The preferred port %1 is taken, using %2").arg(preferredPort).arg(info.port));
    // The listener's own accepting stays off: after one empty accept, Qt 6.4 keeps reporting the
    // listener's first error, so running out of descriptors never paused it and the loop spun.
    listener_->pauseAccepting();
    acceptNotifier_ = new QSocketNotifier(listener_->socketDescriptor(), QSocketNotifier::Read, this);
    connect(acceptNotifier_, &QSocketNotifier::activated, this, &Core::acceptConnections);
    return info;
}

void HttpFileServer::Core::acceptConnections() {
    // Until none waits: a burst is taken in one turn.
    while (!acceptPaused_) {
        const qintptr descriptor = system_->acceptConnection(listener_->socketDescriptor());
        if (descriptor < 0) {
            const int error = errno;
            if (error == EAGAIN || error == EWOULDBLOCK)
                return;
            if (error == EINTR || error == ECONNABORTED)
                continue;
            pauseAccepting(error);
            return;
        }
        auto *socket = new QTcpSocket;
        if (!socket->setSocketDescriptor(descriptor)) {
            ::close(int(descriptor));
            delete socket;
            continue;
        }
        pool_->offer(socket);
    }
}

void HttpFileServer::Core::pauseAccepting(int error) {
    // Out of descriptors (or another lasting failure): the pending connection stays in the
    // backlog and would wake the loop again at once. Wait a little, or until a place is freed.
    acceptPaused_ = true;
    acceptNotifier_->setEnabled(false);
    if (!acceptWarned_.isValid() || acceptWarned_.hasExpired(10 * 1000)) {
        acceptWarned_.start();
        logger(lcServer())
            .warning(QStringLiteral("⚠️ Cannot accept connections: ") +
                     QString::fromLocal8Bit(std::strerror(error)));
    }
    QTimer::singleShot(limits_.acceptPauseMs, this, &Core::resumeAccepting);
}

void HttpFileServer::Core::resumeAccepting() {
    if (!acceptPaused_)
        return;
    acceptPaused_ = false;
    acceptNotifier_->setEnabled(true);
}

HttpFileServer::HttpFileServer(FileServerSnapshotPtr snapshot)
    : snapshots_(std::make_shared<FileServerSnapshotSlot>(std::move(snapshot))), thread_(std::make_unique<QThread>()),
      anchor_(new QObject) {
    thread_->setObjectName(QStringLiteral("HttpFileServer"));
    anchor_->moveToThread(thread_.get());
}

std::shared_ptr<HttpFileServer> HttpFileServer::start(FileServerSnapshotPtr snapshot, FileServerCallbacks callbacks,
                                                      std::shared_ptr<ServerSystemCalls> system,
                                                      http::ConnectionLimits limits, const QHostAddress &address,
                                                      quint16 preferredPort) {
    if (!system)
        throw std::invalid_argument("The file server needs the system's calls");
    std::shared_ptr<HttpFileServer> server(new HttpFileServer(std::move(snapshot)));
    // Reports hop to this thread; the relay is made here, where it lives.
    if (callbacks.onTransferReceived) {
        callbacks.onTransferReceived = http::queuedCallback<TransferJob>(
            server.get(), [report = std::move(callbacks.onTransferReceived)](TransferJob job) { report(job); });
    }
    if (callbacks.askToAccept) {
        callbacks.askToAccept = http::queuedCallback<PushQuestion>(
            server.get(), [ask = std::move(callbacks.askToAccept)](PushQuestion question) { ask(question); });
    }
    if (callbacks.onQuestionClosed) {
        callbacks.onQuestionClosed = http::queuedCallback<QString>(
            server.get(), [report = std::move(callbacks.onQuestionClosed)](QString id) { report(id); });
    }
    server->thread_->start();
    std::exception_ptr failure;
    HttpFileServer *self = server.get();
    // The caller waits for the port without running its event loop (no nested loop).
    QMetaObject::invokeMethod(
        server->anchor_,
        [self, &callbacks, &system, limits, &address, preferredPort, &failure] {
            try {
                auto core = std::make_unique<Core>(self->snapshots_, std::move(callbacks), std::move(system), limits);
                self->address_ = core->listen(address, preferredPort);
                self->core_ = core.release();
            } catch (...) {
                failure = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (failure)
        std::rethrow_exception(failure); // the destructor stops the thread
    logger(lcServer())
        .info(QStringLiteral("✅ HTTP server listening on %1:%2").arg(address.toString()).arg(server->port()));
    return server;
}

int HttpFileServer::openControlConnections() const {
    int open = 0;
    QMetaObject::invokeMethod(
        anchor_, [this, &open] { open = core_ ? core_->openControlConnections() : 0; }, Qt::BlockingQueuedConnection);
    return open;
}

HttpFileServer::~HttpFileServer() {
    if (thread_->isRunning()) {
        QMetaObject::invokeMethod(anchor_, [this] {
            delete core_; // closes every connection
            core_ = nullptr;
            // What the connections left for later (deleteLater, queued answers) goes now, while
            // the thread still runs its loop.
            QCoreApplication::sendPostedEvents(nullptr, 0);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QThread::currentThread()->quit();
        });
        thread_->wait();
    }
    delete anchor_;
}

} // namespace qf
