#include "KeychainCredentialStore.h"

#include "platform/PlatformError.h"

#include <QEventLoop>
#include <qt6keychain/keychain.h>

namespace qf {

namespace {

// Runs a keyring job to its end. The keyring answers over D-Bus; the local loop keeps the
// window painting while it does (and while the desktop may ask the user to unlock it).
void runToEnd(QKeychain::Job &job) {
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

[[noreturn]] void fail(const QKeychain::Job &job, const char *action, const QString &name) {
    throw PlatformError(QStringLiteral("Keyring %1 of \"%2\" failed: %3").arg(QLatin1String(action), name, job.errorString()));
}

} // namespace

KeychainCredentialStore::KeychainCredentialStore(QString service) : service_(std::move(service)) {}

std::optional<QString> KeychainCredentialStore::read(const QString &name) {
    QKeychain::ReadPasswordJob job(service_);
    job.setKey(name);
    runToEnd(job);
    if (job.error() == QKeychain::EntryNotFound)
        return std::nullopt;
    if (job.error() != QKeychain::NoError)
        fail(job, "read", name);
    return job.textData();
}

void KeychainCredentialStore::write(const QString &name, const QString &value) {
    QKeychain::WritePasswordJob job(service_);
    job.setKey(name);
    job.setTextData(value);
    runToEnd(job);
    if (job.error() != QKeychain::NoError)
        fail(job, "write", name);
}

void KeychainCredentialStore::remove(const QString &name) {
    QKeychain::DeletePasswordJob job(service_);
    job.setKey(name);
    runToEnd(job);
    if (job.error() != QKeychain::NoError && job.error() != QKeychain::EntryNotFound)
        fail(job, "removal", name);
}

} // namespace qf
