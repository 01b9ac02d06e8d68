#pragma once

#include <QString>
#include <optional>

namespace qf {

// The platform's key-value preferences store. Writes complete when the store has
// accepted them; a store that refuses a write throws PlatformError.
class PreferencesStore {
public:
    virtual ~PreferencesStore() = default;

    virtual std::optional<QString> getString(const QString &key) const = 0;
    virtual void setString(const QString &key, const QString &value) = 0;
    virtual void remove(const QString &key) = 0;
};

} // namespace qf
