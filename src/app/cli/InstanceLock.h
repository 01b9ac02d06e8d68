#pragma once

#include <QString>

namespace qf {

// The one owner of a state folder: an exclusive flock on a file in it. The lock goes with the
// process (and with this object), so a crashed owner never leaves it behind.
class InstanceLock {
public:
    static constexpr const char *fileName = "quillferry.lock";

    explicit InstanceLock(QString stateFolder);
    ~InstanceLock();
    InstanceLock(const InstanceLock &) = delete;
    InstanceLock &operator=(const InstanceLock &) = delete;

    // Takes the lock without waiting; false while another process holds it.
    bool tryAcquire();
    bool isHeld() const { return fd_ >= 0; }
    QString error() const { return error_; }

private:
    QString path_;
    QString error_;
    int fd_ = -1;
};

} // namespace qf
