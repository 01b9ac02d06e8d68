#include "features/transfer/data/server/FileBodyStream.h"

#include "features/transfer/data/server/SocketWrite.h"

#include <QFile>
#include <QTcpSocket>
#include <QTimer>
#include <cerrno>

namespace qf::http {

FileBodyStream::FileBodyStream(QTcpSocket *socket, FileBody body, QByteArray head, ServerSystemCalls &system,
                               QObject *parent)
    : QObject(parent), socket_(socket), system_(system), body_(std::move(body)), throttle_(body_.bandwidthLimit),
      offset_(body_.offset), remaining_(body_.length),
      byReference_(!throttle_.isLimited() && body_.length >= byReferenceFrom), head_(std::move(head)) {}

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
            if ((byReference_ ? sendByReference() : sendDirect()) != Direct::sent)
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
    if (remaining_ == 0) {
        if (byReference_)
            confirmWhenAcknowledged();
        else
            end(true);
    }
}

FileBodyStream::Direct FileBodyStream::sendByReference() {
    if (!head_.isEmpty()) {
        // The head goes first, copied; the kernel's queue then takes the file's pages behind it.
        const QByteArray head = std::exchange(head_, {});
        if (writeNow(socket_, system_, head) < head.size())
            return Direct::wait;
    }
    const qint64 length = qMin(byReferenceBlockSize, remaining_);
    const qint64 sent = system_.sendFileNow(socket_->socketDescriptor(), body_.file->handle(), offset_, length);
    if (sent > 0) {
        offset_ += sent;
        remaining_ -= sent;
        if (!fileStillCoversBody()) {
            breakOff();
            return Direct::ended;
        }
        return Direct::sent;
    }
    if (sent == 0) { // the file ended before the body did
        breakOff();
        return Direct::ended;
    }
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
        end(false); // the connection failed; the socket reports it
        return Direct::ended;
    }
    // The kernel's queue is full. One copied chunk in the socket's own queue makes it say, by
    // bytesWritten, when there is room again.
    if (!fileStillCoversBody()) {
        breakOff();
        return Direct::ended;
    }
    return writeChunk(qMin(chunkSize, remaining_)) ? Direct::wait : Direct::ended;
}

bool FileBodyStream::fileStillCoversBody() {
    return system_.fileSize(body_.file->handle()) >= body_.offset + body_.length;
}

void FileBodyStream::confirmWhenAcknowledged() {
    // Until the peer acknowledged the last byte, the socket holds references to the file's pages;
    // the answer counts as complete only if the file still covers it then. The connection's idle
    // time bounds the wait.
    if (acknowledged_ || done_)
        return;
    acknowledged_ = new QTimer(this);
    acknowledged_->setInterval(2);
    connect(acknowledged_, &QTimer::timeout, this, [this] {
        if (socket_->bytesToWrite() > 0 || system_.unacknowledgedBytes(socket_->socketDescriptor()) > 0)
            return;
        acknowledged_->stop();
        if (fileStillCoversBody())
            end(true);
        else
            breakOff();
    });
    acknowledged_->start();
}

void FileBodyStream::breakOff() {
    if (done_)
        return;
    done_ = true;
    system_.resetOnClose(socket_->socketDescriptor());
    Q_EMIT broken();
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
        if (byReference_)
            breakOff(); // pages sent before may hold zeros now
        else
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
