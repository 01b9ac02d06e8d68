/*
 * Opens regular files for reading and keeps the recently used ones open, each paired with a watch
 * on its path. A request first looks among the kept entries and refreshes the metadata of a hit
 * through its descriptor; otherwise the file is opened, described and, if it can be watched, kept.
 * Entries leave through forget, which drops watch and entry together, whether after a change
 * report, a failed inspection or to make room.
 */
#include "features/transfer/data/server/OpenFileCache.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace qf::http {

namespace {

// The open never blocks (a FIFO would wait for a writer) and the type is taken from the opened
// descriptor, so nothing can be swapped in between a check and the open.
OpenFileCache::OpenFile openRegularFile(const QString &path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int error = errno;
        // These errors count as "no such file" and give an empty result; others, such as missing
        // permission, throw. ENXIO is what opening a socket gives, ELOOP a circle of symbolic
        // links.
        if (error == ENOENT || error == ENOTDIR || error == ENXIO || error == ELOOP)
            return {};
        throw std::runtime_error("Cannot open file: " + std::string(std::strerror(error)));
    }
    struct stat status {};
    const int flags = ::fcntl(fd, F_GETFL);
    // Non-blocking mode was needed only for the open, so it is cleared again before the descriptor
    // is used for reading.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || flags < 0 ||
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return {};
    }
    auto file = std::make_shared<QFile>();
    // From here the QFile closes the descriptor, which happens when the last holder of the shared
    // pointer lets go.
    if (!file->open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw std::runtime_error((QStringLiteral("Cannot open file: ") + file->errorString()).toStdString());
    }
    OpenFileCache::OpenFile opened;
    opened.file = std::move(file);
    return opened;
}

// False when the file can no longer be inspected.
bool describe(OpenFileCache::OpenFile &open) {
    struct stat status {};
    if (::fstat(open.file->handle(), &status) != 0)
        return false;
    open.size = qint64(status.st_size);
    open.modifiedAt = qint64(status.st_mtim.tv_sec);
    const qint64 mtimeNs = qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    // An inode of 255 and a size of 4096 give "ff-1000-" followed by the time, so a replaced,
    // resized or rewritten file normally gets another tag.
    open.etag = '"' + QByteArray::number(quint64(status.st_ino), 16) + '-' + QByteArray::number(open.size, 16) + '-' +
                QByteArray::number(mtimeNs, 16) + '"';
    return true;
}

} // namespace

OpenFileCache::OpenFileCache() {
    QObject::connect(&watcher_, &QFileSystemWatcher::fileChanged, [this](const QString &path) { forget(path); });
}

OpenFileCache::OpenFile OpenFileCache::open(const QString &path) {
    // Searched from the end, where the latest entry sits, so a run of requests for one file hits
    // at the first step.
    for (qsizetype i = entries_.size() - 1; i >= 0; --i) {
        if (entries_[i].path == path) {
            if (i != entries_.size() - 1)
                entries_.move(i, entries_.size() - 1);
            OpenFile &kept = entries_.last().open;
            if (describe(kept))
                return kept;
            // The descriptor can no longer be inspected, so the entry goes and the path is opened
            // afresh below.
            forget(path);
            break;
        }
    }
    OpenFile opened = openRegularFile(path);
    if (opened.file && !describe(opened))
        throw std::runtime_error("Cannot inspect file");
    // Kept only while watched: without a watch, a change would go unnoticed.
    if (opened.file && watcher_.addPath(path)) {
        // Making room before appending keeps the list within 16 entries; the first one is the
        // least recently used.
        if (entries_.size() >= capacity)
            forget(entries_.first().path);
        entries_.append({path, opened});
    }
    return opened;
}

void OpenFileCache::forget(const QString &path) {
    watcher_.removePath(path);
    // Copies already handed out share the QFile, so a response still reading it is not cut off.
    entries_.removeIf([&](const Entry &entry) { return entry.path == path; });
}

} // namespace qf::http
