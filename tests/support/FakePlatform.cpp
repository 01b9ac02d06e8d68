#include "FakePlatform.h"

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
    if (refuseWrites)
        throw PlatformError(QStringLiteral("write refused"));
    values.insert(key, value);
}

void InMemoryPreferencesStore::remove(const QString &key) { values.remove(key); }

std::optional<QString> InMemoryCredentialStore::read(const QString &name) {
    if (failReads)
        throw PlatformError(QStringLiteral("keyring locked"));
    const auto it = values.constFind(name);
    if (it == values.constEnd())
        return std::nullopt;
    return *it;
}

void InMemoryCredentialStore::write(const QString &name, const QString &value) {
    if (failWrites)
        throw PlatformError(QStringLiteral("keyring refused the write"));
    values.insert(name, value);
}

void InMemoryCredentialStore::remove(const QString &name) {
    if (failWrites)
        throw PlatformError(QStringLiteral("keyring refused the removal"));
    values.remove(name);
}

TemporaryDirectories::TemporaryDirectories() {
    downloads = root() + QStringLiteral("/Downloads");
    QDir().mkpath(documentsDirectory());
}

FakePlatform::FakePlatform()
    : preferences(std::make_shared<InMemoryPreferencesStore>()),
      credentials(std::make_shared<InMemoryCredentialStore>()),
      directories(std::make_shared<TemporaryDirectories>()), host(std::make_shared<FakeHostInfo>()),
      dnsSd(std::make_shared<FakeDnsSd>()) {}

Platform FakePlatform::platform() const {
    Platform platform;
    auto store = preferences;
    platform.openPreferences = [store] { return store; };
    platform.credentials = credentials;
    platform.directories = directories;
    platform.host = host;
    platform.dnsSd = dnsSd;
    // A file server needs the real thing: nothing smaller would show what the server does.
    platform.serverCalls = std::make_shared<LinuxServerSystemCalls>();
    return platform;
}

} // namespace qf::test
