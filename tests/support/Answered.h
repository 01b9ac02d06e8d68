/*
 * Turns calls that answer through a callback into plain blocking ones for tests. Each wrapper
 * starts the call with a context object of its own, lets the callback store the answer in local
 * variables, and runs the event loop in waitForAnswer until they are set. Failures that arrive as
 * values are then thrown to the caller.
 */
#pragma once

#include "features/pairing/data/KeyStore.h"
#include "main/AppContainer.h"
#include "main/Bootstrap.h"
#include "platform/CredentialStore.h"
#include "platform/PlatformError.h"

#include <QTest>
#include <stdexcept>

namespace qf::test {

// Runs the event loop until an asynchronous call has answered, for tests that only care about
// the answer. Throws when no answer comes.
template <typename Answered>
void waitForAnswer(Answered answered) {
    // The condition is checked again while events are processed, so the callback can run on this
    // same thread.
    if (!QTest::qWaitFor(answered, 20000))
        throw std::runtime_error("no answer within 20 s");
}

// Start-up to its end: the container, or the failure thrown.
inline std::unique_ptr<AppContainer> startUp(const Bootstrap &bootstrap) {
    QObject context;
    bool ended = false;
    std::unique_ptr<AppContainer> container;
    std::exception_ptr failure;
    bootstrap.start(&context, [&](std::unique_ptr<AppContainer> started, std::exception_ptr error) {
        container = std::move(started);
        failure = error;
        // The wait looks only at this flag, so a start that failed and delivered no container ends
        // it as well.
        ended = true;
    });
    waitForAnswer([&] { return ended; });
    // Rethrown here, after the event loop has returned, so the exception reaches the test with its
    // original type.
    if (failure)
        std::rethrow_exception(failure);
    return container;
}

inline void clearCorruptedData(const Bootstrap &bootstrap, const FoundDamage &found) {
    QObject context;
    bool ended = false;
    bootstrap.clearCorruptedData(found, &context, [&] { ended = true; });
    waitForAnswer([&] { return ended; });
}

inline std::unique_ptr<KeyStore> openKeyStore(CredentialStore *credentials, PreferencesStore &preferences,
                                              const StandardDirectories &directories) {
    QObject context;
    bool ended = false;
    std::unique_ptr<KeyStore> store;
    std::exception_ptr failure;
    KeyStore::initialize(credentials, preferences, directories, &context,
                         [&](std::unique_ptr<KeyStore> opened, std::exception_ptr error) {
                             store = std::move(opened);
                             failure = error;
                             ended = true;
                         });
    waitForAnswer([&] { return ended; });
    if (failure)
        std::rethrow_exception(failure);
    return store;
}

// The credential store's calls to their answers; an error is thrown as PlatformError.
inline std::optional<QString> readSecret(CredentialStore &store, const QString &name) {
    QObject context;
    // The outer optional tells whether the answer has come, the inner one whether there is a
    // secret. An answer without a secret therefore ends the wait and is returned as an empty
    // optional.
    std::optional<std::optional<QString>> value;
    std::optional<QString> error;
    store.readAsync(name, &context, [&](std::optional<QString> v, std::optional<QString> e) {
        value = v;
        error = e;
    });
    waitForAnswer([&] { return value.has_value(); });
    if (error)
        throw PlatformError(*error);
    return *value;
}

inline void writeSecret(CredentialStore &store, const QString &name, const QString &text) {
    QObject context;
    // Two layers again: the outer one is filled by any answer, the inner one only by an error.
    // Success stores an empty inner value, so the wait ends and nothing is thrown.
    std::optional<std::optional<QString>> error;
    store.writeAsync(name, text, &context, [&](std::optional<QString> e) { error = e; });
    waitForAnswer([&] { return error.has_value(); });
    if (*error)
        throw PlatformError(**error);
}

inline void removeSecret(CredentialStore &store, const QString &name) {
    QObject context;
    std::optional<std::optional<QString>> error;
    store.removeAsync(name, &context, [&](std::optional<QString> e) { error = e; });
    waitForAnswer([&] { return error.has_value(); });
    if (*error)
        throw PlatformError(**error);
}

} // namespace qf::test
