#pragma once

#include "features/transfer/data/FileServerCallbacks.h"
#include "features/transfer/data/FileServerSnapshot.h"
#include "features/transfer/data/server/ConnectionLimits.h"
#include "features/transfer/domain/ServerAddressInfo.h"
#include "platform/ServerSystemCalls.h"

#include <QHostAddress>
#include <QObject>
#include <memory>

class QThread;

namespace qf {

// The HTTP server through which other devices list, download and push items.
//
// Threads: this handle lives on the thread that starts it (the main thread). The listener, the
// connections, the control channel and the routes live on a thread of their own with its own
// event loop, which the handle starts and, when destroyed, stops after closing every
// connection. The server reads the rest of the application only through the latest
// FileServerSnapshot, which publish() replaces from any thread; it reports received transfers
// by posting onTransferReceived to the handle's thread. No QObject is shared between the two.
class HttpFileServer : public QObject {
    Q_OBJECT
public:
    // Starts listening, on IPv6 and IPv4 of every interface unless told otherwise (IPv4 alone
    // where the kernel has no IPv6), and returns once the port is known; throws on failure.
    // The port is `preferredPort`, else one of the few after it, else one the system picks;
    // with 0 the system picks at once.
    static std::shared_ptr<HttpFileServer> start(FileServerSnapshotPtr snapshot, FileServerCallbacks callbacks,
                                                 std::shared_ptr<ServerSystemCalls> system,
                                                 http::ConnectionLimits limits = {},
                                                 const QHostAddress &address = QHostAddress(QHostAddress::Any),
                                                 quint16 preferredPort = 0);
    ~HttpFileServer() override;

    quint16 port() const { return address_.port; }
    const ServerAddressInfo &addressInfo() const { return address_; }

    // The next request sees `snapshot`; requests under way keep the one they started with.
    void publish(FileServerSnapshotPtr snapshot) { snapshots_->publish(std::move(snapshot)); }
    FileServerSnapshotPtr snapshot() const { return snapshots_->current(); }

    // Sockets the control channel holds now; asked on the server thread, the caller waiting.
    int openControlConnections() const;

    class Core;

private:
    explicit HttpFileServer(FileServerSnapshotPtr snapshot);

    std::shared_ptr<FileServerSnapshotSlot> snapshots_;
    std::unique_ptr<QThread> thread_;
    QObject *anchor_ = nullptr; // lives on the server thread: work is posted to it
    Core *core_ = nullptr;      // created, used and destroyed on the server thread only
    ServerAddressInfo address_;
};

} // namespace qf
