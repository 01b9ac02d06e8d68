#include "LinuxServerSystemCalls.h"

#include "LinuxConfinedFileSystem.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace qf {

LinuxServerSystemCalls::LinuxServerSystemCalls(std::shared_ptr<ConfinedFileSystem> files)
    : files_(files ? std::move(files) : std::make_shared<LinuxConfinedFileSystem>()) {}

void LinuxServerSystemCalls::shutdownSending(qintptr socket) { ::shutdown(int(socket), SHUT_WR); }

qint64 LinuxServerSystemCalls::readAt(int fd, char *data, qint64 size, qint64 offset) {
    return ::pread(fd, data, size_t(size), off_t(offset));
}

qintptr LinuxServerSystemCalls::acceptConnection(qintptr listener) {
    return ::accept4(int(listener), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
}

bool LinuxServerSystemCalls::hasUnreadInput(qintptr socket) {
    char byte = 0;
    return ::recv(int(socket), &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
}

qint64 LinuxServerSystemCalls::sendNow(qintptr socket, QByteArrayView first, QByteArrayView second) {
    iovec parts[2] = {{const_cast<char *>(first.data()), size_t(first.size())},
                      {const_cast<char *>(second.data()), size_t(second.size())}};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = second.isEmpty() ? 1 : 2;
    return ::sendmsg(int(socket), &message, MSG_NOSIGNAL | MSG_DONTWAIT);
}

} // namespace qf
