/*
 * Turns each settings change into one store-then-publish step. The setters build a SettingsChanges
 * for their one setting and hand it to apply, which copies the current state, writes the copy
 * through the repository, and only then replaces the published state and emits stateChanged. The
 * name and visibility setters go on to tell discovery, whose failure is logged and does not undo
 * the stored change. An exception from the repository passes through to the caller.
 */
#include "features/settings/application/SettingsController.h"

#include "features/discovery/application/DiscoveryController.h"
#include "features/settings/data/SettingsRepository.h"
#include "main/Logger.h"

#include <stdexcept>

namespace qf {

using namespace Qt::StringLiterals;

namespace {

// Checks inside the initializer list, since repository_ is a reference and state_ reads from it
// right after.
SettingsRepository &requireRepository(SettingsRepository *repository) {
    if (!repository)
        throw std::logic_error("SettingsRepository not initialized");
    return *repository;
}

} // namespace

SettingsController::SettingsController(SettingsRepository *repository, DiscoveryAccess discovery, QObject *parent)
    : QObject(parent), repository_(requireRepository(repository)), discovery_(std::move(discovery)),
      state_(repository_.settings()) {}

bool SettingsController::apply(const SettingsChanges &changes) {
    if (!state_)
        return false;
    const Settings next = state_->copyWith(changes);
    // Must come first: if the write throws, state_ keeps the old value and no signal goes out.
    repository_.updateSettings(next);
    state_ = next;
    Q_EMIT stateChanged();
    return true;
}

void SettingsController::updateDeviceName(const QString &name) {
    if (!apply({.deviceName = name}))
        return;
    try {
        if (discovery_)
            discovery_().setDeviceName(name);
    } catch (...) {
        logger(lcSettings()).warning(u"⚠️ Could not announce the new name"_s, std::current_exception());
    }
}

void SettingsController::toggleVisibility(bool visible) {
    if (!apply({.visibleToOthers = visible}))
        return;
    // The setting is stored either way; a discovery that cannot follow is only logged.
    try {
        if (discovery_)
            discovery_().setVisibility(visible);
    } catch (...) {
        logger(lcSettings()).warning(u"⚠️ Could not change the announcement"_s, std::current_exception());
    }
}

void SettingsController::toggleAutoAcceptTrusted(bool enabled) { apply({.autoAcceptTrusted = enabled}); }

void SettingsController::setBandwidthLimit(qint64 bytesPerSecond) { apply({.bandwidthLimit = bytesPerSecond}); }

void SettingsController::setDownloadPath(const QString &path) { apply({.downloadPath = path}); }

void SettingsController::setThemeMode(ThemeMode mode) { apply({.themeMode = mode}); }

void SettingsController::setPreferredPort(int port) {
    // Checked as an int before the cast, because 66560 would wrap to 1024 in a quint16 and look
    // valid.
    if (!Settings::isValidPreferredPort(port))
        throw std::invalid_argument("A preferred port lies in 1024..65535");
    apply({.preferredPort = quint16(port)});
}

void SettingsController::setLocale(const std::optional<QString> &localeCode) {
    // An unset localeCode in the changes means "keep", so removing the code needs its own flag.
    if (localeCode)
        apply({.localeCode = *localeCode});
    else
        apply({.clearLocaleCode = true});
}

} // namespace qf
