#pragma once

#include "features/settings/domain/Settings.h"

#include <QObject>
#include <functional>
#include <optional>

namespace qf {

class SettingsRepository;
class DiscoveryController;

// Reads and changes the settings for the screens: every change is stored first and published
// after. Changing the visibility also starts or withdraws this device's announcement.
class SettingsController : public QObject {
    Q_OBJECT
public:
    using DiscoveryAccess = std::function<DiscoveryController &()>;

    // Throws std::logic_error("SettingsRepository not initialized") without a repository.
    SettingsController(SettingsRepository *repository, DiscoveryAccess discovery, QObject *parent = nullptr);

    const std::optional<Settings> &state() const { return state_; }

    // Each throws when the store refuses the write; the published state then stays as it was.
    void updateDeviceName(const QString &name);
    void toggleVisibility(bool visible);
    void toggleAutoAcceptTrusted(bool enabled);
    void setBandwidthLimit(qint64 bytesPerSecond);
    void setDownloadPath(const QString &path);
    void setThemeMode(ThemeMode mode);
    // Taken at the next start; throws std::invalid_argument outside 1024..65535.
    void setPreferredPort(int port);
    // No code follows the system language.
    void setLocale(const std::optional<QString> &localeCode);

Q_SIGNALS:
    void stateChanged();

private:
    bool apply(const SettingsChanges &changes);

    SettingsRepository &repository_;
    DiscoveryAccess discovery_;
    std::optional<Settings> state_;
};

} // namespace qf
