#include "features/downloads/data/PartialFileCleanup.h"

#include "main/Logger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace qf {

namespace {

QString normalised(const QString &path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

} // namespace

QStringList removeOrphanedPartialFiles(const QStringList &folders, const QSet<QString> &ownedPaths,
                                       const QDateTime &olderThan) {
    // Task ids are decimal milliseconds; anything else is not ours to remove.
    static const QRegularExpression partialName(QStringLiteral(R"(^.+\.\d+\.part$)"));
    QSet<QString> owned;
    for (const QString &path : ownedPaths)
        owned.insert(normalised(path));
    QSet<QString> seen;
    QStringList removed;
    for (const QString &folder : folders) {
        if (folder.isEmpty() || seen.contains(normalised(folder)))
            continue;
        seen.insert(normalised(folder));
        const QFileInfoList entries =
            QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks | QDir::NoDotAndDotDot);
        for (const QFileInfo &entry : entries) {
            if (!partialName.match(entry.fileName()).hasMatch() || owned.contains(normalised(entry.filePath())))
                continue;
            if (entry.lastModified() >= olderThan)
                continue; // possibly still written by a download that started a moment ago
            if (QFile::remove(entry.filePath()))
                removed.append(entry.filePath());
            else
                logger(lcDownloads())
                    .warning(QStringLiteral("⚠️ Could not remove the partial file ") + entry.filePath());
        }
    }
    if (!removed.isEmpty())
        logger(lcDownloads()).info(QStringLiteral("Removed %1 partial files no download owns").arg(removed.size()));
    return removed;
}

} // namespace qf
