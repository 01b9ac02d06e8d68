#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace qf {

// The operating system's protected store for secrets (the desktop keyring). The keyring may take
// its time (it can ask the user to unlock it), so nothing waits for it: `done` runs on
// `context`'s thread after the call has returned, and not at all once `context` is gone. `error`
// is set when the store could not be reached.
class CredentialStore {
public:
    virtual ~CredentialStore() = default;

    using ReadDone = std::function<void(std::optional<QString> value, std::optional<QString> error)>;
    using WriteDone = std::function<void(std::optional<QString> error)>;
    virtual void readAsync(const QString &name, QObject *context, ReadDone done) = 0;
    virtual void writeAsync(const QString &name, const QString &value, QObject *context, WriteDone done) = 0;
    // Removing what is not there is not an error.
    virtual void removeAsync(const QString &name, QObject *context, WriteDone done) = 0;
};

} // namespace qf
