/*
 * Checks how the device key and the trusted peers survive restarts, failures and damage, and how
 * the pairing controller follows the store. Each test builds its own FakePlatform, plants a
 * starting state in it and opens a KeyStore over it; opening again over the same fake plays the
 * part of an app restart. The checks look both at what the store reports and at what is left in
 * the fakes and on disk. The state has to be planted before open(), because that call loads, moves
 * or refuses the key.
 */
#include "Answered.h"
#include "FakePlatform.h"
#include "LogCapture.h"
#include "common/utils/AtomicFile.h"
#include "features/pairing/application/PairingController.h"
#include "features/pairing/data/KeyStore.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace qf;
using namespace qf::test;
using namespace Qt::StringLiterals;

// QTest runs each private slot as a test and calls the slot with the same name plus "_data" first
// to get its rows, so the two names must change together.
class TestKeyStore : public QObject {
    Q_OBJECT

    static std::unique_ptr<KeyStore> open(FakePlatform &fake) {
        // The credential store goes in as a pointer because having none is a valid case, which the
        // keyring test uses; the other two are references and must exist.
        return openKeyStore(fake.credentials.get(), *fake.preferences, *fake.directories);
    }
    static QString peersFile(const FakePlatform &fake) {
        return fake.directories->documentsDirectory() + u"/korvane_trusted_peers.json"_s;
    }
    static QStringList damagedCopies(const FakePlatform &fake) {
        QStringList paths;
        const QDir folder(fake.directories->documentsDirectory());
        // The "*" covers whatever suffix the store adds, so the tests don't depend on it. QDir
        // sorts by name by default, which lets two listings be compared directly.
        for (const QString &name : folder.entryList({u"korvane_trusted_peers.json.damaged-*"_s}, QDir::Files))
            paths << folder.filePath(name);
        return paths;
    }

private Q_SLOTS:
    void keyIsMadeOnceAndReadBack() {
        FakePlatform fake;
        const auto first = open(fake);
        // 32 key bytes in Base64 take 44 characters: eleven groups of four, the last one padded.
        QCOMPARE(fake.credentials->values.value(u"device_private_key"_s).size(), 44);
        // With a working credential store, a new key must not leave a copy in the preferences.
        QVERIFY(fake.preferences->values.isEmpty());
        const auto second = open(fake);
        QCOMPARE(second->publicKeyBase64(), first->publicKeyBase64());
        QCOMPARE(second->publicKeyFingerprint(), first->publicKeyFingerprint());
    }

    void legacyPreferencesKeyMovesToTheCredentialStore() {
        FakePlatform fake;
        // A key of one repeated byte is easy to rebuild, so the test can work out the expected
        // public key on its own instead of asking the store for it.
        const QString legacy = QString::fromLatin1(QByteArray(32, '\x11').toBase64());
        fake.preferences->values.insert(u"device_private_key"_s, legacy);
        const auto store = open(fake);
        QVERIFY(!fake.preferences->values.contains(u"device_private_key"_s));
        QCOMPARE(fake.credentials->values.value(u"device_private_key"_s), legacy);
        // Moving the text is not enough: the store must also use the moved key in this same run
        // rather than make a new one.
        QCOMPARE(store->publicKeyBase64(), CryptoBox::fromPrivateKey(QByteArray(32, '\x11')).publicKeyBase64());
    }

    void damagedStoredKeyFails_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("inPreferences");
        QTest::newRow("not base64") << u"@@@not-base64@@@"_s << false;
        // This row and the next decode without error and fail on length alone, one below and one
        // above the 32 bytes a key has.
        QTest::newRow("16 bytes") << QString::fromLatin1(QByteArray(16, 'a').toBase64()) << false;
        QTest::newRow("33 bytes") << QString::fromLatin1(QByteArray(33, 'a').toBase64()) << false;
        // "@" is outside the Base64 alphabet. The credential store stays empty in this row, so the
        // old key is the one that gets read.
        QTest::newRow("old key in the preferences") << u"@@@"_s << true;
    }
    void damagedStoredKeyFails() {
        QFETCH(QString, stored);
        QFETCH(bool, inPreferences);
        FakePlatform fake;
        (inPreferences ? fake.preferences->values : fake.credentials->values).insert(u"device_private_key"_s, stored);
        // Only the damaged-key error is caught. Any other exception leaves the slot and fails the
        // test, so a different error type cannot pass for this one.
        try {
            open(fake);
            QFAIL("a damaged key was accepted");
        } catch (const DamagedDeviceKeyError &e) {
            // The error has to name the place that held the bad key, so that the right entry can
            // be dealt with.
            QCOMPARE(e.place(), inPreferences ? DamagedDeviceKeyError::Place::preferences
                                              : DamagedDeviceKeyError::Place::credentialStore);
        }
        // Nothing is replaced here: that is the clean-up's decision.
        QCOMPARE((inPreferences ? fake.preferences->values : fake.credentials->values).value(u"device_private_key"_s),
                 stored);
    }

    // A keyring that cannot be reached is not a damaged key: the key lives in memory for this
    // run, nothing stored changes, and the next start with the keyring back finds the identity.
    void unreachableKeyringNeverCostsTheStoredIdentity_data() {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<bool>("hadStoredKey");
        QTest::addColumn<bool>("ephemeral");
        // Expected results follow from whether the stored key can be read. A failing write does no
        // harm when a key is already there, so "write throws, stored key" is the one row that is
        // not ephemeral.
        QTest::newRow("read throws, stored key") << u"read"_s << true << true;
        QTest::newRow("read throws, first start") << u"read"_s << false << true;
        QTest::newRow("write throws, stored key") << u"write"_s << true << false;
        QTest::newRow("write throws, first start") << u"write"_s << false << true;
        QTest::newRow("no store, stored key") << u"none"_s << true << true;
        QTest::newRow("no store, first start") << u"none"_s << false << true;
    }
    void unreachableKeyringNeverCostsTheStoredIdentity() {
        QFETCH(QString, failure);
        QFETCH(bool, hadStoredKey);
        QFETCH(bool, ephemeral);
        FakePlatform fake;
        QString storedFingerprint;
        // The keyring still works at this point, so this first open makes the key and saves it.
        // The temporary store is gone by the end of the statement.
        if (hadStoredKey)
            storedFingerprint = open(fake)->publicKeyFingerprint();
        const auto keyringBefore = fake.credentials->values;

        fake.credentials->failReads = failure == u"read"_s;
        // "read" turns off both directions, like a keyring that is wholly away. "write" leaves
        // reading intact, so a stored key is still found.
        fake.credentials->failWrites = failure == u"write"_s || failure == u"read"_s;
        LogCapture log;
        const auto away =
            openKeyStore(failure == u"none"_s ? nullptr : fake.credentials.get(), *fake.preferences, *fake.directories);
        QCOMPARE(away->keyIsEphemeral(), ephemeral);
        QCOMPARE(away->ephemeralKeyReason().isEmpty(), !ephemeral);
        // The warning appears exactly when the key is ephemeral; a run that found its stored key
        // must not raise it. The capture is created before the open so that it sees the message.
        QCOMPARE(log.contains(u"Keyring unavailable: the device key is kept in memory for this run"_s), ephemeral);
        QCOMPARE(fake.credentials->values, keyringBefore);
        // The preferences must not become a fallback for a key the keyring would not take.
        QVERIFY(!fake.preferences->values.contains(u"device_private_key"_s));
        QCOMPARE(away->publicKeyFingerprint().size(), 23);
        // Reached only for the failing write with a stored key, so storedFingerprint is filled in
        // here.
        if (!ephemeral)
            QCOMPARE(away->publicKeyFingerprint(), storedFingerprint);

        fake.credentials->failReads = fake.credentials->failWrites = false;
        const auto back = open(fake);
        QVERIFY(!back->keyIsEphemeral());
        // On a first start there is no earlier identity to return to. What counts then is the next
        // check: the key made now is saved, and another open finds the same one.
        if (hadStoredKey)
            QCOMPARE(back->publicKeyFingerprint(), storedFingerprint);
        QCOMPARE(open(fake)->publicKeyFingerprint(), back->publicKeyFingerprint());
    }

    void oldPreferencesKeyServesWhileTheKeyringIsAway() {
        FakePlatform fake;
        const QString legacy = QString::fromLatin1(QByteArray(32, '\x22').toBase64());
        fake.preferences->values.insert(u"device_private_key"_s, legacy);
        fake.credentials->failReads = fake.credentials->failWrites = true;
        const auto away = open(fake);
        // Ephemeral here means that the keyring does not hold the key. The old key is still read
        // from the preferences, so the public key stays the same although the flag is set.
        QVERIFY(away->keyIsEphemeral());
        QCOMPARE(away->publicKeyBase64(), CryptoBox::fromPrivateKey(QByteArray(32, '\x22')).publicKeyBase64());
        // It stays where it was until the keyring can take it.
        QCOMPARE(fake.preferences->values.value(u"device_private_key"_s), legacy);

        fake.credentials->failReads = fake.credentials->failWrites = false;
        const auto back = open(fake);
        QVERIFY(!back->keyIsEphemeral());
        // The identity is the same before and after the move, so peers that trusted this device
        // while the keyring was away still recognise it.
        QCOMPARE(back->publicKeyFingerprint(), away->publicKeyFingerprint());
        QVERIFY(!fake.preferences->values.contains(u"device_private_key"_s));
    }

    void oldPreferencesKeyIsDroppedOnceTheKeyringHoldsTheKey_data() {
        QTest::addColumn<QByteArray>("oldKey");
        QTest::newRow("same key") << QByteArray(32, '\x33');
        // When the two places disagree, the keyring wins: 0x33 stays in use and 0x44 is dropped
        // without replacing it.
        QTest::newRow("older key") << QByteArray(32, '\x44');
    }
    void oldPreferencesKeyIsDroppedOnceTheKeyringHoldsTheKey() {
        QFETCH(QByteArray, oldKey);
        FakePlatform fake;
        const QString inKeyring = QString::fromLatin1(QByteArray(32, '\x33').toBase64());
        fake.credentials->values.insert(u"device_private_key"_s, inKeyring);
        fake.preferences->values.insert(u"device_private_key"_s, QString::fromLatin1(oldKey.toBase64()));
        const auto store = open(fake);
        QCOMPARE(store->publicKeyBase64(), CryptoBox::fromPrivateKey(QByteArray(32, '\x33')).publicKeyBase64());
        QVERIFY(!fake.preferences->values.contains(u"device_private_key"_s));
        QCOMPARE(fake.credentials->values.value(u"device_private_key"_s), inKeyring);
    }

    void damagedPeersCostOnlyThemselvesAndAreKept_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("kept");
        // One valid entry without the outer braces, so a row can place it before or after a
        // damaged one. Its empty publicKey is allowed, unlike the "%%" below.
        const QByteArray good = "\"a\":{\"peerId\":\"a\",\"name\":\"n\",\"publicKey\":\"\",\"fingerprint\":\"f\","
                                "\"trustedAt\":\"2026-01-01T00:00:00\"}";
        QTest::newRow("invalid JSON") << QByteArray("{\"a\":") << QStringList();
        QTest::newRow("array") << QByteArray("[]") << QStringList();
        QTest::newRow("missing fingerprint") << QByteArray("{\"p\":{\"peerId\":\"p\",\"name\":\"n\",\"publicKey\":\"\","
                                                           "\"trustedAt\":\"2026-01-01T00:00:00.000\"}}")
                                             << QStringList();
        QTest::newRow("bad base64") << QByteArray("{" + good +
                                                  ",\"p\":{\"peerId\":\"p\",\"name\":\"n\",\"publicKey\":\"%%\","
                                                  "\"fingerprint\":\"f\",\"trustedAt\":\"2026-01-01T00:00:00.000\"}}")
                                    << QStringList{u"a"_s};
        // The damaged entry comes first here, which shows that loading goes on past it and still
        // reaches "a".
        QTest::newRow("bad date") << QByteArray("{\"p\":{\"peerId\":\"p\",\"name\":\"n\",\"publicKey\":\"\","
                                                "\"fingerprint\":\"f\",\"trustedAt\":\"soon\"}," +
                                                good + "}")
                                  << QStringList{u"a"_s};
        QTest::newRow("number name") << QByteArray("{\"p\":{\"peerId\":\"p\",\"name\":1,\"publicKey\":\"\","
                                                   "\"fingerprint\":\"f\",\"trustedAt\":\"2026-01-01T00:00:00\"}}")
                                     << QStringList();
        // An empty object lacks every field, yet it costs only "b".
        QTest::newRow("good then bad") << QByteArray("{" + good + ",\"b\":{}}") << QStringList{u"a"_s};
    }
    void damagedPeersCostOnlyThemselvesAndAreKept() {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, kept);
        FakePlatform fake;
        // The file must be in place before the store is opened, as the copy is expected from
        // loading alone.
        writeFileAtomically(peersFile(fake), content);
        auto store = open(fake);
        QStringList ids;
        for (const TrustedPeer &peer : store->trustedPeers())
            ids << peer.peerId;
        QCOMPARE(ids, kept);
        // Loading leaves the damaged file byte for byte as it was; only a later save replaces it.
        QCOMPARE(readWholeFile(peersFile(fake)), content);
        const QStringList copies = damagedCopies(fake);
        QCOMPARE(copies.size(), 1);
        QCOMPARE(readWholeFile(copies.first()), content);

        // Reading the same damage again makes no second copy; a save keeps the copy.
        open(fake);
        store->trustPeer(u"c"_s, u"C"_s, {}, u"fc"_s);
        QCOMPARE(damagedCopies(fake), copies);
        QCOMPARE(readWholeFile(copies.first()), content);
        // The save wrote the surviving peers plus "c". For "good then bad" that is "a" and "c", so
        // 1 + 1 = 2; for "invalid JSON" it is "c" alone.
        QCOMPARE(open(fake)->trustedPeers().size(), kept.size() + 1);
    }

    void trustingKeepsOrderReplacesInPlaceAndSurvivesRestart() {
        FakePlatform fake;
        auto store = open(fake);
        store->trustPeer(u"a"_s, u"Alpha"_s, QByteArray(32, '\x01'), u"fa"_s);
        store->trustPeer(u"b"_s, u"Beta"_s, QByteArray(), u"fb"_s);
        // Trusting a known id replaces the whole record, so the empty key also wipes the 32-byte
        // one from the first call, while "a" keeps its place ahead of "b".
        store->trustPeer(u"a"_s, u"Alpha 2"_s, QByteArray(), u"fa2"_s);
        const auto peers = open(fake)->trustedPeers();
        QCOMPARE(peers.size(), 2);
        QCOMPARE(peers[0].peerId, u"a"_s);
        QCOMPARE(peers[0].name, u"Alpha 2"_s);
        QCOMPARE(peers[0].fingerprint, u"fa2"_s);
        QVERIFY(peers[0].publicKey.isEmpty());
        QCOMPARE(peers[1].peerId, u"b"_s);
        // A missing key is written as an empty string, not left out. The search is on raw bytes,
        // so it also relies on there being no space after the colon.
        QVERIFY(readWholeFile(peersFile(fake)).contains("\"publicKey\":\"\""));

        store->untrustPeer(u"a"_s);
        // Removing an unknown id must neither throw nor touch the others: of "a" and "b", only "b"
        // is left.
        store->untrustPeer(u"missing"_s);
        QCOMPARE(open(fake)->trustedPeers().size(), 1);
    }

    void pairingControllerMirrorsTheKeyStore() {
        QVERIFY_THROWS_EXCEPTION(std::logic_error, PairingController(nullptr));
        FakePlatform fake;
        auto store = open(fake);
        // Trusted before the controller exists, so the controller has to take its first state from
        // the store and not only from its own calls.
        store->trustPeer(u"before"_s, u"B"_s, {}, u"f"_s);
        PairingController controller(store.get());
        QCOMPARE(controller.state().trustedPeers.size(), 1);
        QSignalSpy changed(&controller, &PairingController::stateChanged);
        controller.trustPeer(u"x"_s, u"X"_s, {}, u"fx"_s);
        QCOMPARE(changed.count(), 1);
        QVERIFY(controller.isTrusted(u"x"_s));
        // Ids are matched by exact case, and the name "X" does not count as an id.
        QVERIFY(!controller.isTrusted(u"X"_s));
        controller.untrustPeer(u"x"_s);
        QVERIFY(!controller.isTrusted(u"x"_s));
        // One signal for the trust and one for the removal, two in all.
        QCOMPARE(changed.count(), 2);
    }

    void failedWriteLeavesPairingStateUnchanged() {
        FakePlatform fake;
        auto store = open(fake);
        PairingController controller(store.get());
        // A folder where the file should be makes every write fail.
        QDir().mkpath(peersFile(fake));
        // The controller must pass the error on and change its state only after the store has
        // saved; otherwise the screen would show a peer that is lost at the next start.
        QVERIFY_THROWS_EXCEPTION(std::exception, controller.trustPeer(u"x"_s, u"X"_s, {}, u"f"_s));
        QVERIFY(controller.state().trustedPeers.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestKeyStore)
#include "tst_key_store.moc"
