#include "features/transfer/data/server/FileBodyStream.h"

#include "features/transfer/data/server/SocketWrite.h"

#include <QFile>
#include <QTcpSocket>
#include <QTimer>

namespace qf::http {

FileBodyStream::FileBodyStream(QTcpSocket *socket, FileBody body, QByteArray head, ServerSystemCalls &system,
                               QObject *parent)
    : QObject(parent), socket_(socket), system_(system), body_(std::move(body)), throttle_(body_.bandwidthLimit),
      offset_(body_.offset), remaining_(body_.length), head_(std::move(head)) {}

void FileBodyStream::writeHead() {
    if (!head_.isEmpty())
        socket_->write(std::exchange(head_, {}));
}

void FileBodyStream::pump() {
    if (waiting_ || done_)
        return;
    if (throttle_.isLimited() || socket_->bytesToWrite() > 0 || remaining_ == 0)
        writeHead(); // otherwise it goes with the first block
    qint64 sentDirectly = 0;
    while (remaining_ > 0 && socket_->bytesToWrite() < maxQueued) {
        if (!throttle_.isLimited()) {
            if (sentDirectly >= maxDirectPerTurn) {
                // A fast reader would keep the kernel taking bytes: let other connections have a turn.
                QMetaObject::invokeMethod(this, &FileBodyStream::pump, Qt::QueuedConnection);
                return;
            }
            // Direct sending needs the socket's own queue empty; bytesWritten says when it is.
            if (socket_->bytesToWrite() > 0)
                return;
            const qint64 before = remaining_;
            if (sendDirect() != Direct::sent)
                return;
            sentDirectly += before - remaining_;
            continue;
        }
        const qint64 length = qMin(chunkSize, remaining_);
        const qint64 wait = throttle_.reserve(length);
        if (wait > 0) {
            waiting_ = true;
            QTimer::singleShot(std::chrono::milliseconds(wait), Qt::PreciseTimer, this, [this, length] {
                waiting_ = false;
                throttle_.waited();
                if (writeChunk(length))
                    pump();
            });
            return;
        }
        throttle_.waited();
        if (!writeChunk(length))
            return;
    }
    if (remaining_ == 0)
        end(true);
}

FileBodyStream::Direct FileBodyStream::sendDirect() {
    const qint64 length = qMin(directBlockSize, remaining_);
    // One block for every response on the thread: it is free again when this call returns, and
    // a block of this size allocated per response would be mapped and faulted in every time.
    thread_local QByteArray block(directBlockSize, Qt::Uninitialized);
    const qint64 read = system_.readAt(body_.file->handle(), block.data(), length, offset_);
    if (read <= 0) {
        writeHead();
        end(false); // the file ended early or cannot be read: the response ends here
        return Direct::ended;
    }
    offset_ += read;
    remaining_ -= read;
    const QByteArray head = std::exchange(head_, {});
    const qint64 sent = writeNow(socket_, system_, head, QByteArrayView(block.constData(), read));
    // What the kernel did not take waits in the socket's queue; its bytesWritten resumes us.
    return sent == head.size() + read ? Direct::sent : Direct::wait;
}

bool FileBodyStream::writeChunk(qint64 length) {
    // At its own offset: other responses may read the same open file.
    QByteArray chunk(length, Qt::Uninitialized);
    const qint64 read = system_.readAt(body_.file->handle(), chunk.data(), length, offset_);
    if (read <= 0) {
        end(false);
        return false;
    }
    chunk.truncate(read);
    socket_->write(chunk);
    offset_ += read;
    remaining_ -= read;
    return true;
}

void FileBodyStream::end(bool complete) {
    if (done_)
        return;
    done_ = true;
    Q_EMIT finished(complete);
}

} // namespace qf::http
