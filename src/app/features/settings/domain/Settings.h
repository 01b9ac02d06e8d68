#pragma once

#include "common/utils/Json.h"
#include "features/transfer/domain/ServerAddressInfo.h"

#include <QString>
#include <optional>

namespace qf {

enum class ThemeMode { system = 0, light = 1, dark = 2 };

// The language (and, for Chinese, the script) the user picked for the interface.
struct SettingsLocale {
    QString languageCode;
    QString scriptCode; // empty when the choice names no script

    friend bool operator==(const SettingsLocale &, const SettingsLocale &) = default;
};

struct SettingsChanges;

// The user's configuration. Immutable: every change makes a new value through copyWith.
struct Settings {
    QString deviceName;
    bool visibleToOthers = true;
    bool autoAcceptTrusted = false;
    qint64 bandwidthLimit = 0; // bytes per second; 0 or less means unlimited
    ThemeMode themeMode = ThemeMode::system;
    QString downloadPath;
    std::optional<QString> downloadUriString;
    std::optional<QString> localeCode;
    quint16 preferredPort = defaultPreferredPort; // the file server's port from the next start

    // Throws FormatError on a mistyped member or a theme index outside 0..2. A preferred port
    // that is missing, mistyped or outside 1024..65535 is the default one instead: the rest of
    // the user's settings is not lost over it.
    static Settings fromJson(const Json &object);
    Json toJson() const;

    Settings copyWith(const SettingsChanges &changes) const;

    // "zh_Hans" is Chinese in the Simplified script; a code with no or two underscores is a
    // whole language code.
    std::optional<SettingsLocale> locale() const;

    static bool isValidPreferredPort(qint64 port) {
        return port >= lowestPreferredPort && port <= highestPreferredPort;
    }

    friend bool operator==(const Settings &, const Settings &) = default;
};

// The fields a copyWith replaces; an unset field keeps its value. A locale code can only be
// removed through clearLocaleCode.
struct SettingsChanges {
    std::optional<QString> deviceName;
    std::optional<bool> visibleToOthers;
    std::optional<bool> autoAcceptTrusted;
    std::optional<qint64> bandwidthLimit;
    std::optional<ThemeMode> themeMode;
    std::optional<QString> downloadPath;
    std::optional<QString> localeCode;
    bool clearLocaleCode = false;
    std::optional<quint16> preferredPort;
};

} // namespace qf
