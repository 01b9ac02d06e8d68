/*
 * Runs each store operation straight away on the calling thread, turns any exception into an error
 * text, and queues the callback with the outcome on the context's event loop. Only the callback is
 * deferred, not the operation itself.
 */
#include "platform/CredentialStore.h"

#include <QMetaObject>
#include <exception>

namespace qf {

namespace {

// Rethrows the exception being handled to get at its message, so call it only from inside a catch
// block: with no current exception, a bare `throw` terminates the process.
std::optional<QString> failureText() {
    try {
        throw;
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown failure");
    }
}

void later(QObject *context, std::function<void()> call) {
    QMetaObject::invokeMethod(context, std::move(call), Qt::QueuedConnection);
}

} // namespace

void CredentialStore::readAsync(const QString &name, QObject *context, ReadDone done) {
    std::optional<QString> value;
    std::optional<QString> error;
    try {
        value = read(name);
    } catch (...) {
        error = failureText();
    }
    later(context, [done = std::move(done), value, error] { done(value, error); });
}

void CredentialStore::writeAsync(const QString &name, const QString &value, QObject *context, WriteDone done) {
    std::optional<QString> error;
    try {
        write(name, value);
    } catch (...) {
        error = failureText();
    }
    later(context, [done = std::move(done), error] { done(error); });
}

void CredentialStore::removeAsync(const QString &name, QObject *context, WriteDone done) {
    std::optional<QString> error;
    try {
        remove(name);
    } catch (...) {
        error = failureText();
    }
    later(context, [done = std::move(done), error] { done(error); });
}

} // namespace qf
