#pragma once

#include "common/utils/BandwidthThrottle.h"
#include "features/transfer/domain/SendErrorType.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>
#include <optional>

class QFile;
class QIODevice;
class QTcpSocket;

namespace qf {

// One push of a file or a text to another device's POST "/upload".
struct UploadRequest {
    QString host; // the peer's address
    quint16 port = 0;
    QString fileName; // "x-filename"
    QString senderName;
    QString senderId;
    QString transferId;
    std::optional<QString> filePath; // a file body, read block by block; else `text`
    QByteArray text;
    qint64 bandwidthLimit = 0; // bytes per second; 0 or less is unlimited
    int idleTimeoutMs = 60000; // no byte moved either way (throttle waits excepted)
    // Announced to the device ("x-wait-for-answer"), which may then ask its user first. When it
    // says it does ("102 Processing"), the body waits for its "100 Continue" this long; a device
    // that says nothing gets the body after the continue wait, as always. 0 announces nothing.
    int waitForAnswerSeconds = 0;
    QString textPreview; // "x-text-preview": the start of a text, shown in the device's question
    // Of the whole transfer ("x-transfer-count", "x-transfer-size"), when it has several items; 0
    // announces nothing.
    int transferCount = 0;
    qint64 transferSize = 0;
};

// Sends one upload with a fixed Content-Length and reads the answer: its status, and for a
// success the count of bytes the device says it received, which must be the whole body. The body
// streams from the file through the bandwidth throttle with at most a block and the socket's
// bounded buffer in memory; without a limit blocks go from the file straight to the kernel. It asks for "100-continue",
// so a device that refuses the upload answers before any of the body is sent. Lives on one thread; start() and abort()
// are called there.
class UploadClient : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 blockSize = 256 * 1024;
    static constexpr qint64 limitedBlockSize = 64 * 1024; // finer pacing under a limit
    static constexpr qint64 maxBuffered = 1024 * 1024;    // body bytes queued in the socket
    static constexpr qint64 maxDirectPerTurn = 8 * 1024 * 1024;
    static constexpr qint64 maxAnswerHead = 16 * 1024;
    static constexpr qint64 maxAnswerBody = 16 * 1024;
    static constexpr int progressIntervalMs = 100;
    static constexpr int continueWaitMs = 1000; // then the body goes anyway, as for a device that ignores the ask
    static constexpr int connectTimeoutMs = 15000;
    static constexpr qsizetype textPreviewLength = 80;

    explicit UploadClient(UploadRequest request, QObject *parent = nullptr);
    ~UploadClient() override;

    void start();
    // Ends the request at once; no signal follows.
    void abort();

    // The message a user reads for an answer outside 200..299.
    static QString statusMessage(int status);

Q_SIGNALS:
    // Body bytes handed to the system so far; at most every progressIntervalMs.
    void progress(qint64 sentBytes);
    // The device said that its user is being asked.
    void waitingForAnswer();
    // `error` is empty on success (then `type` means nothing); `status` is the answer's code, or
    // 0 when none came.
    void finished(int status, const QString &error, qf::SendErrorType type);

private:
    void connected();
    void pump();
    void write(const QByteArray &block);
    // Whether the kernel took a whole block; else the rest waits in the socket's queue (or the upload failed).
    bool sendDirect();
    void fileChanged();
    void written(qint64 bytes);
    void reportProgress();
    void readAnswer();
    void socketFailed();
    void stalled();
    // The success answer is complete (or as much of it as is read): checks its count of bytes.
    void settle();
    void succeed(int status);
    void fail(int status, const QString &error, SendErrorType type);
    void end();
    bool bodySent() const { return bodyWritten_ >= length_; }

    UploadRequest request_;
    std::unique_ptr<QIODevice> source_;
    QFile *file_ = nullptr;  // source_ when it is a file
    QByteArray directBlock_; // reused for unlimited file bodies
    std::optional<BandwidthThrottle> throttle_;
    QTcpSocket *socket_ = nullptr;
    // Children, so that they move with the client to its thread.
    QTimer idleTimer_;
    QTimer continueTimer_;
    QTimer throttleTimer_;
    QElapsedTimer sinceProgress_;
    QByteArray answer_;
    int answerStatus_ = 0;               // a success status whose body is being read
    std::optional<qint64> answerLength_; // ... and that body's length, when given
    QByteArray pending_;                 // a block waiting for the throttle
    qint64 length_ = 0;
    qint64 headLeft_ = 0;    // head bytes not yet written to the system
    qint64 bodyQueued_ = 0;  // body bytes handed to the socket
    qint64 bodyWritten_ = 0; // ... and written to the system
    qint64 reported_ = -1;
    bool wasConnected_ = false;
    bool sending_ = false; // the body may go out
    bool waitingReported_ = false;
    bool ended_ = false;
};

} // namespace qf
