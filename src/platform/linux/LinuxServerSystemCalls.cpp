/*
 * Thin wrappers around the socket and file calls a server needs. Sockets are accepted as
 * non-blocking and sends return what the kernel took at once, so the caller has to continue with
 * the rest. Most failures come back as the system's -1 with errno.
 */
#include "LinuxServerSystemCalls.h"

#include "LinuxConfinedFileSystem.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace qf {

LinuxServerSystemCalls::LinuxServerSystemCalls(std::shared_ptr<ConfinedFileSystem> files)
    : files_(files ? std::move(files) : std::make_shared<LinuxConfinedFileSystem>()) {}

// Ends only the sending side, after data already queued; the peer can still send.
void LinuxServerSystemCalls::shutdownSending(qintptr socket) { ::shutdown(int(socket), SHUT_WR); }

qint64 LinuxServerSystemCalls::readAt(int fd, char *data, qint64 size, qint64 offset) {
    // Leaves the descriptor's file position alone, so reads at different offsets do not disturb
    // each other.
    return ::pread(fd, data, size_t(size), off_t(offset));
}

qintptr LinuxServerSystemCalls::acceptConnection(qintptr listener) {
    // Accepted sockets do not inherit non-blocking mode from the listener on Linux, so it is set
    // here, and sendFileNow depends on it.
    return ::accept4(int(listener), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
}

bool LinuxServerSystemCalls::hasUnreadInput(qintptr socket) {
    char byte = 0;
    // Peeking leaves the byte for the real read. A closed connection (0) and an error or empty
    // queue (-1) both give false.
    return ::recv(int(socket), &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
}

qint64 LinuxServerSystemCalls::sendNow(qintptr socket, QByteArrayView first, QByteArrayView second) {
    iovec parts[2] = {{const_cast<char *>(first.data()), size_t(first.size())},
                      {const_cast<char *>(second.data()), size_t(second.size())}};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = second.isEmpty() ? 1 : 2;
    // May take only part: with 10 and 20 bytes, a result of 15 means all of `first` and 5 of
    // `second`. MSG_NOSIGNAL turns SIGPIPE on a closed connection into an EPIPE error.
    return ::sendmsg(int(socket), &message, MSG_NOSIGNAL | MSG_DONTWAIT);
}

qint64 LinuxServerSystemCalls::sendFileNow(qintptr socket, int fd, qint64 offset, qint64 length) {
    // The socket is non-blocking: sendfile takes what fits and never waits.
    off_t at = off_t(offset);
    return ::sendfile(int(socket), fd, &at, size_t(length));
}

qint64 LinuxServerSystemCalls::fileSize(int fd) {
    struct stat status {};
    return ::fstat(fd, &status) == 0 ? qint64(status.st_size) : -1;
}

qint64 LinuxServerSystemCalls::unacknowledgedBytes(qintptr socket) {
    int queued = 0;
    return ::ioctl(int(socket), SIOCOUTQ, &queued) == 0 ? qint64(queued) : -1;
}

void LinuxServerSystemCalls::resetOnClose(qintptr socket) {
    // Lingering switched on with zero seconds makes close drop unsent data and reset the
    // connection.
    const linger abortive{1, 0};
    ::setsockopt(int(socket), SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
}

} // namespace qf
