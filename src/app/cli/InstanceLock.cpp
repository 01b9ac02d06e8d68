/*
 * Keeps one process as the owner of a state folder through an flock on a file in it. tryAcquire
 * opens and locks the file, and fd_ then both marks the lock as held and keeps it until the
 * destructor closes it. A failed try leaves fd_ at -1, so the caller may try again.
 */
#include "cli/InstanceLock.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace qf {

InstanceLock::InstanceLock(QString stateFolder)
    : path_(stateFolder.isEmpty() ? QString() : QDir(stateFolder).filePath(QLatin1String(fileName))) {}

InstanceLock::~InstanceLock() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool InstanceLock::tryAcquire() {
    if (fd_ >= 0)
        return true;
    if (path_.isEmpty()) {
        error_ = QStringLiteral("The platform has no documents folder");
        return false;
    }
    QDir().mkpath(QFileInfo(path_).path());
    // Close-on-exec: a program this process starts must not keep the folder owned.
    const int fd = ::open(QFile::encodeName(path_).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        error_ = QStringLiteral("Cannot open %1: %2").arg(path_, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // An empty error means another holder has the lock; text means a real failure.
        error_ = errno == EWOULDBLOCK
                     ? QString()
                     : QStringLiteral("Cannot lock %1: %2").arg(path_, QString::fromLocal8Bit(std::strerror(errno)));
        ::close(fd);
        return false;
    }
    fd_ = fd;
    error_.clear();
    return true;
}

} // namespace qf
