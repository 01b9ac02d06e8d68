#pragma once

#include "platform/CredentialStore.h"

namespace qf {

// Secrets in the desktop keyring (Secret Service) under the service name "QuillFerry".
// Never falls back to a plain file: without a keyring every call fails.
class KeychainCredentialStore : public CredentialStore {
public:
    explicit KeychainCredentialStore(QString service = QStringLiteral("QuillFerry"));

    // Keyring jobs answered through the event loop; nothing waits.
    void readAsync(const QString &name, QObject *context, ReadDone done) override;
    void writeAsync(const QString &name, const QString &value, QObject *context, WriteDone done) override;
    void removeAsync(const QString &name, QObject *context, WriteDone done) override;

private:
    QString service_;
};

} // namespace qf
