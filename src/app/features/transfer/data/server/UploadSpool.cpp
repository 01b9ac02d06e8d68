#include "features/transfer/data/server/UploadSpool.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <stdexcept>
#include <unistd.h>

namespace qf::http {

namespace {

[[noreturn]] void fail(const QString &what) {
    const QString reason = QString::fromLocal8Bit(std::strerror(errno));
    throw std::runtime_error((what + QStringLiteral(": ") + reason).toStdString());
}

constexpr int maxCandidates = 10000;

} // namespace

UploadSpool::UploadSpool(const QString &directory) : directory_(directory) {
    if (!QDir().mkpath(directory))
        throw std::runtime_error((QStringLiteral("Cannot create directory: ") + directory).toStdString());
    const QByteArray encoded = QFile::encodeName(directory);
#ifdef O_TMPFILE
    fd_ = ::open(encoded.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
#endif
    if (fd_ < 0) {
        // File systems without nameless files: a hidden temporary name, removed unless committed.
        QByteArray pattern = encoded + "/.quillferry-upload-XXXXXX";
        fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd_ < 0)
            fail(QStringLiteral("Cannot create file in ") + directory);
        ::fchmod(fd_, 0644);
        tempPath_ = QFile::decodeName(pattern);
    }
}

UploadSpool::~UploadSpool() {
    if (fd_ >= 0)
        ::close(fd_);
    if (!tempPath_.isEmpty())
        ::unlink(QFile::encodeName(tempPath_).constData());
}

void UploadSpool::write(const char *data, qint64 size) {
    while (size > 0) {
        const ssize_t written = ::write(fd_, data, size_t(size));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            fail(QStringLiteral("Cannot write file"));
        }
        data += written;
        size -= written;
    }
}

QString UploadSpool::commit(const QString &name) {
    for (int n = 0; n < maxCandidates; ++n) {
        const QString target = directory_ + QLatin1Char('/') + candidateName(name, n);
        if (link(target)) {
            ::close(fd_);
            fd_ = -1;
            return target;
        }
        if (errno != EEXIST)
            fail(QStringLiteral("Cannot save ") + target);
    }
    throw std::runtime_error((QStringLiteral("No free file name for ") + name).toStdString());
}

bool UploadSpool::link(const QString &target) {
    const QByteArray targetName = QFile::encodeName(target);
    if (tempPath_.isEmpty()) {
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd_);
        return ::linkat(AT_FDCWD, self.constData(), AT_FDCWD, targetName.constData(), AT_SYMLINK_FOLLOW) == 0;
    }
    if (::renameat2(AT_FDCWD, QFile::encodeName(tempPath_).constData(), AT_FDCWD, targetName.constData(),
                    RENAME_NOREPLACE) != 0)
        return false;
    tempPath_.clear();
    return true;
}

QString UploadSpool::candidateName(const QString &name, int n) {
    if (n == 0)
        return name;
    // "report.tar.gz" becomes "report (1).tar.gz"; a leading dot does not start an extension.
    const qsizetype dot = name.indexOf(QLatin1Char('.'), 1);
    const QString stem = dot < 0 ? name : name.left(dot);
    const QString extension = dot < 0 ? QString() : name.mid(dot);
    return stem + QStringLiteral(" (%1)").arg(n) + extension;
}

} // namespace qf::http
