#pragma once

#include "features/settings/domain/Settings.h"

#include <QObject>
#include <optional>

namespace qf {

// The current Settings as the interface sees them, with a signal on every replacement.
class SettingsSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Empty when there are no settings (yet).
    virtual std::optional<Settings> settings() const = 0;

Q_SIGNALS:
    void settingsChanged();
};

} // namespace qf
