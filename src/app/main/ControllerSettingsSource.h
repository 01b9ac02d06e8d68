/*
 * Presents the settings controller as a SettingsSource: reads go straight to the controller's
 * state, and its stateChanged signal is passed on as settingsChanged.
 */
#pragma once

#include "features/settings/application/SettingsController.h"
#include "main/SettingsSource.h"

namespace qf {

// The settings controller's state, for the root of the interface.
class ControllerSettingsSource : public SettingsSource {
    Q_OBJECT
public:
    explicit ControllerSettingsSource(SettingsController &controller, QObject *parent = nullptr)
        : SettingsSource(parent), controller_(controller) {
        connect(&controller, &SettingsController::stateChanged, this, &SettingsSource::settingsChanged);
    }

    std::optional<Settings> settings() const override { return controller_.state(); }

private:
    // Held by reference, so the controller must outlive this object.
    SettingsController &controller_;
};

} // namespace qf
