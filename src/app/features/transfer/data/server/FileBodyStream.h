#pragma once

#include "common/utils/BandwidthThrottle.h"
#include "features/transfer/data/server/HttpMessage.h"
#include "platform/ServerSystemCalls.h"

#include <QObject>

class QTimer;

class QTcpSocket;

namespace qf::http {

// Sends a part of a file as a response body: 64 KiB chunks, written only while the socket has
// few bytes queued, each chunk passing the response's own throttle. Without a limit, larger
// blocks go from the file straight to the kernel's socket buffer, the response head in the same
// call as the first block.
//
// Large bodies without a limit go by reference to the file's pages (sendfile), without a copy.
// A file cut short under such a response leaves zeros in pages the socket still holds, so the
// file's length is checked after every block and once more when the peer has acknowledged the
// last byte: a file that shrank resets the connection, and what was queued never arrives as a
// complete answer.
class FileBodyStream : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 chunkSize = 64 * 1024;
    static constexpr qint64 maxQueued = 4 * chunkSize;
    static constexpr qint64 directBlockSize = 128 * 1024;
    static constexpr qint64 maxDirectPerTurn = 1024 * 1024;
    static constexpr qint64 byReferenceFrom = 1024 * 1024; // smaller bodies are copied
    static constexpr qint64 byReferenceBlockSize = 512 * 1024;

    // `head` is sent before the body.
    FileBodyStream(QTcpSocket *socket, FileBody body, QByteArray head, ServerSystemCalls &system,
                   QObject *parent = nullptr);

    // Queues as much as the socket takes now; call again whenever the socket wrote bytes.
    void pump();
    bool isWaitingForThrottle() const { return waiting_; }

Q_SIGNALS:
    // All bytes handed to the socket (complete), or the file ended early or failed to read.
    void finished(bool complete);
    // The file shrank under a body sent by reference: the connection must be reset (closing
    // resets it), nothing more is sent.
    void broken();

private:
    enum class Direct { sent, wait, ended };
    Direct sendDirect();
    Direct sendByReference();
    bool fileStillCoversBody();
    void confirmWhenAcknowledged();
    void breakOff();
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
    bool byReference_;
    QTimer *acknowledged_ = nullptr; // polls for the peer's last acknowledgement
    QByteArray head_;                // until it is handed over
};

} // namespace qf::http
