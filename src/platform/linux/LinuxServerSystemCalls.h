#pragma once

#include "platform/ServerSystemCalls.h"

namespace qf {

// O_TMPFILE files named through /proc/self/fd, renameat2, send with MSG_NOSIGNAL and sendfile.
class LinuxServerSystemCalls : public ServerSystemCalls {
public:
    int createNamelessFile(const QByteArray &directory) override;
    bool nameFile(int fd, const QByteArray &target) override;
    bool renameNoReplace(const QByteArray &from, const QByteArray &to) override;
    void shutdownSending(qintptr socket) override;
    qint64 readAt(int fd, char *data, qint64 size, qint64 offset) override;
    qintptr acceptConnection(qintptr listener) override;
    bool hasUnreadInput(qintptr socket) override;
    qint64 sendNow(qintptr socket, QByteArrayView first, QByteArrayView second) override;
    qint64 sendFileNow(qintptr socket, int fd, qint64 offset, qint64 length) override;
    qint64 fileSize(int fd) override;
    qint64 unacknowledgedBytes(qintptr socket) override;
    void resetOnClose(qintptr socket) override;
};

} // namespace qf
