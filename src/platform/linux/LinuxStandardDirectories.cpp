/*
 * Finds the folders for data, temporary files and downloads through QStandardPaths. Documents and
 * application support share one folder, which is created when asked for; the other folders are
 * returned without being created.
 */
#include "LinuxStandardDirectories.h"

#include "QSettingsPreferencesStore.h"

#include <QDir>
#include <QStandardPaths>

namespace qf {

namespace {
// The program's folders are named after it whatever the host set as application name.
QString appFolder(QStandardPaths::StandardLocation base) {
    const QString root = QStandardPaths::writableLocation(base);
    // An unknown base must stay empty, or the result would be "/QuillFerry" at the root of the
    // file system.
    return root.isEmpty() ? QString() : root + QStringLiteral("/QuillFerry");
}
} // namespace

QString LinuxStandardDirectories::documentsDirectory() const {
    const QString folder = appFolder(QStandardPaths::GenericDataLocation);
    if (!folder.isEmpty())
        QDir().mkpath(folder);
    return folder;
}

QString LinuxStandardDirectories::applicationSupportDirectory() const { return documentsDirectory(); }

QString LinuxStandardDirectories::temporaryDirectory() const {
    return QStandardPaths::writableLocation(QStandardPaths::TempLocation);
}

QString LinuxStandardDirectories::downloadDirectory() const {
    return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
}

QString LinuxStandardDirectories::preferencesBackingFile() const {
    // Asks the store itself, so the path cannot differ from the file it opens by default.
    return QSettingsPreferencesStore::defaultFilePath();
}

} // namespace qf
