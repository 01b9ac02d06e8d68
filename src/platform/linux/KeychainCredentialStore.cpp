/*
 * Reads, writes and deletes named secrets through QtKeychain jobs without blocking the caller.
 * Each public method builds one job for its name and gives it to startDetached, along with a
 * function that turns the finished job into a result. That result travels in a queued call to the
 * thread of `context`, so `done` runs from that thread's event loop and not inside the method that
 * was called.
 */
#include "KeychainCredentialStore.h"

#include <QMetaObject>
#include <qt6keychain/keychain.h>

namespace qf {

KeychainCredentialStore::KeychainCredentialStore(QString service) : service_(std::move(service)) {}

namespace {

// Starts a job that deletes itself after `finished`. `answer` reads the job's result at once and
// returns the call that hands it over; that call runs later on `context`'s thread, also when the
// keyring fails before start() returns.
template <typename JobType>
void startDetached(JobType *job, QObject *context, std::function<std::function<void()>(JobType &)> answer) {
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    // `context` is the receiver, so destroying it before the job finishes drops the connection and
    // `done` is not called.
    QObject::connect(
        job, &QKeychain::Job::finished, context, [context, answer = std::move(answer)](QKeychain::Job *finished) {
            // `answer` has to read the job here, while it still exists. The call it returns holds
            // only copies, because the job may be gone by the time that call runs.
            QMetaObject::invokeMethod(context, answer(*static_cast<JobType *>(finished)), Qt::QueuedConnection);
        });
    job->start();
}

QString errorText(const QKeychain::Job &job, const char *action, const QString &name) {
    // The three texts are filled in together, so a name that itself contains "%3" is shown as it
    // is.
    return QStringLiteral("Keyring %1 of \"%2\" failed: %3").arg(QLatin1String(action), name, job.errorString());
}

} // namespace

void KeychainCredentialStore::readAsync(const QString &name, QObject *context, ReadDone done) {
    auto *job = new QKeychain::ReadPasswordJob(service_);
    job->setKey(name);
    startDetached<QKeychain::ReadPasswordJob>(job, context,
                                              [name, done = std::move(done)](QKeychain::ReadPasswordJob &job) {
                                                  std::optional<QString> value;
                                                  std::optional<QString> error;
                                                  // A missing entry is no error: `value` and `error`
                                                  // then both stay empty. Otherwise exactly one of
                                                  // them is set.
                                                  if (job.error() == QKeychain::NoError)
                                                      value = job.textData();
                                                  else if (job.error() != QKeychain::EntryNotFound)
                                                      error = errorText(job, "read", name);
                                                  return [done, value, error] { done(value, error); };
                                              });
}

void KeychainCredentialStore::writeAsync(const QString &name, const QString &value, QObject *context, WriteDone done) {
    auto *job = new QKeychain::WritePasswordJob(service_);
    job->setKey(name);
    job->setTextData(value);
    startDetached<QKeychain::WritePasswordJob>(
        job, context, [name, done = std::move(done)](QKeychain::WritePasswordJob &job) {
            const auto error =
                job.error() == QKeychain::NoError ? std::nullopt : std::optional(errorText(job, "write", name));
            return [done, error] { done(error); };
        });
}

void KeychainCredentialStore::removeAsync(const QString &name, QObject *context, WriteDone done) {
    auto *job = new QKeychain::DeletePasswordJob(service_);
    job->setKey(name);
    startDetached<QKeychain::DeletePasswordJob>(
        job, context, [name, done = std::move(done)](QKeychain::DeletePasswordJob &job) {
            // Removing an entry that is not there counts as success, so a removal can be repeated.
            const bool ok = job.error() == QKeychain::NoError || job.error() == QKeychain::EntryNotFound;
            const auto error = ok ? std::nullopt : std::optional(errorText(job, "removal", name));
            return [done, error] { done(error); };
        });
}

} // namespace qf
