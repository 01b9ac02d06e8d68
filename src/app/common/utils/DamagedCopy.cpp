/*
 * Stores damaged file contents and preferences values under names that hold nothing different yet.
 * Both functions first look for an equal copy, then use a timestamped name, and number it if that
 * is taken, since the timestamp only resolves seconds.
 */
#include "common/utils/DamagedCopy.h"

#include "common/utils/AtomicFile.h"
#include "platform/PreferencesStore.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace qf {

namespace {

QString timestamp() { return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")); }

} // namespace

QString keepDamagedFileCopy(const QString &path, const QByteArray &content) {
    const QFileInfo original(path);
    const QDir folder = original.absoluteDir();
    const QString prefix = original.fileName() + QStringLiteral(".damaged-");
    for (const QFileInfo &copy : folder.entryInfoList({prefix + QLatin1Char('*')}, QDir::Files)) {
        // Comparing sizes first avoids reading copies that cannot match.
        if (copy.size() != content.size())
            continue;
        QFile file(copy.absoluteFilePath());
        if (file.open(QIODevice::ReadOnly) && file.readAll() == content)
            return copy.absoluteFilePath();
    }
    const QString base = folder.absoluteFilePath(prefix + timestamp());
    QString target = base;
    // If the base name is taken, "-2" is tried, then "-3", so no earlier copy is overwritten.
    for (int n = 2; QFile::exists(target); ++n)
        target = base + QLatin1Char('-') + QString::number(n);
    writeFileAtomically(target, content);
    return target;
}

void keepDamagedValue(PreferencesStore &store, const QString &key, const QString &value) {
    const QString copyKey = key + QStringLiteral("_damaged");
    const auto existing = store.getString(copyKey);
    if (!existing) {
        store.setString(copyKey, value);
        return;
    }
    if (*existing == value)
        return;
    const QString base = copyKey + QLatin1Char('-') + timestamp();
    QString target = base;
    // Stops at a free key or at one that already holds this value, where writing it again changes
    // nothing.
    for (int n = 2; store.getString(target) && *store.getString(target) != value; ++n)
        target = base + QLatin1Char('-') + QString::number(n);
    store.setString(target, value);
}

} // namespace qf
