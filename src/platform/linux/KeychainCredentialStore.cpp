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

namespace {

// Starts a job that deletes itself after `finished`; `onFinished` runs on `context`'s thread.
template <typename JobType>
void startDetached(JobType *job, QObject *context, std::function<void(JobType &)> onFinished) {
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    QObject::connect(job, &QKeychain::Job::finished, context,
                     [onFinished = std::move(onFinished)](QKeychain::Job *finished) {
                         onFinished(*static_cast<JobType *>(finished));
                     });
    job->start();
}

QString errorText(const QKeychain::Job &job, const char *action, const QString &name) {
    return QStringLiteral("Keyring %1 of \"%2\" failed: %3").arg(QLatin1String(action), name, job.errorString());
}

} // namespace

void KeychainCredentialStore::readAsync(const QString &name, QObject *context, ReadDone done) {
    auto *job = new QKeychain::ReadPasswordJob(service_);
    job->setKey(name);
    startDetached<QKeychain::ReadPasswordJob>(job, context, [name, done = std::move(done)](QKeychain::ReadPasswordJob &job) {
        if (job.error() == QKeychain::EntryNotFound)
            done(std::nullopt, std::nullopt);
        else if (job.error() != QKeychain::NoError)
            done(std::nullopt, errorText(job, "read", name));
        else
            done(job.textData(), std::nullopt);
    });
}

void KeychainCredentialStore::writeAsync(const QString &name, const QString &value, QObject *context, WriteDone done) {
    auto *job = new QKeychain::WritePasswordJob(service_);
    job->setKey(name);
    job->setTextData(value);
    startDetached<QKeychain::WritePasswordJob>(job, context, [name, done = std::move(done)](QKeychain::WritePasswordJob &job) {
        done(job.error() == QKeychain::NoError ? std::nullopt : std::optional(errorText(job, "write", name)));
    });
}

void KeychainCredentialStore::removeAsync(const QString &name, QObject *context, WriteDone done) {
    auto *job = new QKeychain::DeletePasswordJob(service_);
    job->setKey(name);
    startDetached<QKeychain::DeletePasswordJob>(job, context, [name, done = std::move(done)](QKeychain::DeletePasswordJob &job) {
        const bool ok = job.error() == QKeychain::NoError || job.error() == QKeychain::EntryNotFound;
        done(ok ? std::nullopt : std::optional(errorText(job, "removal", name)));
    });
}

} // namespace qf
