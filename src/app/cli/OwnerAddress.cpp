#include "cli/OwnerAddress.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace qf::owner {

namespace {

// A folder that must be ours alone: created 0700, or found as a real folder of this user with
// no access for anyone else.
std::optional<QString> privateFolder(const QString &path) {
    const QByteArray name = QFile::encodeName(path);
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
        return QStringLiteral("Cannot create %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    struct stat info {};
    if (::lstat(name.constData(), &info) != 0)
        return QStringLiteral("Cannot read %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid() || (info.st_mode & 0077) != 0)
        return QStringLiteral("%1 is not a private folder of this user").arg(path);
    return std::nullopt;
}

QString baseFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return runtime;
    return QDir::tempPath() + QStringLiteral("/quillferry-") + QString::number(::getuid());
}

} // namespace

QString folderKey(const QString &stateFolder) {
    const QString canonical = QFileInfo(stateFolder).canonicalFilePath();
    const QString path = canonical.isEmpty() ? QDir::cleanPath(QFileInfo(stateFolder).absoluteFilePath()) : canonical;
    return QString::fromLatin1(QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
}

QString busName(const QString &stateFolder) {
    // A bus name's elements may not start with a digit.
    return QStringLiteral("app.quillferry.QuillFerry.i") + folderKey(stateFolder);
}

QString socketPath(const QString &stateFolder) {
    return baseFolder() + QStringLiteral("/quillferry-") + folderKey(stateFolder) + QStringLiteral("/owner");
}

std::optional<QString> prepareSocketFolder(const QString &socketPath) {
    const QString folder = QFileInfo(socketPath).path();
    const QString base = QFileInfo(folder).path();
    // The fallback under the temporary folder is made private too; the runtime folder is already.
    if (!QFileInfo(base).isDir() || base.startsWith(QDir::tempPath() + QStringLiteral("/quillferry-"))) {
        if (const auto refused = privateFolder(base))
            return refused;
    }
    return privateFolder(folder);
}

} // namespace qf::owner
