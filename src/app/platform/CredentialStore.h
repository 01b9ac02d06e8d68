#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace qf {

// The operating system's protected store for secrets (the desktop keyring).
// Every blocking operation throws PlatformError when the store cannot be reached.
class CredentialStore {
public:
    virtual ~CredentialStore() = default;

    virtual std::optional<QString> read(const QString &name) = 0;
    virtual void write(const QString &name, const QString &value) = 0;
    virtual void remove(const QString &name) = 0;

    // Forms for the window's thread, which must not wait on the keyring: `done` runs on
    // `context`'s thread after the call has returned, and not at all once `context` is gone.
    // `error` is set when the store could not be reached. The defaults run the blocking forms;
    // stores that wait on the system override them.
    using ReadDone = std::function<void(std::optional<QString> value, std::optional<QString> error)>;
    using WriteDone = std::function<void(std::optional<QString> error)>;
    virtual void readAsync(const QString &name, QObject *context, ReadDone done);
    virtual void writeAsync(const QString &name, const QString &value, QObject *context, WriteDone done);
    virtual void removeAsync(const QString &name, QObject *context, WriteDone done);
};

} // namespace qf
