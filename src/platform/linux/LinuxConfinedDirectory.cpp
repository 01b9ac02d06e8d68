/*
 * Carries out file operations on names relative to one open folder descriptor and refuses symbolic
 * links on the way to an entry. Opening goes through openBeneath, which asks openat2 or falls back
 * to walk. Operations that name, move, link, remove or inspect an entry first call resolveParent
 * to get a descriptor of its parent folder, then act on the last component alone. Failures are
 * reported as errno values with 0 for success, so errno must be read before another system call
 * can change it.
 */
#include "LinuxConfinedDirectory.h"

#include <QFile>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace qf {

namespace {

// Set once the kernel answered ENOSYS: it stays without openat2 for the process's life.
std::atomic<bool> openat2Missing{false};
// openat2 gives up with EAGAIN when a rename elsewhere races its walk; a few tries are enough.
constexpr int raceRetries = 8;

QDateTime modifiedTime(const struct stat &status) {
    // Whole milliseconds, with the rest cut off: 10 s and 123456789 ns give 10123. The seconds are
    // widened before the multiplication so that it cannot overflow a 32-bit time.
    return QDateTime::fromMSecsSinceEpoch(qint64(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1000000);
}

EntryStatus entryStatus(const struct stat &status) {
    EntryStatus entry;
    // Sockets, pipes and devices match none of these and keep the default kind.
    if (S_ISREG(status.st_mode))
        entry.kind = EntryStatus::Kind::file;
    else if (S_ISDIR(status.st_mode))
        entry.kind = EntryStatus::Kind::directory;
    else if (S_ISLNK(status.st_mode))
        entry.kind = EntryStatus::Kind::symbolicLink;
    entry.size = status.st_size;
    entry.modified = modifiedTime(status);
    entry.links = qint64(status.st_nlink);
    return entry;
}

// Closing may change errno, while the callers of walk still need the error of the openat before
// it.
void closeKeepingErrno(int fd) {
    const int error = errno;
    ::close(fd);
    errno = error;
}

// Only for calls that return 0 on success, and only directly after the call, while errno is still
// its own.
int result(int returned) { return returned == 0 ? 0 : errno; }

} // namespace

LinuxConfinedDirectory::Parent::~Parent() {
    // A borrowed descriptor is the folder's own `fd_`; closing it here would break every later
    // operation.
    if (owned && fd >= 0)
        ::close(fd);
}

LinuxConfinedDirectory::LinuxConfinedDirectory(int fd, QString path, ConfinedResolution resolution)
    : fd_(fd), path_(std::move(path)), resolution_(resolution) {}

LinuxConfinedDirectory::~LinuxConfinedDirectory() { ::close(fd_); }

// The folder may have been renamed while open. The stored path is kept if it still leads to the
// same folder; otherwise the kernel's link for the descriptor gives the new one. Empty means the
// folder was deleted or its path could not be found.
QString LinuxConfinedDirectory::currentPath() const {
    struct stat own {};
    // No links left means the folder was removed; /proc would then give a path that no longer
    // exists.
    if (::fstat(fd_, &own) != 0 || own.st_nlink == 0)
        return {};
    struct stat there {};
    // Inode numbers repeat across file systems, so the device must match as well.
    if (::stat(QFile::encodeName(path_).constData(), &there) == 0 && there.st_dev == own.st_dev &&
        there.st_ino == own.st_ino)
        return path_;
    char target[4096];
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd_);
    const ssize_t length = ::readlink(self.constData(), target, sizeof target);
    // readlink cuts a long path off without an error, so a full buffer counts as failure: 4095
    // bytes are accepted, 4096 are not.
    if (length <= 0 || size_t(length) >= sizeof target || target[0] != '/')
        return {};
    return QFile::decodeName(QByteArray(target, length));
}

int LinuxConfinedDirectory::openBeneath(int base, const QByteArray &relative, int flags, int permissions) const {
    if (resolution_ == ConfinedResolution::openat2 && !openat2Missing) {
        open_how how{};
        how.flags = quint64(flags | O_CLOEXEC);
        // openat2 fails with EINVAL on a mode that the flags do not use, where openat would ignore
        // it.
        how.mode = (flags & (O_CREAT | O_TMPFILE)) ? quint64(permissions) : 0;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        for (int attempt = 0;; ++attempt) {
            const long fd = ::syscall(SYS_openat2, base, relative.constData(), &how, sizeof how);
            if (fd >= 0)
                return int(fd);
            if (errno == ENOSYS) {
                openat2Missing = true;
                break;
            }
            // The first call plus eight retries make at most nine; the last EAGAIN or EINTR then
            // goes to the caller like any other error.
            if ((errno != EAGAIN && errno != EINTR) || attempt == raceRetries)
                return -1;
        }
    }
    return walk(base, relative, flags, permissions);
}

// For "a/b/c" this opens "a", then "b" from "a", then "c" from "b" with the caller's flags.
// O_NOFOLLOW guards only the last component of a path, so each component needs a call of its own.
// It does not stop "..", which is why names must be checked beforehand.
int LinuxConfinedDirectory::walk(int base, const QByteArray &relative, int flags, int permissions) const {
    const QList<QByteArray> components = relative.split('/');
    int current = base;
    for (qsizetype i = 0; i + 1 < components.size(); ++i) {
        const int next = ::openat(current, components[i].constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // `base` belongs to the caller; only descriptors opened in this loop are closed.
        if (current != base)
            closeKeepingErrno(current);
        if (next < 0)
            return -1;
        current = next;
    }
    const int fd = ::openat(current, components.constLast().constData(), flags | O_NOFOLLOW | O_CLOEXEC, permissions);
    if (current != base)
        closeKeepingErrno(current);
    return fd;
}

// Splits at the last slash: "a/b/c" opens "a/b" and leaves "c" in `last`, while a plain "c"
// borrows `fd_`. Callers must look at `error` before they use `fd`.
void LinuxConfinedDirectory::resolveParent(const QString &name, Parent &parent) const {
    if (!isAcceptedName(name)) {
        parent.error = EINVAL;
        return;
    }
    const QByteArray encoded = QFile::encodeName(name);
    const qsizetype slash = encoded.lastIndexOf('/');
    if (slash < 0) {
        parent.fd = fd_;
        parent.last = encoded;
        return;
    }
    parent.fd = openBeneath(fd_, encoded.left(slash), O_PATH | O_DIRECTORY, 0);
    if (parent.fd < 0) {
        parent.error = errno;
        return;
    }
    parent.owned = true;
    parent.last = encoded.mid(slash + 1);
}

FileSystemResult<int> LinuxConfinedDirectory::open(const QString &name, int flags, int permissions) {
    if (!isAcceptedName(name))
        return {-1, EINVAL};
    const int fd = openBeneath(fd_, QFile::encodeName(name), flags, permissions);
    if (fd < 0)
        return {-1, errno};
    return {fd, 0};
}

FileSystemResult<int> LinuxConfinedDirectory::openForWriting(const QString &name, Creation creation, int permissions) {
    // O_NONBLOCK keeps the open from hanging on a named pipe that has no reader; it fails with
    // ENXIO instead. O_NOCTTY keeps a terminal from becoming the controlling one.
    int flags = O_WRONLY | O_NOCTTY | O_NONBLOCK;
    // An existing file makes `exclusive` fail with EEXIST, while `ifMissing` opens it with its
    // content kept, as nothing here truncates. Without either, a missing file gives ENOENT.
    if (creation == Creation::exclusive)
        flags |= O_CREAT | O_EXCL;
    else if (creation == Creation::ifMissing)
        flags |= O_CREAT;
    return open(name, flags, permissions);
}

FileSystemResult<int> LinuxConfinedDirectory::openForReading(const QString &name) {
    return open(name, O_RDONLY | O_NOCTTY | O_NONBLOCK, 0);
}

FileSystemResult<int> LinuxConfinedDirectory::createNamelessFile(int permissions) {
    // The file has no name and vanishes with its last descriptor unless nameFile links it first.
    // Adding O_EXCL would forbid that link.
    const int fd = ::openat(fd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, permissions);
    if (fd < 0)
        return {-1, errno};
    return {fd, 0};
}

int LinuxConfinedDirectory::nameFile(int fd, const QString &name) {
    Parent parent;
    resolveParent(name, parent);
    if (parent.error)
        return parent.error;
    // linkat with AT_EMPTY_PATH needs a capability; the /proc link does not. Only the source is
    // a magic link; the new name is made beneath the folder.
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
    // AT_SYMLINK_FOLLOW leads through the /proc link to the open file; without it the call would
    // try to link the /proc entry itself. An existing `name` is not replaced but gives EEXIST.
    return result(::linkat(AT_FDCWD, self.constData(), parent.fd, parent.last.constData(), AT_SYMLINK_FOLLOW));
}

template <typename Call>
int LinuxConfinedDirectory::onTwo(const QString &from, const QString &to, Call call) {
    Parent source;
    resolveParent(from, source);
    if (source.error)
        return source.error;
    Parent target;
    resolveParent(to, target);
    if (target.error)
        return target.error;
    return result(call(source.fd, source.last.constData(), target.fd, target.last.constData()));
}

int LinuxConfinedDirectory::renameNoReplace(const QString &from, const QString &to) {
    return onTwo(from, to, [](int fromFd, const char *fromName, int toFd, const char *toName) {
        // The kernel checks and renames in one step, so a target that appears meanwhile is not
        // overwritten; it gives EEXIST.
        return ::renameat2(fromFd, fromName, toFd, toName, RENAME_NOREPLACE);
    });
}

int LinuxConfinedDirectory::renameReplacing(const QString &from, const QString &to) {
    return onTwo(from, to, [](int fromFd, const char *fromName, int toFd, const char *toName) {
        // An existing target file is swapped in one step, so its name never goes missing in
        // between.
        return ::renameat(fromFd, fromName, toFd, toName);
    });
}

int LinuxConfinedDirectory::link(const QString &from, const QString &to) {
    return onTwo(from, to, [](int fromFd, const char *fromName, int toFd, const char *toName) {
        // Without AT_SYMLINK_FOLLOW a symbolic link at `from` is linked itself, not the file it
        // points to.
        return ::linkat(fromFd, fromName, toFd, toName, 0);
    });
}

int LinuxConfinedDirectory::remove(const QString &name) {
    Parent parent;
    resolveParent(name, parent);
    if (parent.error)
        return parent.error;
    // Flag 0 removes files and symbolic links; a directory would need AT_REMOVEDIR and fails here.
    return result(::unlinkat(parent.fd, parent.last.constData(), 0));
}

int LinuxConfinedDirectory::makeDirectory(const QString &name, int permissions) {
    Parent parent;
    resolveParent(name, parent);
    if (parent.error)
        return parent.error;
    // The process umask still applies: 0777 under umask 022 gives 0755.
    return result(::mkdirat(parent.fd, parent.last.constData(), mode_t(permissions)));
}

FileSystemResult<EntryStatus> LinuxConfinedDirectory::status(const QString &name) {
    Parent parent;
    resolveParent(name, parent);
    if (parent.error)
        return {{}, parent.error};
    struct stat status {};
    // Describes a symbolic link itself, which is how entryStatus gets to report that kind.
    if (::fstatat(parent.fd, parent.last.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return {{}, errno};
    return {entryStatus(status), 0};
}

FileSystemResult<EntryStatus> LinuxConfinedDirectory::ownStatus() {
    struct stat status {};
    if (::fstat(fd_, &status) != 0)
        return {{}, errno};
    return {entryStatus(status), 0};
}

FileSystemResult<QStringList> LinuxConfinedDirectory::list() {
    // A descriptor of its own: readdir moves the position, which a dup would share.
    const int fd = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return {{}, errno};
    // On success `listing` owns `fd`; on failure it must still be closed here.
    DIR *listing = ::fdopendir(fd);
    if (!listing) {
        const int error = errno;
        ::close(fd);
        return {{}, error};
    }
    QStringList names;
    while (const dirent *entry = ::readdir(listing)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.append(QFile::decodeName(name));
    }
    ::closedir(listing); // closes fd too
    return {names, 0};
}

FileSystemResult<FileSystemSpace> LinuxConfinedDirectory::space() {
    struct statvfs status {};
    if (::fstatvfs(fd_, &status) != 0)
        return {{}, errno};
    // Blocks are counted in units of f_frsize: 1000 blocks of 4096 make 4096000 bytes. The second
    // figure leaves out blocks reserved for privileged users.
    return {{qint64(status.f_blocks) * qint64(status.f_frsize), qint64(status.f_bavail) * qint64(status.f_frsize)}, 0};
}

} // namespace qf
