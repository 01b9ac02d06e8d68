#include "FakePlatform.h"
#include "LogCapture.h"
#include "common/utils/AtomicFile.h"
#include "features/discovery/application/DiscoveryController.h"
#include "features/discovery/data/MdnsDiscoveryService.h"
#include "features/pairing/application/PairingController.h"
#include "features/pairing/data/KeyStore.h"
#include "features/settings/application/SettingsController.h"
#include "features/settings/data/SettingsRepository.h"
#include "features/transfer/data/HttpFileServer.h"
#include "main/AppContainer.h"
#include "main/Bootstrap.h"
#include "platform/PlatformError.h"

#include <QFile>
#include <QTest>

using namespace qf;
using namespace qf::test;
using namespace Qt::StringLiterals;

class TestBootstrap : public QObject {
    Q_OBJECT

    static QString documentFile(const FakePlatform &fake, const char *name) {
        return fake.directories->documentsDirectory() + u"/"_s + QLatin1String(name);
    }

private Q_SLOTS:
    void startsWithEveryStoreAndToleratesMissingServices() {
        FakePlatform fake;
        LogCapture log;
        auto container = Bootstrap(fake.platform()).bootstrap();
        QVERIFY(container->settingsRepositoryProvider().read());
        QVERIFY(container->keyStoreProvider().read());
        QVERIFY(container->resumableStoreProvider().read());
        QVERIFY(container->sharedFilesRepoProvider().read());
        QVERIFY(log.contains(u"App directory: "_s + fake.directories->documentsDirectory()));
        QVERIFY(container->pairingControllerProvider().read().state().trustedPeers.isEmpty());
        QVERIFY(fake.credentials->values.contains(u"device_private_key"_s));
    }

    void damagedKeyIsReplacedOnTheRetryAndDamagedFilesCleared() {
        FakePlatform fake;
        fake.credentials->values.insert(u"device_private_key"_s, u"not base64!"_s);
        writeFileAtomically(documentFile(fake, ResumableStore_fileName), "{\"broken\":");
        writeFileAtomically(documentFile(fake, KeyStore::trustedPeersFileName), "[\"valid JSON, any shape\"]");
        writeFileAtomically(fake.directories->preferencesBackingFile(), "[General]\nsettings=x\n");

        auto container = Bootstrap(fake.platform()).bootstrap();
        QVERIFY(container->keyStoreProvider().read());
        QVERIFY(fake.credentials->values.value(u"device_private_key"_s) != u"not base64!"_s);
        QVERIFY(!QFile::exists(documentFile(fake, ResumableStore_fileName)));
        QVERIFY(QFile::exists(documentFile(fake, KeyStore::trustedPeersFileName)));
        QVERIFY(!QFile::exists(fake.directories->preferencesBackingFile()));
    }

    void damagedTransfersFileIsLeftAloneOnANormalStart() {
        FakePlatform fake;
        writeFileAtomically(documentFile(fake, ResumableStore_fileName), "{\"broken\":");
        auto container = Bootstrap(fake.platform()).bootstrap();
        QVERIFY(QFile::exists(documentFile(fake, ResumableStore_fileName)));
    }

    void secondFailurePropagates() {
        FakePlatform fake;
        Platform platform = fake.platform();
        int opened = 0;
        platform.openPreferences = [&opened]() -> std::shared_ptr<PreferencesStore> {
            ++opened;
            throw PlatformError(u"preferences unreadable"_s);
        };
        QVERIFY_THROWS_EXCEPTION(PlatformError, Bootstrap(platform).bootstrap());
        QCOMPARE(opened, 2);
    }

    void withoutHomeThePreferencesFileIsKept() {
        FakePlatform fake;
        writeFileAtomically(fake.directories->preferencesBackingFile(), "[General]\n");
        writeFileAtomically(documentFile(fake, ResumableStore_fileName), "not json");
        fake.credentials->values.insert(u"device_private_key"_s, u"k"_s);
        const QByteArray home = qgetenv("HOME");
        qunsetenv("HOME");
        Bootstrap(fake.platform()).clearCorruptedData();
        qputenv("HOME", home);
        QVERIFY(QFile::exists(fake.directories->preferencesBackingFile()));
        QVERIFY(!fake.credentials->values.contains(u"device_private_key"_s));
        QVERIFY(!QFile::exists(documentFile(fake, ResumableStore_fileName)));
    }

    void callbacksReadTheLatestSettings() {
        FakePlatform fake;
        auto container = Bootstrap(fake.platform()).bootstrap();
        const FileServerCallbacks callbacks = Bootstrap::makeFileServerCallbacks(*container);
        SettingsRepository &settings = *container->settingsRepositoryProvider().read();
        settings.updateSettings(settings.settings().copyWith({.bandwidthLimit = 4096, .downloadPath = u"/srv/in"_s}));
        QCOMPARE(callbacks.getBandwidthLimit(), 4096);
        QCOMPARE(callbacks.getDownloadPath(), u"/srv/in"_s);
    }

    void discoveryStartsWithTheStoredVisibilityAndTheServersPort_data() {
        QTest::addColumn<bool>("visible");
        QTest::addColumn<bool>("serverStarts");
        QTest::newRow("visible") << true << true;
        QTest::newRow("visible without a server") << true << false;
        QTest::newRow("invisible") << false << true;
    }

    void discoveryStartsWithTheStoredVisibilityAndTheServersPort() {
        QFETCH(bool, visible);
        QFETCH(bool, serverStarts);
        FakePlatform fake;
        Settings stored;
        stored.deviceName = u"Desk"_s;
        stored.visibleToOthers = visible;
        fake.preferences->values.insert(u"settings"_s, QString::fromUtf8(json::dump(stored.toJson())));
        LogCapture log;
        Bootstrap::FileServerStarter failingServer = [](FileServerCallbacks) -> std::shared_ptr<HttpFileServer> {
            throw std::runtime_error("port refused");
        };
        auto container = Bootstrap(fake.platform(), serverStarts ? Bootstrap::FileServerStarter() : failingServer).bootstrap();
        QCOMPARE(container->fileServerProvider().isEmpty(), !serverStarts);

        const MdnsDiscoveryService *discovery = container->discoveryServiceProvider().read();
        QVERIFY(discovery);
        QVERIFY(discovery->isRunning());
        QVERIFY(fake.dnsSd->browser(u"_quillferry._tcp"_s));
        QVERIFY(log.contains(u"mDNS discovery started on linux (broadcasting: %1)"_s.arg(visible ? u"true"_s : u"false"_s)));
        QCOMPARE(fake.dnsSd->announced().size(), visible ? 1 : 0);
        if (visible) {
            // Without a file server peers are told the fallback port.
            const ServiceInstance announced = fake.dnsSd->announced().first();
            QCOMPARE(announced.name, u"Desk"_s);
            const QString port = serverStarts ? QString::number(container->fileServerProvider().read()->port()) : u"8081"_s;
            QCOMPARE(findAttribute(announced.attributes, u"http"), port);
            QCOMPARE(findAttribute(announced.attributes, u"id"), fake.host->localHostName());
            QCOMPARE(findAttribute(announced.attributes, u"fp"),
                     container->keyStoreProvider().read()->publicKeyFingerprint());
        }
    }

    void failedDiscoveryLeavesItsEntryEmpty() {
        FakePlatform fake;
        fake.dnsSd->failingBrowseTypes.insert(u"_quillferry._tcp"_s);
        LogCapture log;
        auto container = Bootstrap(fake.platform()).bootstrap();
        QVERIFY(container->discoveryServiceProvider().isEmpty());
        QVERIFY(log.contains(u"Failed to start mDNS discovery on linux"_s));
        QVERIFY(fake.dnsSd->announced().isEmpty());
        DiscoveryController &discovery = container->discoveryControllerProvider().read();
        discovery.refresh();
        QVERIFY(discovery.state().peers.isEmpty());
        // The settings screen still works without discovery.
        container->settingsControllerProvider().read().toggleVisibility(false);
        QVERIFY(!container->settingsRepositoryProvider().read()->settings().visibleToOthers);
    }

    void autoAcceptNeedsTheSettingTrustAndTheDiscoveredAddress_data() {
        QTest::addColumn<bool>("autoAccept");
        QTest::addColumn<QString>("senderId");
        QTest::addColumn<QString>("remoteAddress");
        QTest::addColumn<bool>("accepted");
        // "trusted" is trusted and discovered at 10.0.0.2; "pending" is trusted and discovered only
        // by a .local name whose lookup has not finished; "stranger" is discovered, not trusted.
        QTest::newRow("trusted at its address") << true << u"trusted"_s << u"10.0.0.2"_s << true;
        QTest::newRow("auto-accept off") << false << u"trusted"_s << u"10.0.0.2"_s << false;
        QTest::newRow("trusted id, other address") << true << u"trusted"_s << u"10.0.0.9"_s << false;
        QTest::newRow("id differs in case") << true << u"TRUSTED"_s << u"10.0.0.2"_s << false;
        QTest::newRow("name still being looked up") << true << u"pending"_s << u"10.0.0.3"_s << false;
        QTest::newRow("not trusted") << true << u"stranger"_s << u"10.0.0.4"_s << false;
        QTest::newRow("trusted, never discovered") << true << u"absent"_s << u"10.0.0.5"_s << false;
    }

    void autoAcceptNeedsTheSettingTrustAndTheDiscoveredAddress() {
        QFETCH(bool, autoAccept);
        QFETCH(QString, senderId);
        QFETCH(QString, remoteAddress);
        FakePlatform fake;
        auto container = Bootstrap(fake.platform()).bootstrap();
        const FileServerCallbacks callbacks = Bootstrap::makeFileServerCallbacks(*container);
        PairingController &pairing = container->pairingControllerProvider().read();
        for (const QString &id : {u"trusted"_s, u"pending"_s, u"absent"_s})
            pairing.trustPeer(id, id, {}, u"f"_s);
        const auto discover = [&](const QString &id, const QString &address, const QString &host) {
            ServiceInstance service;
            service.name = id;
            service.type = u"_quillferry._tcp"_s;
            service.attributes = {{u"id"_s, id}};
            service.address = address;
            service.host = host;
            fake.dnsSd->appear(service);
        };
        discover(u"trusted"_s, u"10.0.0.2"_s, u"t.local"_s);
        discover(u"pending"_s, QString(), u"p.local"_s);
        discover(u"stranger"_s, u"10.0.0.4"_s, u"s.local"_s);

        SettingsRepository &settings = *container->settingsRepositoryProvider().read();
        settings.updateSettings(settings.settings().copyWith({.autoAcceptTrusted = autoAccept}));
        QTEST(callbacks.shouldAutoAccept(senderId, remoteAddress), "accepted");
    }

    void receivedTransfersAreStored() {
        FakePlatform fake;
        auto container = Bootstrap(fake.platform()).bootstrap();
        const FileServerCallbacks callbacks = Bootstrap::makeFileServerCallbacks(*container);
        TransferJob job = TransferJob::received(u"t1"_s, u"s"_s, u"a.txt"_s, u"/in/a.txt"_s, 3, LocalDateTime::now());
        callbacks.onTransferReceived(job);
        QVERIFY(readWholeFile(documentFile(fake, ResumableStore_fileName)).startsWith("{\"t1\":"));
    }

private:
    static constexpr const char *ResumableStore_fileName = "korvane_transfers.json";
};

QTEST_GUILESS_MAIN(TestBootstrap)
#include "tst_bootstrap.moc"
