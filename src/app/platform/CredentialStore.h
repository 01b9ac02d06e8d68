#pragma once

#include <QString>
#include <optional>

namespace qf {

// The operating system's protected store for secrets (the desktop keyring).
// Every operation throws PlatformError when the store cannot be reached.
class CredentialStore {
public:
    virtual ~CredentialStore() = default;

    virtual std::optional<QString> read(const QString &name) = 0;
    virtual void write(const QString &name, const QString &value) = 0;
    virtual void remove(const QString &name) = 0;
};

} // namespace qf
