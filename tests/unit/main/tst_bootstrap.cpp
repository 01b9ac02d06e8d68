#include "FakePlatform.h"
#include "LogCapture.h"
#include "common/utils/AtomicFile.h"
#include "features/pairing/application/PairingController.h"
#include "features/pairing/data/KeyStore.h"
#include "features/settings/data/SettingsRepository.h"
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

    void autoAcceptNeedsTheSettingTrustAndAKnownAddress() {
        FakePlatform fake;
        auto container = Bootstrap(fake.platform()).bootstrap();
        const FileServerCallbacks callbacks = Bootstrap::makeFileServerCallbacks(*container);
        container->pairingControllerProvider().read().trustPeer(u"trusted"_s, u"T"_s, {}, u"f"_s);
        QVERIFY(!callbacks.shouldAutoAccept(u"trusted"_s, u"10.0.0.2"_s));

        SettingsRepository &settings = *container->settingsRepositoryProvider().read();
        settings.updateSettings(settings.settings().copyWith({.autoAcceptTrusted = true}));
        QVERIFY(!callbacks.shouldAutoAccept(u"stranger"_s, u"10.0.0.2"_s));
        // A trusted id alone is not enough: nobody vouches for the address it came from.
        QVERIFY(!callbacks.shouldAutoAccept(u"trusted"_s, u"10.0.0.2"_s));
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
