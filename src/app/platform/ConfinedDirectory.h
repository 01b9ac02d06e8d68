#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <memory>

namespace qf {

// The size of a file system and what an unprivileged writer may still take of it.
struct FileSystemSpace {
    qint64 totalBytes = 0;
    qint64 availableBytes = 0;
};

// One entry as it is, never the target of a symbolic link.
struct EntryStatus {
    enum class Kind { file, directory, symbolicLink, other };
    Kind kind = Kind::other;
    qint64 size = 0;
    QDateTime modified;
    qint64 links = 0; // 0 for a directory that was deleted while open
};

// The outcome of a file-system call: its value, or the errno value that says why there is none.
template <typename T>
struct FileSystemResult {
    T value{};
    int error = 0;
    bool ok() const { return error == 0; }
};

// A folder opened once, by descriptor: every name is resolved beneath it and never through a
// symbolic link, so nothing outside it is opened, renamed or removed, also when the folder or a
// subfolder is replaced by a link meanwhile (the descriptor keeps the folder it was opened on).
// Names are relative ("a/b.txt"); an absolute one, an empty, "." or ".." component is refused
// with EINVAL before any system call. Descriptors handed out belong to the caller, closed on
// exec. Errors are errno values. Callable from any thread.
class ConfinedDirectory {
public:
    enum class Creation {
        none,      // the file must exist
        exclusive, // the file must not exist; a link of that name is not followed but refused
        ifMissing,
    };

    virtual ~ConfinedDirectory() = default;

    // Whether `name` may be handed to the operations below.
    static bool isAcceptedName(const QString &name);

    // The path the folder was opened at.
    virtual QString path() const = 0;
    // The path the folder has now: path() while it is still there, its new place when it was
    // moved, empty when it was deleted.
    virtual QString currentPath() const = 0;

    // A regular file opened for writing, without blocking on a FIFO.
    virtual FileSystemResult<int> openForWriting(const QString &name, Creation creation, int permissions) = 0;
    virtual FileSystemResult<int> openForReading(const QString &name) = 0;
    // A file without a name in this folder, open for writing; EOPNOTSUPP (or another error)
    // where the file system has none.
    virtual FileSystemResult<int> createNamelessFile(int permissions) = 0;
    // Gives a file from createNamelessFile the name `name`; EEXIST when the name is taken.
    virtual int nameFile(int fd, const QString &name) = 0;
    // Renames without ever replacing `to`: EEXIST when it exists; EINVAL or ENOSYS where the
    // file system cannot refuse.
    virtual int renameNoReplace(const QString &from, const QString &to) = 0;
    // Renames over whatever `to` names (a link of that name is replaced, not followed).
    virtual int renameReplacing(const QString &from, const QString &to) = 0;
    // A second name for a file: EEXIST when `to` exists.
    virtual int link(const QString &from, const QString &to) = 0;
    // Removes a file or a link (never what a link points at).
    virtual int remove(const QString &name) = 0;
    virtual int makeDirectory(const QString &name, int permissions) = 0;
    virtual FileSystemResult<EntryStatus> status(const QString &name) = 0;
    // The folder itself.
    virtual FileSystemResult<EntryStatus> ownStatus() = 0;
    // The names directly in the folder, "." and ".." left out.
    virtual FileSystemResult<QStringList> list() = 0;
    virtual FileSystemResult<FileSystemSpace> space() = 0;
};

// Opens folders as ConfinedDirectory. Callable from any thread.
class ConfinedFileSystem {
public:
    virtual ~ConfinedFileSystem() = default;

    // Creates the folder at `path` with its missing parents; 0 or an errno value.
    virtual int createFolder(const QString &path) = 0;
    // Opens the folder at `path`, which must be a directory itself, not a link to one (ELOOP or
    // ENOTDIR); links among its parents are followed as the user set them up.
    virtual FileSystemResult<std::shared_ptr<ConfinedDirectory>> openDirectory(const QString &path) = 0;
};

} // namespace qf
