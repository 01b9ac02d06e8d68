#include "features/transfer/data/server/FileBodyStream.h"

#include <QFile>
#include <QTcpSocket>
#include <QTimer>
#include <cerrno>

#ifdef Q_OS_LINUX
#include <sys/sendfile.h>
#endif

namespace qf::http {

FileBodyStream::FileBodyStream(QTcpSocket *socket, FileBody body, QObject *parent)
    : QObject(parent), socket_(socket), body_(std::move(body)), throttle_(body_.bandwidthLimit),
      offset_(body_.offset), remaining_(body_.length) {}

void FileBodyStream::pump() {
    if (waiting_ || done_)
        return;
    qint64 sentDirectly = 0;
    while (remaining_ > 0 && socket_->bytesToWrite() < maxQueued) {
        if (!throttle_.isLimited()) {
            if (sentDirectly >= maxDirectPerTurn) {
                // A fast reader would keep the kernel taking bytes: let other connections have a turn.
                QMetaObject::invokeMethod(this, &FileBodyStream::pump, Qt::QueuedConnection);
                return;
            }
            // Direct sending needs the socket's own queue empty; bytesWritten says when it is.
            if (directAllowed_ && socket_->bytesToWrite() > 0)
                return;
            const qint64 before = remaining_;
            if (sendDirect()) {
                sentDirectly += before - remaining_;
                continue;
            }
            // The kernel is full (or direct sending is out): one chunk through the socket's
            // queue brings a bytesWritten signal once it drains.
            if (!writeChunk(qMin(chunkSize, remaining_)))
                return;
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

bool FileBodyStream::sendDirect() {
#ifdef Q_OS_LINUX
    if (!directAllowed_)
        return false;
    off_t offset = off_t(offset_);
    const ssize_t sent = ::sendfile(int(socket_->socketDescriptor()), body_.file->handle(), &offset,
                                    size_t(qMin<qint64>(remaining_, qint64(1) << 30)));
    if (sent > 0) {
        offset_ += sent;
        remaining_ -= sent;
        return true;
    }
    if (sent < 0 && (errno == EAGAIN || errno == EINTR))
        return false;
    // The file shrank (0) or the socket failed: the ordinary path reports either properly.
    directAllowed_ = false;
#endif
    return false;
}

bool FileBodyStream::writeChunk(qint64 length) {
    QFile &file = *body_.file;
    QByteArray chunk(length, Qt::Uninitialized);
    const qint64 read = file.seek(offset_) ? file.read(chunk.data(), length) : -1;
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
