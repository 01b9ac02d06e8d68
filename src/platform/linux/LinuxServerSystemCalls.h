#pragma once

#include "platform/ServerSystemCalls.h"

#include <memory>

namespace qf {

// accept4, send with MSG_NOSIGNAL, and download folders opened as LinuxConfinedDirectory.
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

private:
    std::shared_ptr<ConfinedFileSystem> files_;
};

} // namespace qf
