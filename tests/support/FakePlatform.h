#pragma once

#include "FakeDnsSd.h"
#include "platform/Platform.h"

#include <QHash>
#include <QPointer>
#include <QTemporaryDir>

namespace qf::test {

class InMemoryPreferencesStore : public PreferencesStore {
public:
    std::optional<QString> getString(const QString &key) const override;
    void setString(const QString &key, const QString &value) override;
    void remove(const QString &key) override;

    QHash<QString, QString> values;
    bool refuseWrites = false;
};

// Answers through the event loop, like the keyring. Can be made unreachable like a locked or
// absent keyring (the failing calls answer with an error), or hold its answers back like a
// keyring that waits for the user to unlock it: a held call changes nothing until answered.
class InMemoryCredentialStore : public CredentialStore {
public:
    void readAsync(const QString &name, QObject *context, ReadDone done) override;
    void writeAsync(const QString &name, const QString &value, QObject *context, WriteDone done) override;
    void removeAsync(const QString &name, QObject *context, WriteDone done) override;

    // The calls held back, oldest first, as "read <name>", "write <name>" or "remove <name>".
    QStringList heldCalls() const;
    // Answers the oldest held call; false when none is held.
    bool answerOldest();

    QHash<QString, QString> values;
    bool failReads = false;
    bool failWrites = false; // also removals
    bool holdAnswers = false;

private:
    struct Call {
        QString text;
        QPointer<QObject> context;
        std::function<void()> answer;
    };
    void answerLater(const QString &text, QObject *context, std::function<void()> answer);

    QList<Call> held_;
};

// Every folder inside one throwaway directory.
class TemporaryDirectories : public StandardDirectories {
public:
    TemporaryDirectories();

    QString documentsDirectory() const override { return root() + QStringLiteral("/documents"); }
    QString applicationSupportDirectory() const override { return root() + QStringLiteral("/support"); }
    QString temporaryDirectory() const override { return root() + QStringLiteral("/tmp"); }
    QString downloadDirectory() const override { return downloads; }
    QString preferencesBackingFile() const override { return root() + QStringLiteral("/preferences.conf"); }

    QString root() const { return dir_.path(); }
    QString downloads;

private:
    QTemporaryDir dir_;
};

class FakeHostInfo : public HostInfo {
public:
    QString localHostName() const override { return QStringLiteral("test-host"); }
    QString defaultDeviceName() const override { return QStringLiteral("Linux"); }
    QString operatingSystemName() const override { return QStringLiteral("linux"); }
    QString operatingSystemVersion() const override { return QStringLiteral("Test 1.0"); }
};

// The interfaces a test lays out.
class FakeNetworkAddresses : public NetworkAddresses {
public:
    QList<InterfaceAddresses> interfaces() const override { return list; }

    QList<InterfaceAddresses> list;
};

// A platform of in-memory fakes; tests may swap any member.
struct FakePlatform {
    FakePlatform();

    std::shared_ptr<InMemoryPreferencesStore> preferences;
    std::shared_ptr<InMemoryCredentialStore> credentials;
    std::shared_ptr<TemporaryDirectories> directories;
    std::shared_ptr<FakeHostInfo> host;
    std::shared_ptr<FakeDnsSd> dnsSd;
    std::shared_ptr<FakeNetworkAddresses> networkAddresses;

    Platform platform() const;
};

} // namespace qf::test
