#include "FakePlatform.h"
#include "common/utils/AtomicFile.h"
#include "features/pairing/application/PairingController.h"
#include "features/pairing/data/KeyStore.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace qf;
using namespace qf::test;
using namespace Qt::StringLiterals;

class TestKeyStore : public QObject {
    Q_OBJECT

    static std::unique_ptr<KeyStore> open(FakePlatform &fake) {
        return KeyStore::initialize(*fake.credentials, *fake.preferences, *fake.directories);
    }
    static QString peersFile(const FakePlatform &fake) {
        return fake.directories->documentsDirectory() + u"/korvane_trusted_peers.json"_s;
    }

private Q_SLOTS:
    void keyIsMadeOnceAndReadBack() {
        FakePlatform fake;
        const auto first = open(fake);
        QCOMPARE(fake.credentials->values.value(u"device_private_key"_s).size(), 44);
        QVERIFY(fake.preferences->values.isEmpty());
        const auto second = open(fake);
        QCOMPARE(second->publicKeyBase64(), first->publicKeyBase64());
        QCOMPARE(second->publicKeyFingerprint(), first->publicKeyFingerprint());
    }

    void legacyPreferencesKeyMovesToTheCredentialStore() {
        FakePlatform fake;
        const QString legacy = QString::fromLatin1(QByteArray(32, '\x11').toBase64());
        fake.preferences->values.insert(u"device_private_key"_s, legacy);
        const auto store = open(fake);
        QVERIFY(!fake.preferences->values.contains(u"device_private_key"_s));
        QCOMPARE(fake.credentials->values.value(u"device_private_key"_s), legacy);
        QCOMPARE(store->publicKeyBase64(), CryptoBox::fromPrivateKey(QByteArray(32, '\x11')).publicKeyBase64());
    }

    void damagedStoredKeyFails_data() {
        QTest::addColumn<QString>("stored");
        QTest::newRow("not base64") << u"@@@not-base64@@@"_s;
        QTest::newRow("16 bytes") << QString::fromLatin1(QByteArray(16, 'a').toBase64());
        QTest::newRow("33 bytes") << QString::fromLatin1(QByteArray(33, 'a').toBase64());
    }
    void damagedStoredKeyFails() {
        QFETCH(QString, stored);
        FakePlatform fake;
        fake.credentials->values.insert(u"device_private_key"_s, stored);
        QVERIFY_THROWS_EXCEPTION(std::exception, open(fake));
    }

    void damagedPeersFileYieldsNoPeersAndStays_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("invalid JSON") << QByteArray("{\"a\":");
        QTest::newRow("array") << QByteArray("[]");
        QTest::newRow("missing fingerprint")
            << QByteArray("{\"p\":{\"peerId\":\"p\",\"name\":\"n\",\"publicKey\":\"\",\"trustedAt\":\"2026-01-01T00:00:00.000\"}}");
        QTest::newRow("bad base64")
            << QByteArray("{\"p\":{\"peerId\":\"p\",\"name\":\"n\",\"publicKey\":\"%%\",\"fingerprint\":\"f\",\"trustedAt\":\"2026-01-01T00:00:00.000\"}}");
        QTest::newRow("bad date")
            << QByteArray("{\"p\":{\"peerId\":\"p\",\"name\":\"n\",\"publicKey\":\"\",\"fingerprint\":\"f\",\"trustedAt\":\"soon\"}}");
        QTest::newRow("number name")
            << QByteArray("{\"p\":{\"peerId\":\"p\",\"name\":1,\"publicKey\":\"\",\"fingerprint\":\"f\",\"trustedAt\":\"2026-01-01T00:00:00\"}}");
        // One good entry before a bad one is dropped too.
        QTest::newRow("good then bad")
            << QByteArray("{\"a\":{\"peerId\":\"a\",\"name\":\"n\",\"publicKey\":\"\",\"fingerprint\":\"f\",\"trustedAt\":\"2026-01-01T00:00:00\"},\"b\":{}}");
    }
    void damagedPeersFileYieldsNoPeersAndStays() {
        QFETCH(QByteArray, content);
        FakePlatform fake;
        writeFileAtomically(peersFile(fake), content);
        QVERIFY(open(fake)->trustedPeers().isEmpty());
        QCOMPARE(readWholeFile(peersFile(fake)), content);
    }

    void trustingKeepsOrderReplacesInPlaceAndSurvivesRestart() {
        FakePlatform fake;
        auto store = open(fake);
        store->trustPeer(u"a"_s, u"Alpha"_s, QByteArray(32, '\x01'), u"fa"_s);
        store->trustPeer(u"b"_s, u"Beta"_s, QByteArray(), u"fb"_s);
        store->trustPeer(u"a"_s, u"Alpha 2"_s, QByteArray(), u"fa2"_s);
        const auto peers = open(fake)->trustedPeers();
        QCOMPARE(peers.size(), 2);
        QCOMPARE(peers[0].peerId, u"a"_s);
        QCOMPARE(peers[0].name, u"Alpha 2"_s);
        QCOMPARE(peers[0].fingerprint, u"fa2"_s);
        QVERIFY(peers[0].publicKey.isEmpty());
        QCOMPARE(peers[1].peerId, u"b"_s);
        QVERIFY(readWholeFile(peersFile(fake)).contains("\"publicKey\":\"\""));

        store->untrustPeer(u"a"_s);
        store->untrustPeer(u"missing"_s);
        QCOMPARE(open(fake)->trustedPeers().size(), 1);
    }

    void pairingControllerMirrorsTheKeyStore() {
        QVERIFY_THROWS_EXCEPTION(std::logic_error, PairingController(nullptr));
        FakePlatform fake;
        auto store = open(fake);
        store->trustPeer(u"before"_s, u"B"_s, {}, u"f"_s);
        PairingController controller(store.get());
        QCOMPARE(controller.state().trustedPeers.size(), 1);
        QSignalSpy changed(&controller, &PairingController::stateChanged);
        controller.trustPeer(u"x"_s, u"X"_s, {}, u"fx"_s);
        QCOMPARE(changed.count(), 1);
        QVERIFY(controller.isTrusted(u"x"_s));
        QVERIFY(!controller.isTrusted(u"X"_s));
        controller.untrustPeer(u"x"_s);
        QVERIFY(!controller.isTrusted(u"x"_s));
        QCOMPARE(changed.count(), 2);
    }

    void failedWriteLeavesPairingStateUnchanged() {
        FakePlatform fake;
        auto store = open(fake);
        PairingController controller(store.get());
        // A folder where the file should be makes every write fail.
        QDir().mkpath(peersFile(fake));
        QVERIFY_THROWS_EXCEPTION(std::exception, controller.trustPeer(u"x"_s, u"X"_s, {}, u"f"_s));
        QVERIFY(controller.state().trustedPeers.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestKeyStore)
#include "tst_key_store.moc"
