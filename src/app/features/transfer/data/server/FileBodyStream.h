#pragma once

#include "common/utils/BandwidthThrottle.h"
#include "features/transfer/data/server/HttpMessage.h"
#include "platform/ServerSystemCalls.h"

#include <QObject>

class QTcpSocket;

namespace qf::http {

// Sends a part of a file as a response body: 64 KiB chunks, written only while the socket has
// few bytes queued, each chunk passing the response's own throttle. Without a limit, larger
// blocks go from the file straight to the kernel's socket buffer, the response head in the same
// call as the first block. Every byte sent is copied from
// the file when it is read, never handed to the kernel by reference (sendfile): a file cut short
// under a response would otherwise send zeros in place of bytes already promised.
class FileBodyStream : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 chunkSize = 64 * 1024;
    static constexpr qint64 maxQueued = 4 * chunkSize;
    static constexpr qint64 directBlockSize = 128 * 1024;
    static constexpr qint64 maxDirectPerTurn = 1024 * 1024;

    // `head` is sent before the body.
    FileBodyStream(QTcpSocket *socket, FileBody body, QByteArray head, ServerSystemCalls &system,
                   QObject *parent = nullptr);

    // Queues as much as the socket takes now; call again whenever the socket wrote bytes.
    void pump();
    bool isWaitingForThrottle() const { return waiting_; }

Q_SIGNALS:
    // All bytes handed to the socket (complete), or the file ended early or failed to read.
    void finished(bool complete);

private:
    enum class Direct { sent, wait, ended };
    Direct sendDirect();
    bool writeChunk(qint64 length);
    void writeHead();
    void end(bool complete);

    QTcpSocket *socket_;
    ServerSystemCalls &system_;
    FileBody body_;
    BandwidthThrottle throttle_;
    qint64 offset_;
    qint64 remaining_;
    bool waiting_ = false;
    bool done_ = false;
    QByteArray head_; // until it is handed over
};

} // namespace qf::http
