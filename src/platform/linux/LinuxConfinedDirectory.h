#pragma once

#include "platform/ConfinedDirectory.h"

#include <QByteArray>

namespace qf {

// How names beneath a folder are resolved.
enum class ConfinedResolution {
    // openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS; the walk below
    // where the kernel lacks it (before 5.6).
    openat2,
    // One component at a time with O_NOFOLLOW | O_DIRECTORY, then O_NOFOLLOW on the last one.
    componentWalk,
};

// A ConfinedDirectory over a descriptor of the folder.
class LinuxConfinedDirectory : public ConfinedDirectory {
public:
    // Takes over `fd`, a descriptor of the folder opened with O_DIRECTORY.
    LinuxConfinedDirectory(int fd, QString path, ConfinedResolution resolution);
    ~LinuxConfinedDirectory() override;
    LinuxConfinedDirectory(const LinuxConfinedDirectory &) = delete;
    LinuxConfinedDirectory &operator=(const LinuxConfinedDirectory &) = delete;

    QString path() const override { return path_; }
    QString currentPath() const override;
    FileSystemResult<int> openForWriting(const QString &name, Creation creation, int permissions) override;
    FileSystemResult<int> openForReading(const QString &name) override;
    FileSystemResult<int> createNamelessFile(int permissions) override;
    int nameFile(int fd, const QString &name) override;
    int renameNoReplace(const QString &from, const QString &to) override;
    int renameReplacing(const QString &from, const QString &to) override;
    int link(const QString &from, const QString &to) override;
    int remove(const QString &name) override;
    int makeDirectory(const QString &name, int permissions) override;
    FileSystemResult<EntryStatus> status(const QString &name) override;
    FileSystemResult<EntryStatus> ownStatus() override;
    FileSystemResult<QStringList> list() override;
    FileSystemResult<FileSystemSpace> space() override;

private:
    // The folder that holds the last component of `name`, with that component; `fd` is owned
    // only when it is not the folder's own descriptor.
    struct Parent {
        int fd = -1;
        bool owned = false;
        QByteArray last;
        int error = 0;
        ~Parent();
    };
    void resolveParent(const QString &name, Parent &parent) const;
    // Opens `relative` (encoded, already checked) beneath `base` with `flags`; -1 with errno.
    int openBeneath(int base, const QByteArray &relative, int flags, int permissions) const;
    int walk(int base, const QByteArray &relative, int flags, int permissions) const;
    FileSystemResult<int> open(const QString &name, int flags, int permissions);
    template <typename Call>
    int onTwo(const QString &from, const QString &to, Call call);

    int fd_;
    QString path_;
    ConfinedResolution resolution_;
};

} // namespace qf
