/*
 * Keeps preferences in an INI file that other processes may change too. Reads first compare the
 * file's time and size with the stamp in `seen_` and reload on a difference; writes sync at once
 * and then renew the stamp. QSettings only records errors, so checkStatus turns them into
 * exceptions after opening and after writing.
 */
#include "QSettingsPreferencesStore.h"

#include "common/utils/Json.h"
#include "platform/PlatformError.h"

#include <QFileInfo>

namespace qf {

namespace {

void checkStatus(const QSettings &settings, const char *action) {
    switch (settings.status()) {
    case QSettings::NoError: return;
    case QSettings::AccessError:
        throw PlatformError(
            QStringLiteral("Preferences %1 refused: %2").arg(QLatin1String(action), settings.fileName()));
    case QSettings::FormatError:
        throw FormatError(QStringLiteral("Preferences file is damaged: ") + settings.fileName());
    }
}

} // namespace

QSettingsPreferencesStore::QSettingsPreferencesStore() : QSettingsPreferencesStore(defaultFilePath()) {}

QSettingsPreferencesStore::QSettingsPreferencesStore(const QString &filePath)
    : settings_(filePath, QSettings::IniFormat) {
    checkStatus(settings_, "read");
    seen_ = stamp();
}

QSettingsPreferencesStore::FileStamp QSettingsPreferencesStore::stamp() const {
    const QFileInfo file(settings_.fileName());
    // The size helps to notice a rewrite that falls within the same time stamp.
    return {file.lastModified(), file.size()};
}

void QSettingsPreferencesStore::reloadIfChanged() const {
    // Another process (the command line, or a second instance) may have rewritten the file.
    const FileStamp now = stamp();
    if (now == seen_)
        return;
    // The stamp was taken before the reload, so a write arriving in between differs from it and
    // causes another reload next time.
    seen_ = now;
    settings_.sync();
}

QString QSettingsPreferencesStore::defaultFilePath() {
    // Built only to learn the path that QSettings chooses for the user; no value is read or set.
    QSettings probe(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("QuillFerry"),
                    QStringLiteral("QuillFerry"));
    return probe.fileName();
}

std::optional<QString> QSettingsPreferencesStore::getString(const QString &key) const {
    reloadIfChanged();
    const QVariant value = settings_.value(key);
    // A missing key gives nullopt, unlike a stored empty text.
    if (!value.isValid())
        return std::nullopt;
    return value.toString();
}

void QSettingsPreferencesStore::setString(const QString &key, const QString &value) {
    settings_.setValue(key, value);
    flush();
}

void QSettingsPreferencesStore::remove(const QString &key) {
    settings_.remove(key);
    flush();
}

void QSettingsPreferencesStore::flush() {
    settings_.sync();
    // Remembers our own write so that the next read does not reload. This comes before the check,
    // which may throw.
    seen_ = stamp();
    checkStatus(settings_, "write");
}

} // namespace qf
