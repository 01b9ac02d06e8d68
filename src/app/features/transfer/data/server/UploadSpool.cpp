#include "features/transfer/data/server/UploadSpool.h"

#include <QDir>
#include <QFile>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <stdexcept>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace qf::http {

namespace {

[[noreturn]] void fail(const QString &what) {
    const QString reason = QString::fromLocal8Bit(std::strerror(errno));
    throw std::runtime_error((what + QStringLiteral(": ") + reason).toStdString());
}

constexpr int maxCandidates = 10000;
// NAME_MAX of Linux file systems, less the longest suffix candidateName() adds: " (9999)".
constexpr qsizetype maxNameBytes = 255 - 7;
// A longer "extension" is part of the name, not a type worth keeping whole.
constexpr qsizetype maxExtensionBytes = 32;

constexpr std::string_view tempPrefix = ".quillferry-upload-";
constexpr std::string_view tempTemplate = "XXXXXX"; // mkostemp fills it with letters and digits

std::atomic<bool> namedFilesForced{false};
std::atomic<bool> noReplaceUnavailable{false};

bool isTempName(std::string_view name) {
    if (name.size() != tempPrefix.size() + tempTemplate.size() || !name.starts_with(tempPrefix))
        return false;
    for (const char c : name.substr(tempPrefix.size())) {
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

qsizetype encodedSize(QStringView text) { return QFile::encodeName(text.toString()).size(); }

// The longest start of `text` that encodes to at most `budget` bytes, never splitting a
// character (surrogate pairs stay together).
QString leadingWithin(const QString &text, qsizetype budget) {
    qsizetype bytes = 0;
    qsizetype end = 0;
    while (end < text.size()) {
        const qsizetype width = text[end].isHighSurrogate() && end + 1 < text.size() ? 2 : 1;
        bytes += encodedSize(QStringView(text).mid(end, width));
        if (bytes > budget)
            break;
        end += width;
    }
    return text.left(end);
}

// Another upload can take the name between our check and our rename, so the rename itself
// must refuse; file systems without that get the name claimed first.
bool claimAndRename(const QByteArray &from, const QByteArray &to) {
    const int claim = ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (claim < 0)
        return false;
    ::close(claim);
    if (::rename(from.constData(), to.constData()) == 0)
        return true;
    const int error = errno;
    ::unlink(to.constData());
    errno = error;
    return false;
}

} // namespace

UploadSpool::UploadSpool(const QString &directory, ServerSystemCalls &system) : system_(system), directory_(directory) {
    if (!QDir().mkpath(directory))
        throw std::runtime_error((QStringLiteral("Cannot create directory: ") + directory).toStdString());
    const QByteArray encoded = QFile::encodeName(directory);
    if (!namedFilesForced)
        fd_ = system_.createNamelessFile(encoded);
    if (fd_ < 0) {
        // File systems without nameless files: a hidden temporary name, removed unless committed.
        QByteArray pattern = encoded + '/' + QByteArray(tempPrefix.data(), qsizetype(tempPrefix.size())) +
                             QByteArray(tempTemplate.data(), qsizetype(tempTemplate.size()));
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
    const QString fitting = fittingName(name);
    for (int n = 0; n < maxCandidates; ++n) {
        const QString target = directory_ + QLatin1Char('/') + candidateName(fitting, n);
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
    if (tempPath_.isEmpty())
        return system_.nameFile(fd_, targetName);
    if (!renameNoReplace(targetName))
        return false;
    tempPath_.clear();
    return true;
}

bool UploadSpool::renameNoReplace(const QByteArray &target) {
    const QByteArray temp = QFile::encodeName(tempPath_);
    if (!noReplaceUnavailable) {
        if (system_.renameNoReplace(temp, target))
            return true;
        if (errno != EINVAL && errno != ENOSYS)
            return false;
    }
    return claimAndRename(temp, target); // network file systems refuse RENAME_NOREPLACE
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

QString UploadSpool::fittingName(const QString &name) {
    if (encodedSize(name) <= maxNameBytes)
        return name;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    QString extension = dot > 0 ? name.mid(dot) : QString();
    if (encodedSize(extension) > maxExtensionBytes)
        extension.clear();
    const QString stem = name.left(name.size() - extension.size());
    return leadingWithin(stem, maxNameBytes - encodedSize(extension)) + extension;
}

int UploadSpool::removeStaleFiles(const QString &directory) {
    const int dirFd = ::open(QFile::encodeName(directory).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return 0;
    DIR *listing = ::fdopendir(dirFd);
    if (!listing) {
        ::close(dirFd);
        return 0;
    }
    int removed = 0;
    while (const dirent *entry = ::readdir(listing)) {
        if (!isTempName(entry->d_name))
            continue;
        struct stat status {};
        if (::fstatat(dirFd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode))
            continue;
        if (::unlinkat(dirFd, entry->d_name, 0) == 0)
            ++removed;
    }
    ::closedir(listing); // closes dirFd too
    return removed;
}

void UploadSpool::forceNamedTemporaryFiles(bool force, bool withoutNoReplace) {
    namedFilesForced = force;
    noReplaceUnavailable = force && withoutNoReplace;
}

} // namespace qf::http
