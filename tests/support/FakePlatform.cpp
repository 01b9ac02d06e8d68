/*
 * Assembles a Platform from fakes that a test can inspect and steer, plus the real Linux file
 * system and server calls. Preferences answer directly, while credential calls pass through
 * answerLater, which either posts the answer to the event loop or holds it for answerOldest. The
 * platform shares its objects with FakePlatform, so a test sees what the code under test stores;
 * members have to be swapped before platform() is called.
 */
#include "FakePlatform.h"

#include "LinuxConfinedFileSystem.h"
#include "LinuxServerSystemCalls.h"

#include "platform/PlatformError.h"

#include <QDir>

namespace qf::test {

std::optional<QString> InMemoryPreferencesStore::getString(const QString &key) const {
    const auto it = values.constFind(key);
    if (it == values.constEnd())
        return std::nullopt;
    return *it;
}

void InMemoryPreferencesStore::setString(const QString &key, const QString &value) {
    // Thrown before the insert, so the earlier value survives a refused write.
    if (refuseWrites)
        throw PlatformError(QStringLiteral("write refused"));
    values.insert(key, value);
}

void InMemoryPreferencesStore::remove(const QString &key) { values.remove(key); }

void InMemoryCredentialStore::answerLater(const QString &text, QObject *context, std::function<void()> answer) {
    // Checked when the call is made: clearing holdAnswers later does not release calls already
    // held.
    if (holdAnswers)
        held_.append({text, context, std::move(answer)});
    else
        QMetaObject::invokeMethod(context, std::move(answer), Qt::QueuedConnection);
}

QStringList InMemoryCredentialStore::heldCalls() const {
    QStringList calls;
    for (const Call &call : held_)
        calls.append(call.text);
    return calls;
}

bool InMemoryCredentialStore::answerOldest() {
    if (held_.isEmpty())
        return false;
    const Call call = held_.takeFirst();
    // A held call whose context is gone is dropped without effect, yet still counts as answered.
    // Otherwise the answer is only posted, so the event loop must run before its effect shows.
    if (call.context)
        QMetaObject::invokeMethod(call.context, call.answer, Qt::QueuedConnection);
    return true;
}

// What a call does happens when it is answered, so a held write changes nothing until then.
void InMemoryCredentialStore::readAsync(const QString &name, QObject *context, ReadDone done) {
    answerLater(QStringLiteral("read ") + name, context, [this, name, done] {
        // The flag is read when the answer runs, so a test can change the outcome of a call
        // already made. An absent name is no error, unlike a failed read.
        if (failReads)
            return done(std::nullopt, QStringLiteral("keyring locked"));
        const auto it = values.constFind(name);
        done(it == values.constEnd() ? std::nullopt : std::optional(*it), std::nullopt);
    });
}

void InMemoryCredentialStore::writeAsync(const QString &name, const QString &value, QObject *context, WriteDone done) {
    answerLater(QStringLiteral("write ") + name, context, [this, name, value, done] {
        if (failWrites)
            return done(QStringLiteral("keyring refused the write"));
        values.insert(name, value);
        done(std::nullopt);
    });
}

void InMemoryCredentialStore::removeAsync(const QString &name, QObject *context, WriteDone done) {
    answerLater(QStringLiteral("remove ") + name, context, [this, name, done] {
        if (failWrites)
            return done(QStringLiteral("keyring refused the removal"));
        values.remove(name);
        done(std::nullopt);
    });
}

TemporaryDirectories::TemporaryDirectories() {
    downloads = root() + QStringLiteral("/Downloads");
    // Only the documents folder is created here; the downloads, support and temporary folders are
    // just paths.
    QDir().mkpath(documentsDirectory());
}

FakePlatform::FakePlatform()
    : preferences(std::make_shared<InMemoryPreferencesStore>()),
      credentials(std::make_shared<InMemoryCredentialStore>()), directories(std::make_shared<TemporaryDirectories>()),
      host(std::make_shared<FakeHostInfo>()), dnsSd(std::make_shared<FakeDnsSd>()),
      networkAddresses(std::make_shared<FakeNetworkAddresses>()) {}

Platform FakePlatform::platform() const {
    Platform platform;
    auto store = preferences;
    // Captures the shared pointer rather than this, so the Platform may outlive FakePlatform.
    // Every opening returns the same store, so values last from one opening to the next.
    platform.openPreferences = [store] { return store; };
    platform.credentials = credentials;
    platform.directories = directories;
    platform.host = host;
    platform.dnsSd = dnsSd;
    platform.networkAddresses = networkAddresses;
    // A file server needs the real thing: nothing smaller would show what the server does.
    platform.files = std::make_shared<LinuxConfinedFileSystem>();
    // Given the same file system object as platform.files, so both work through one instance.
    platform.serverCalls = std::make_shared<LinuxServerSystemCalls>(platform.files);
    return platform;
}

} // namespace qf::test
