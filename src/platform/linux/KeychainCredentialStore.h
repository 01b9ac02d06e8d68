#pragma once

#include "platform/CredentialStore.h"

namespace qf {

// Secrets in the desktop keyring (Secret Service) under the service name "QuillFerry".
// Never falls back to a plain file: without a keyring every call fails.
class KeychainCredentialStore : public CredentialStore {
public:
    explicit KeychainCredentialStore(QString service = QStringLiteral("QuillFerry"));

    std::optional<QString> read(const QString &name) override;
    void write(const QString &name, const QString &value) override;
    void remove(const QString &name) override;

private:
    QString service_;
};

} // namespace qf
