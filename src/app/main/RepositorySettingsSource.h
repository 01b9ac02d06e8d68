#pragma once

#include "features/settings/data/SettingsRepository.h"
#include "main/SettingsSource.h"

namespace qf {

// The settings the repository holds; it announces no changes of its own.
class RepositorySettingsSource : public SettingsSource {
    Q_OBJECT
public:
    explicit RepositorySettingsSource(const SettingsRepository &repository, QObject *parent = nullptr)
        : SettingsSource(parent), repository_(repository) {}

    std::optional<Settings> settings() const override { return repository_.settings(); }

private:
    const SettingsRepository &repository_;
};

} // namespace qf
