/*
 * Exercises the Linux side of the program against real services: settings files on disk, the
 * keyring, the machine's network interfaces and the session bus. Tests that need files use a
 * temporary directory of their own. The keyring tests share one service name and clear their
 * entries themselves, because those outlive the process. Asynchronous answers are caught in
 * variables by callbacks, and the QTRY macros run the event loop until they arrive.
 */
#include "Answered.h"
#include "AvahiDnsSdService.h"
#include "DBusInstanceName.h"
#include "KeychainCredentialStore.h"
#include "LinuxStandardDirectories.h"
#include "NetworkInterfaces.h"
#include "QSettingsPreferencesStore.h"
#include "TestSession.h"
#include "common/utils/AtomicFile.h"
#include "features/pairing/data/KeyStore.h"
#include "features/settings/data/SettingsRepository.h"
#include "features/transfer/data/SharedFilesRepository.h"
#include "platform/PlatformError.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace qf;
using namespace qf::test;
using namespace Qt::StringLiterals;

class TestLinuxPlatform : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QF_REQUIRE_TEST_SESSION(); }

    // Writes through one store and reads through a second one on the same file, as after a
    // restart.
    void preferencesSurviveReopeningAndKeepAwkwardText() {
        QTemporaryDir dir;
        const QString file = dir.filePath(u"prefs.conf"_s);
        const QString awkward = u"{\"a\":\"x=y; [z] \\\\ \\u00e9 ü 日本\"}\n#not a comment"_s;
        {
            QSettingsPreferencesStore store(file);
            // A key that was never written gives an empty optional, not an empty string.
            QVERIFY(!store.getString(u"settings"_s));
            store.setString(u"settings"_s, awkward);
            store.setString(u"shared_files"_s, u"[]"_s);
            // Set and then removed, so that the reopened store shows whether the removal was kept
            // too.
            store.remove(u"shared_files"_s);
        }
        QSettingsPreferencesStore reopened(file);
        QCOMPARE(*reopened.getString(u"settings"_s), awkward);
        QVERIFY(!reopened.getString(u"shared_files"_s));
    }

    // Another process (the command line) rewrites the file while this one keeps it open.
    void preferencesWrittenElsewhereAreReadAgain() {
        QTemporaryDir dir;
        const QString file = dir.filePath(u"prefs.conf"_s);
        QSettingsPreferencesStore store(file);
        store.setString(u"shared_files"_s, u"[]"_s);
        QCOMPARE(*store.getString(u"shared_files"_s), u"[]"_s);
        QFile other(file);
        QVERIFY(other.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The INI form of a key without a group: it goes under [General], and each quote inside
        // the value is escaped with a backslash. Read back, the value is [{"id":"x"}].
        other.write("[General]\nshared_files=\"[{\\\"id\\\":\\\"x\\\"}]\"\n");
        // Closing flushes the text to disk; until then the store might still find an empty file.
        other.close();
        // The store is neither reopened nor told of the change, so getString() itself has to
        // notice it.
        QCOMPARE(*store.getString(u"shared_files"_s), u"[{\"id\":\"x\"}]"_s);
        // Its own writes still land whole.
        store.setString(u"settings"_s, u"{}"_s);
        // Reads through a fresh store, to show that writing "settings" kept the other process's
        // "shared_files" and did not put back the old "[]".
        QCOMPARE(*QSettingsPreferencesStore(file).getString(u"shared_files"_s), u"[{\"id\":\"x\"}]"_s);
    }

    void unwritablePreferencesFailLoudly() {
        QTemporaryDir dir;
        // A folder in place of the file: the write cannot land.
        const QString file = dir.filePath(u"prefs.conf"_s);
        // A directory of that name stops the write for every user, while permission bits would not
        // stop root.
        QVERIFY(QDir().mkpath(file));
        QVERIFY_THROWS_EXCEPTION(PlatformError, QSettingsPreferencesStore(file).setString(u"settings"_s, u"{}"_s));
    }

    // Takes one entry through its whole life with the blocking helpers: absent, written,
    // overwritten, removed.
    void keyringRoundTrip() {
        KeychainCredentialStore keyring(u"QuillFerryTest"_s);
        // A run that failed halfway may have left the entry behind, since a failed check returns
        // before the removal at the end.
        removeSecret(keyring, u"probe"_s);
        QVERIFY(!readSecret(keyring, u"probe"_s));
        writeSecret(keyring, u"probe"_s, u"secret value"_s);
        QCOMPARE(*readSecret(keyring, u"probe"_s), u"secret value"_s);
        writeSecret(keyring, u"probe"_s, u"replaced"_s);
        QCOMPARE(*readSecret(keyring, u"probe"_s), u"replaced"_s);
        removeSecret(keyring, u"probe"_s);
        QVERIFY(!readSecret(keyring, u"probe"_s));
        removeSecret(keyring, u"probe"_s); // removing what is gone is not an error
    }

    // The forms the window's thread uses: answered through the event loop, nothing waits.
    void keyringRoundTripWithoutWaiting() {
        KeychainCredentialStore keyring(u"QuillFerryTest"_s);
        QObject context;
        // The outer optional says whether the callback has run, the inner one holds its error. Not
        // answered is an empty outer; success is a filled outer with an empty inner; failure has
        // text in both.
        std::optional<std::optional<QString>> removed, written, read, readGone;
        std::optional<std::optional<QString>> value, goneValue;
        keyring.removeAsync(u"async-probe"_s, &context, [&](std::optional<QString> error) { removed = error; });
        QTRY_VERIFY(removed.has_value());
        QVERIFY(!*removed);
        keyring.writeAsync(u"async-probe"_s, u"1234"_s, &context,
                           [&](std::optional<QString> error) { written = error; });
        QVERIFY(!written); // never answered before the call returns
        QTRY_VERIFY(written.has_value());
        QVERIFY2(!*written, qPrintable(written->value_or(QString())));
        keyring.readAsync(u"async-probe"_s, &context, [&](std::optional<QString> v, std::optional<QString> error) {
            value = v;
            read = error;
        });
        QTRY_VERIFY(read.has_value());
        QVERIFY(!*read);
        QCOMPARE(value->value_or(QString()), u"1234"_s);
        // The blocking read finds what the asynchronous write stored, so both forms work on the
        // same entry.
        QCOMPARE(*readSecret(keyring, u"async-probe"_s), u"1234"_s);
        removeSecret(keyring, u"async-probe"_s);
        keyring.readAsync(u"async-probe"_s, &context, [&](std::optional<QString> v, std::optional<QString> error) {
            goneValue = v;
            readGone = error;
        });
        QTRY_VERIFY(readGone.has_value());
        // A missing entry is not an error: the callback gets neither an error nor a value.
        QVERIFY(!*readGone);
        QVERIFY(!*goneValue);
    }

    // Follows a key from the preferences file into the keyring: opening the key store must move
    // it, keep its value and find it again on the next opening.
    void deviceKeyLivesOnlyInTheKeyring() {
        QTemporaryDir dir;
        KeychainCredentialStore keyring(u"QuillFerryTest"_s);
        // A key already in the keyring would hide whether the one from the file was taken over.
        removeSecret(keyring, QLatin1String(KeyStore::privateKeyName));
        const QString file = dir.filePath(u"prefs.conf"_s);
        LinuxStandardDirectories directories;

        QString fingerprint;
        {
            QSettingsPreferencesStore preferences(file);
            // An older installation left its key in the preferences file.
            preferences.setString(QLatin1String(KeyStore::privateKeyName),
                                  QString::fromLatin1(QByteArray(32, 'q').toBase64()));
            fingerprint = openKeyStore(&keyring, preferences, directories)->publicKeyFingerprint();
        }
        // The name must be gone from the file itself, not just from the store's view of it.
        QVERIFY(!readWholeFile(file).contains("device_private_key"));
        // The same 32 bytes, so the key was moved and not replaced by a new one.
        QCOMPARE(*readSecret(keyring, QLatin1String(KeyStore::privateKeyName)),
                 QString::fromLatin1(QByteArray(32, 'q').toBase64()));
        QSettingsPreferencesStore preferences(file);
        // The file no longer holds the key, so the same fingerprint can only come from the
        // keyring.
        QCOMPARE(openKeyStore(&keyring, preferences, directories)->publicKeyFingerprint(), fingerprint);
        removeSecret(keyring, QLatin1String(KeyStore::privateKeyName));
    }

    void interfacesLeaveOutLoopbackAndLinkLocal() {
        for (const NetworkInterfaceInfo &networkInterface : listNetworkInterfaces()) {
            for (const QHostAddress &address : networkInterface.addresses) {
                QVERIFY2(!address.isLoopback(), qPrintable(address.toString()));
                QVERIFY2(!address.isLinkLocal(), qPrintable(address.toString()));
            }
        }
    }

    // Imitates the kernel's directory of network interfaces in a temporary folder, so the test
    // needs a real IPv4 address but no wireless card.
    void wirelessAddressComesFromAnInterfaceTheKernelCallsWireless() {
        QString name;
        QString ipv4;
        for (const NetworkInterfaceInfo &networkInterface : listNetworkInterfaces()) {
            for (const QHostAddress &address : networkInterface.addresses) {
                // Keeps the first IPv4 address in list order. Name and address are set together,
                // so they belong to the same interface.
                if (ipv4.isEmpty() && address.protocol() == QAbstractSocket::IPv4Protocol) {
                    name = networkInterface.name;
                    ipv4 = address.toString();
                }
            }
        }
        if (ipv4.isEmpty())
            QSKIP("no interface with an IPv4 address here");
        QTemporaryDir sysfs;
        QVERIFY(QDir(sysfs.path()).mkpath(name));
        // The interface has a directory but no "wireless" entry in it, so it does not count.
        QCOMPARE(findWirelessIpv4Address(sysfs.path()), std::nullopt);
        // Linux gives wireless interfaces this subdirectory. Adding it is the only change between
        // the two calls, so it alone decides the answer.
        QVERIFY(QDir(sysfs.path()).mkpath(name + u"/wireless"_s));
        QCOMPARE(findWirelessIpv4Address(sysfs.path()), std::optional<QString>(ipv4));
    }

    // The owner's name on the session bus: the desktop brings it forward through "Activate", and
    // a second instance of the same name is refused instead of queued behind the first.
    void busNameIsHeldOnceAndActivates() {
        // A name used by this test alone, so a running copy of the program does not get in the
        // way.
        const QString name = u"app.quillferry.QuillFerry.itest"_s;
        DBusInstanceName first;
        int activated = 0;
        std::optional<std::optional<QString>> firstAnswer;
        first.claim(
            name, [&] { ++activated; }, [&](std::optional<QString> refused) { firstAnswer = refused; });
        QTRY_VERIFY(firstAnswer.has_value());
        QVERIFY2(!firstAnswer->has_value(), qPrintable(firstAnswer->value_or(QString())));

        // The bus ties a name to a connection, not to an object. A claim over the same connection
        // would meet its own name, so the rival needs a second one.
        QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, u"second-instance"_s);
        QVERIFY(other.isConnected());
        {
            DBusInstanceName second(other);
            std::optional<std::optional<QString>> secondAnswer;
            second.claim(
                name, [] {}, [&](std::optional<QString> refused) { secondAnswer = refused; });
            QTRY_VERIFY(secondAnswer.has_value());
            // Here a filled inner optional is the expected result: it carries the reason for the
            // refusal.
            QVERIFY(secondAnswer->has_value());
        }
        // Sent after the refused instance is destroyed, so it also shows that its end did not take
        // the name from the first. The call must not block, as the receiver is served by this same
        // thread.
        other.asyncCall(QDBusMessage::createMethodCall(name, QString::fromLatin1(DBusInstanceName::objectPath),
                                                       u"app.quillferry.QuillFerry"_s, u"Activate"_s));
        // The refused instance was given an empty callback, so the count can only come from the
        // first.
        QTRY_COMPARE(activated, 1);
        // Qt keeps named connections for the whole process until they are disconnected by name.
        QDBusConnection::disconnectFromBus(u"second-instance"_s);
    }

    void withoutADaemonDiscoveryFailsAtOnce() {
        // The test session's system bus leads nowhere.
        AvahiDnsSdService dnsSd;
        // The exception must come out of the call itself; no event loop runs here that could
        // deliver a later answer.
        QVERIFY_THROWS_EXCEPTION(PlatformError, dnsSd.browse(u"_quillferry._tcp"_s));
        QVERIFY_THROWS_EXCEPTION(PlatformError, dnsSd.announce({}));
    }
};

QTEST_GUILESS_MAIN(TestLinuxPlatform)
#include "tst_linux_platform.moc"
