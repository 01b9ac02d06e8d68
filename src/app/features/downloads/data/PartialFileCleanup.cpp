/*
 * Deletes unfinished downloads from disk, either one by its path or many in a sweep over folders.
 * Both routes go through a ConfinedDirectory and a bare entry name, so a full path is first split
 * into folder and name. The sweep deletes an entry once its name, ownership, kind and age have all
 * been checked.
 */
#include "features/downloads/data/PartialFileCleanup.h"

#include "main/Logger.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace qf {

namespace {

// Makes paths comparable as text: "/d/./x" and "/d/x" both give "/d/x". Links are not resolved.
QString normalised(const QString &path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

} // namespace

std::optional<QString> partialFileName(const QString &folder, const QString &partialPath) {
    const QFileInfo partial(partialPath);
    // Compares the direct parent, not a prefix: for the folder "/d", "/d/sub/a.1.part" gives
    // nothing.
    if (folder.isEmpty() || normalised(partial.path()) != normalised(folder))
        return std::nullopt;
    const QString name = partial.fileName();
    if (!ConfinedDirectory::isAcceptedName(name) || name.contains(QLatin1Char('/')))
        return std::nullopt;
    return name;
}

void removePartialFile(ConfinedFileSystem &files, const QString &partialPath) {
    const QString folder = QFileInfo(partialPath).path();
    // The folder was cut from this same path, so the call mainly serves to vet the name.
    const std::optional<QString> name = partialFileName(folder, partialPath);
    const FileSystemResult<std::shared_ptr<ConfinedDirectory>> directory = files.openDirectory(folder);
    if (name && directory.ok())
        directory.value->remove(*name);
}

QStringList removeOrphanedPartialFiles(ConfinedFileSystem &files, const QStringList &folders,
                                       const QSet<QString> &ownedPaths, const QDateTime &olderThan) {
    // Task ids are decimal milliseconds; anything else is not ours to remove.
    static const QRegularExpression partialName(QStringLiteral(R"(^.+\.\d+\.part$)"));
    QSet<QString> owned;
    for (const QString &path : ownedPaths)
        owned.insert(normalised(path));
    // Normalised, so that "/d" and "/d/" are swept once.
    QSet<QString> seen;
    QStringList removed;
    for (const QString &folder : folders) {
        if (folder.isEmpty() || seen.contains(normalised(folder)))
            continue;
        seen.insert(normalised(folder));
        const FileSystemResult<std::shared_ptr<ConfinedDirectory>> directory = files.openDirectory(folder);
        if (!directory.ok())
            continue;
        for (const QString &name : directory.value->list().value) {
            const QString path = folder + QLatin1Char('/') + name;
            // "clip.mp4.1700.part" matches, "clip.part" does not. Both tests need no disk access,
            // so they come before the status call.
            if (!partialName.match(name).hasMatch() || owned.contains(normalised(path)))
                continue;
            const FileSystemResult<EntryStatus> status = directory.value->status(name);
            if (!status.ok() || status.value.kind != EntryStatus::Kind::file)
                continue;
            if (status.value.modified >= olderThan)
                continue; // possibly still written by a download that started a moment ago
            // Zero means removed. A failure is logged and the sweep goes on; the returned paths
            // keep the caller's spelling of the folder.
            if (directory.value->remove(name) == 0)
                removed.append(path);
            else
                logger(lcDownloads()).warning(QStringLiteral("⚠️ Could not remove the partial file ") + path);
        }
    }
    if (!removed.isEmpty())
        logger(lcDownloads()).info(QStringLiteral("Removed %1 partial files no download owns").arg(removed.size()));
    return removed;
}

} // namespace qf
