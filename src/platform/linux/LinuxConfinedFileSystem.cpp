#include "LinuxConfinedFileSystem.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace qf {

int LinuxConfinedFileSystem::createFolder(const QString &path) {
    std::error_code error;
    std::filesystem::create_directories(QFile::encodeName(path).toStdString(), error);
    return error.value();
}

FileSystemResult<std::shared_ptr<ConfinedDirectory>> LinuxConfinedFileSystem::openDirectory(const QString &path) {
    // Without a trailing slash: one would make O_NOFOLLOW follow a link in the last component.
    const QString cleaned = QDir::cleanPath(path);
    if (cleaned.isEmpty())
        return {nullptr, ENOENT};
    const int fd = ::open(QFile::encodeName(cleaned).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return {nullptr, errno};
    return {std::make_shared<LinuxConfinedDirectory>(fd, path, resolution_), 0};
}

} // namespace qf
