#pragma once

#include "features/settings/domain/Settings.h"

#include <memory>

namespace qf {

class PreferencesStore;
class StandardDirectories;
class HostInfo;

// Keeps the current Settings and persists them as one JSON text under "settings".
class SettingsRepository {
public:
    static constexpr const char *storageKey = "settings";

    // Loads the stored settings or the defaults; a damaged stored text is moved to
    // "settings_damaged".
    // Throws when the default download folder can be neither created nor replaced.
    static std::unique_ptr<SettingsRepository> initialize(PreferencesStore &store,
                                                          const StandardDirectories &directories, const HostInfo &host);

    const Settings &settings() const { return settings_; }

    // Replaces the value at once, then writes it; throws if the store refuses the write.
    void updateSettings(const Settings &settings);

    // Creates a folder with its parents. When that is refused in the user's Downloads folder,
    // falls back to the application support folder + "/QuillFerry/Downloads".
    static QString ensureCreatablePath(const QString &path, const StandardDirectories &directories);

private:
    SettingsRepository(PreferencesStore &store, Settings settings);

    PreferencesStore &store_;
    Settings settings_;
};

} // namespace qf
