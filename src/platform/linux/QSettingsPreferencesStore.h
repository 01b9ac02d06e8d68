#pragma once

#include "platform/PreferencesStore.h"

#include <QDateTime>
#include <QSettings>
#include <utility>

namespace qf {

// Preferences in the INI file $XDG_CONFIG_HOME/QuillFerry/QuillFerry.ini. Every write is
// flushed at once so that it is on disk when the call returns.
class QSettingsPreferencesStore : public PreferencesStore {
public:
    // Throws PlatformError when the file exists but cannot be read, FormatError when it is damaged.
    QSettingsPreferencesStore();
    explicit QSettingsPreferencesStore(const QString &filePath);

    std::optional<QString> getString(const QString &key) const override;
    void setString(const QString &key, const QString &value) override;
    void remove(const QString &key) override;

    QString filePath() const { return settings_.fileName(); }
    static QString defaultFilePath();

private:
    using FileStamp = std::pair<QDateTime, qint64>;

    void flush();
    FileStamp stamp() const;
    void reloadIfChanged() const;

    mutable QSettings settings_;
    mutable FileStamp seen_;
};

} // namespace qf
