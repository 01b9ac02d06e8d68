#pragma once

#include "platform/ServerSystemCalls.h"

#include <memory>

namespace qf {

// accept4, send with MSG_NOSIGNAL, sendfile, and download folders opened as LinuxConfinedDirectory.
class LinuxServerSystemCalls : public ServerSystemCalls {
public:
    // Null: the platform's own, resolving with openat2.
    explicit LinuxServerSystemCalls(std::shared_ptr<ConfinedFileSystem> files = nullptr);

    ConfinedFileSystem &files() override { return *files_; }
    void shutdownSending(qintptr socket) override;
    qint64 readAt(int fd, char *data, qint64 size, qint64 offset) override;
    qintptr acceptConnection(qintptr listener) override;
    bool hasUnreadInput(qintptr socket) override;
    qint64 sendNow(qintptr socket, QByteArrayView first, QByteArrayView second) override;
    qint64 sendFileNow(qintptr socket, int fd, qint64 offset, qint64 length) override;
    qint64 fileSize(int fd) override;
    qint64 unacknowledgedBytes(qintptr socket) override;
    void resetOnClose(qintptr socket) override;

private:
    std::shared_ptr<ConfinedFileSystem> files_;
};

} // namespace qf
