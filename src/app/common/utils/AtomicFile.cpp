/*
 * Writes and reads whole files, reporting a failed open, write or commit as a PlatformError that
 * names the path.
 */
#include "common/utils/AtomicFile.h"

#include "platform/PlatformError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace qf {

void writeFileAtomically(const QString &path, const QByteArray &content) {
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        throw PlatformError(QStringLiteral("Cannot create folder ") + folder);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw PlatformError(QStringLiteral("Cannot write ") + path + QStringLiteral(": ") + file.errorString());
    // After a short write commit is skipped, and QSaveFile discards its temporary file when
    // destroyed, leaving the old content in place.
    if (file.write(content) != content.size() || !file.commit())
        throw PlatformError(QStringLiteral("Cannot write ") + path + QStringLiteral(": ") + file.errorString());
}

QByteArray readWholeFile(const QString &path) {
    QFile file(path);
    // A missing file fails here too, so callers that allow for one must check first.
    if (!file.open(QIODevice::ReadOnly))
        throw PlatformError(QStringLiteral("Cannot read ") + path + QStringLiteral(": ") + file.errorString());
    return file.readAll();
}

} // namespace qf
