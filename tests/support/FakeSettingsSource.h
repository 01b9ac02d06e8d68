#pragma once

#include "main/SettingsSource.h"
#include "main/theme/SystemAppearance.h"

namespace qf::test {

// Settings that a test replaces at will; QML tests reach it as the TestSettings singleton.
class FakeSettingsSource : public SettingsSource {
    Q_OBJECT
public:
    using SettingsSource::SettingsSource;

    std::optional<Settings> settings() const override { return value; }

    void set(const std::optional<Settings> &settings) {
        value = settings;
        Q_EMIT settingsChanged();
    }
    Q_INVOKABLE void setThemeMode(int mode) {
        set(value.value_or(Settings{}).copyWith({.themeMode = ThemeMode(mode)}));
    }
    // An empty code follows the system.
    Q_INVOKABLE void setLocaleCode(const QString &code) {
        SettingsChanges changes;
        if (code.isEmpty())
            changes.clearLocaleCode = true;
        else
            changes.localeCode = code;
        set(value.value_or(Settings{}).copyWith(changes));
    }

    std::optional<Settings> value;
};

// Never prefers dark unless told to.
class FakeAppearance : public SystemAppearance {
    Q_OBJECT
public:
    using SystemAppearance::SystemAppearance;
    bool prefersDark() const override { return dark; }
    void setDark(bool prefersDark) {
        dark = prefersDark;
        Q_EMIT changed();
    }
    bool dark = false;
};

} // namespace qf::test
