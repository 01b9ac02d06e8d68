/*
 * Starts the application on a fake platform and checks what start-up builds, stores, repairs or
 * leaves alone. A test first seeds the fake's keyring, preferences and files, then startUp runs
 * Bootstrap and hands back a container, or throws. From there the providers of the container lead
 * to the stores, the controllers, the file server and discovery, and the checks look both at these
 * and back into the fake. Several starts on one fake stand for successive runs of the program,
 * since what was stored stays in the fake between them.
 */
#include "../transfer/FileServerFixture.h"
#include "Answered.h"
#include "FakePlatform.h"
#include "LogCapture.h"
#include "common/utils/AtomicFile.h"
#include "features/discovery/application/DiscoveryController.h"
#include "features/discovery/data/MdnsDiscoveryService.h"
#include "features/downloads/application/DownloadManager.h"
#include "features/pairing/application/PairingController.h"
#include "features/pairing/data/KeyStore.h"
#include "features/settings/application/SettingsController.h"
#include "features/settings/data/SettingsRepository.h"
#include "features/transfer/application/AutoAcceptRule.h"
#include "features/transfer/application/IncomingRequestsController.h"
#include "features/transfer/application/SharedFilesController.h"
#include "features/transfer/application/TransferController.h"
#include "features/transfer/data/HttpFileServer.h"
#include "features/transfer/data/SharedFilesRepository.h"
#include "main/AppContainer.h"
#include "main/Bootstrap.h"
#include "platform/PlatformError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QTimer>

using namespace qf;
using namespace qf::test;
using namespace Qt::StringLiterals;

// Every slot makes its own FakePlatform, so nothing stored passes from one test to the next. The
// fake is declared before the container that works on it and is therefore destroyed after it; keep
// that order in new tests.
class TestBootstrap : public QObject {
    Q_OBJECT

    static QString documentFile(const FakePlatform &fake, const char *name) {
        return fake.directories->documentsDirectory() + u"/"_s + QLatin1String(name);
    }
    // Matches any ending after ".damaged-", so a test need not know how a copy is numbered or
    // dated. The list is empty when nothing was moved aside.
    static QStringList damagedCopies(const QString &folderPath, const char *name) {
        QStringList paths;
        const QDir folder(folderPath);
        for (const QString &copy : folder.entryList({QLatin1String(name) + u".damaged-*"_s}, QDir::Files))
            paths << folder.filePath(copy);
        return paths;
    }
    static QString sharedItemsText() {
        // An array with exactly one item, which is why the tests that store it expect a list of
        // size 1.
        return u"[{\"id\":\"i\",\"name\":\"n\",\"path\":\"/p\",\"size\":1,\"mimeType\":null,\"sharedAt\":\"2026-01-01T00:00:00.000\",\"type\":\"file\",\"textContent\":null}]"_s;
    }

private Q_SLOTS:
    void startsWithEveryStoreAndToleratesMissingServices() {
        FakePlatform fake;
        LogCapture log;
        auto container = startUp(Bootstrap(fake.platform()));
        QVERIFY(container->settingsRepositoryProvider().read());
        QVERIFY(container->keyStoreProvider().read());
        QVERIFY(container->resumableStoreProvider().read());
        QVERIFY(container->sharedFilesRepoProvider().read());
        QVERIFY(log.contains(u"App directory: "_s + fake.directories->documentsDirectory()));
        QVERIFY(container->pairingControllerProvider().read().state().trustedPeers.isEmpty());
        // With an empty keyring the first start makes a device key and has to store it.
        QVERIFY(fake.credentials->values.contains(u"device_private_key"_s));
    }

    // Each step waits for the keyring's answer before the next begins, the retry after a damaged
    // key included; meanwhile the thread runs on and no service has started.
    void startUpGoesOnOnlyAsTheKeyringAnswers_data() {
        QTest::addColumn<QString>("inKeyring");
        QTest::addColumn<bool>("locked");
        // The exact keyring calls in the order they must come, one for each answer the test gives.
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<bool>("ephemeral");
        // Base64 of 32 bytes is accepted as a key; another test uses 16 bytes as a value that is
        // too short.
        const QString key = QString::fromLatin1(QByteArray(32, 'k').toBase64());
        const QString read = u"read device_private_key"_s, write = u"write device_private_key"_s;
        QTest::newRow("new key") << QString() << false << QStringList{read, write} << false;
        QTest::newRow("stored key") << key << false << QStringList{read} << false;
        // A failed read must not lead to a write, since the key that could not be read may still
        // be there. The run gets a key held in memory instead.
        QTest::newRow("keyring locked") << key << true << QStringList{read} << true;
        // The first read finds the bad value and start-up removes it. The second attempt reads
        // again, finds nothing and writes a new key, which makes four calls.
        QTest::newRow("damaged key, cleared and retried")
            << u"not base64!"_s << false << QStringList{read, u"remove device_private_key"_s, read, write} << false;
    }
    void startUpGoesOnOnlyAsTheKeyringAnswers() {
        QFETCH(QString, inKeyring);
        QFETCH(bool, locked);
        QFETCH(QStringList, calls);
        QFETCH(bool, ephemeral);
        FakePlatform fake;
        // An empty column means that the keyring has no entry, which is a different case from an
        // entry with an empty value.
        if (!inKeyring.isEmpty())
            fake.credentials->values.insert(u"device_private_key"_s, inKeyring);
        fake.credentials->failReads = locked;
        // From here each keyring call waits in the fake until answerOldest lets it go, so the test
        // decides when start-up may move on.
        fake.credentials->holdAnswers = true;
        int serversStarted = 0;
        // Counts the attempts to start a server and then fails. Start-up still has to end with a
        // container, so no real port is needed here.
        const Bootstrap::FileServerStarter countingServer =
            [&](FileServerSnapshotPtr, FileServerCallbacks) -> std::shared_ptr<HttpFileServer> {
            ++serversStarted;
            throw std::runtime_error("no server in this test");
        };
        // Start-up is tied to this object; it has to outlive the loop below, or the end would not
        // be reported.
        QObject context;
        bool ended = false;
        std::unique_ptr<AppContainer> container;
        Bootstrap(fake.platform(), countingServer)
            .start(&context, [&](std::unique_ptr<AppContainer> started, std::exception_ptr) {
                container = std::move(started);
                ended = true;
            });
        // start returns before the keyring has answered, so the callback cannot have run yet.
        QVERIFY(!ended);
        for (const QString &call : calls) {
            // Runs the event loop until the expected call is waiting. Comparing with a list of one
            // also shows that no later call was made ahead of its turn.
            QTRY_COMPARE(fake.credentials->heldCalls(), QStringList{call});
            QVERIFY(!ended);
            QCOMPARE(serversStarted, 0);
            // No browser for the service type means that discovery has not begun either.
            QVERIFY(!fake.dnsSd->browser(u"_quillferry._tcp"_s));
            QVERIFY(fake.credentials->answerOldest());
        }
        QTRY_VERIFY(ended);
        QVERIFY(container);
        // A call left over here would be one that the row does not list.
        QVERIFY(fake.credentials->heldCalls().isEmpty());
        // The failed server start is not repeated; one attempt is made, after the last keyring
        // answer.
        QCOMPARE(serversStarted, 1);
        QVERIFY(fake.dnsSd->browser(u"_quillferry._tcp"_s));
        const KeyStore &keys = *container->keyStoreProvider().read();
        QCOMPARE(keys.keyIsEphemeral(), ephemeral);
        if (!ephemeral) {
            const QString stored = fake.credentials->values.value(u"device_private_key"_s);
            // Rebuilding the pair from the stored private key must give the public key in use.
            // This holds for a new key as for one that was there before, and fails if the run used
            // another key than it stored.
            QCOMPARE(CryptoBox::fromPrivateKey(QByteArray::fromBase64(stored.toLatin1())).publicKeyBase64(),
                     keys.publicKeyBase64());
        }
    }

    // The caller going away abandons start-up: a late answer from the keyring reaches nothing.
    void abandonedStartUpNeverAnswers() {
        FakePlatform fake;
        fake.credentials->holdAnswers = true;
        bool answered = false;
        // Held by pointer, so that the test can destroy it in the middle of start-up.
        auto context = std::make_unique<QObject>();
        Bootstrap(fake.platform()).start(context.get(), [&](std::unique_ptr<AppContainer>, std::exception_ptr) {
            answered = true;
        });
        // The context may go only once start-up is really waiting on the keyring; earlier, the
        // test would not cover a late answer.
        QTRY_COMPARE(fake.credentials->heldCalls(), QStringList{u"read device_private_key"_s});
        context.reset();
        // The fake still has the call and answers it, although the one who asked is gone.
        QVERIFY(fake.credentials->answerOldest());
        QObject later;
        bool idle = false;
        // A zero timer fires after the events already queued, so a late answer on its way would
        // have arrived before the checks. It has its own context because the first one is
        // destroyed.
        QTimer::singleShot(0, &later, [&] { idle = true; });
        QTRY_VERIFY(idle);
        QVERIFY(!answered);
        // Start-up would have stored a new key after this read, so the empty keyring shows that it
        // went no further.
        QVERIFY(!fake.credentials->values.contains(u"device_private_key"_s));
    }

    // A key that was read and is not a key is replaced on the retry; everything else the user
    // had stays, and a state file that is not JSON is moved aside with its bytes kept.
    void damagedStoredKeyIsReplacedOnTheRetry_data() {
        QTest::addColumn<QString>("inKeyring");
        QTest::addColumn<QString>("inPreferences");
        QTest::addColumn<QString>("expectedPublicKey"); // empty: a new key
        // A fixed old key, so that the expected public key can be worked out in the table.
        const QByteArray old(32, '\x55');
        const QString oldKey = QString::fromLatin1(old.toBase64());
        QTest::newRow("keyring value not base64") << u"not base64!"_s << QString() << QString();
        // Valid base64 that decodes to 16 bytes: the length is checked as well as the encoding.
        QTest::newRow("keyring value too short")
            << QString::fromLatin1(QByteArray(16, 'k').toBase64()) << QString() << QString();
        // The keyring is empty here, so the key is looked for in the old preferences entry, and
        // that is the damaged one.
        QTest::newRow("old preferences key damaged") << QString() << u"@@@"_s << QString();
        // Once the bad keyring value is removed, the retry finds the good key in the preferences
        // and takes it over, so the device keeps its identity.
        QTest::newRow("keyring damaged, old preferences key good")
            << u"not base64!"_s << oldKey << CryptoBox::fromPrivateKey(old).publicKeyBase64();
    }
    void damagedStoredKeyIsReplacedOnTheRetry() {
        QFETCH(QString, inKeyring);
        QFETCH(QString, inPreferences);
        QFETCH(QString, expectedPublicKey);
        FakePlatform fake;
        if (!inKeyring.isEmpty())
            fake.credentials->values.insert(u"device_private_key"_s, inKeyring);
        if (!inPreferences.isEmpty())
            fake.preferences->values.insert(u"device_private_key"_s, inPreferences);
        fake.preferences->values.insert(u"shared_files"_s, sharedItemsText());
        // Not JSON, since the object is not closed. This is the file the clean-up has to move
        // aside.
        writeFileAtomically(documentFile(fake, ResumableStore_fileName), "{\"broken\":");
        // Valid JSON, although not the object of peers that another test stores here. The clean-up
        // asks only whether it parses, so the file must stay.
        writeFileAtomically(documentFile(fake, KeyStore::trustedPeersFileName), "[\"valid JSON, any shape\"]");
        // The fake keeps its values apart from this file, so its content does not matter; the test
        // asks whether it is still there after a clean-up for another reason.
        writeFileAtomically(fake.directories->preferencesBackingFile(), "[General]\nsettings=x\n");

        auto container = startUp(Bootstrap(fake.platform()));
        const KeyStore *keys = container->keyStoreProvider().read();
        QVERIFY(keys);
        QVERIFY(!keys->keyIsEphemeral());
        // The keyring must hold the private half of the key in use, whether it was newly made or
        // taken from the preferences.
        const QString stored = fake.credentials->values.value(u"device_private_key"_s);
        QCOMPARE(CryptoBox::fromPrivateKey(QByteArray::fromBase64(stored.toLatin1())).publicKeyBase64(),
                 keys->publicKeyBase64());
        if (!expectedPublicKey.isEmpty())
            QCOMPARE(keys->publicKeyBase64(), expectedPublicKey);
        // True for each row: the old entry was absent, damaged and removed, or moved to the
        // keyring.
        QVERIFY(!fake.preferences->values.contains(u"device_private_key"_s));

        // Shared items live in the same preferences as the damaged key, so this shows that one
        // entry was removed and not the whole store.
        QCOMPARE(container->sharedFilesRepoProvider().read()->getSharedFiles().size(), 1);
        QVERIFY(QFile::exists(fake.directories->preferencesBackingFile()));
        QVERIFY(QFile::exists(documentFile(fake, KeyStore::trustedPeersFileName)));
        QVERIFY(!QFile::exists(documentFile(fake, ResumableStore_fileName)));
        const QStringList copies = damagedCopies(fake.directories->documentsDirectory(), ResumableStore_fileName);
        QCOMPARE(copies.size(), 1);
        // The copy must hold the very bytes that were written, so that nothing is lost by moving
        // it.
        QCOMPARE(readWholeFile(copies.first()), QByteArray("{\"broken\":"));
    }

    // A keyring that cannot be reached is not damaged data: start-up completes with a key held
    // in memory, and nothing the user had is touched.
    void unreachableKeyringKeepsEverythingAndStarts_data() {
        QTest::addColumn<QString>("failure");
        // This row makes writes fail as well; the next one lets the read find nothing and fails
        // when the new key is to be stored.
        QTest::newRow("read throws") << u"read"_s;
        QTest::newRow("write throws") << u"write"_s;
        QTest::newRow("no store at all") << u"none"_s;
    }
    void unreachableKeyringKeepsEverythingAndStarts() {
        QFETCH(QString, failure);
        FakePlatform fake;
        Settings settings;
        settings.deviceName = u"Desk"_s;
        fake.preferences->values.insert(u"settings"_s, QString::fromUtf8(json::dump(settings.toJson())));
        fake.preferences->values.insert(u"shared_files"_s, sharedItemsText());
        // Compared byte for byte after the start, so even a rewrite with equal settings would be
        // noticed.
        const QByteArray backingFile = "[General]\nsettings=kept\n";
        writeFileAtomically(fake.directories->preferencesBackingFile(), backingFile);
        const QByteArray peers = "{\"p\":{\"peerId\":\"p\",\"name\":\"P\",\"publicKey\":\"\",\"fingerprint\":\"f\","
                                 "\"trustedAt\":\"2026-01-01T00:00:00.000\"}}";
        writeFileAtomically(documentFile(fake, KeyStore::trustedPeersFileName), peers);
        // One run without a usable keyring. It is called twice: first with no key stored, later
        // with one that must survive.
        const auto startAway = [&] {
            fake.credentials->failReads = failure == u"read"_s;
            fake.credentials->failWrites = failure != u"none"_s;
            Platform platform = fake.platform();
            // Only this copy of the platform loses its store; later starts get the fake's keyring
            // again.
            if (failure == u"none"_s)
                platform.credentials.reset();
            auto container = startUp(Bootstrap(platform));
            // The failures end with this start, so the next one finds the keyring working.
            fake.credentials->failReads = fake.credentials->failWrites = false;
            return container;
        };

        LogCapture log;
        auto away = startAway();
        const KeyStore &keys = *away->keyStoreProvider().read();
        QVERIFY(keys.keyIsEphemeral());
        // The reason is kept with the key, so that it can be told to the user.
        QVERIFY(!keys.ephemeralKeyReason().isEmpty());
        QVERIFY(log.contains(u"Keyring unavailable: the device key is kept in memory for this run"_s));
        QVERIFY(!log.contains(u"Start-up failed"_s));
        QCOMPARE(away->settingsRepositoryProvider().read()->settings().deviceName, u"Desk"_s);
        QCOMPARE(away->sharedFilesRepoProvider().read()->getSharedFiles().size(), 1);
        QCOMPARE(away->pairingControllerProvider().read().state().trustedPeers.size(), 1);
        QCOMPARE(readWholeFile(fake.directories->preferencesBackingFile()), backingFile);
        // A key held in memory must not reach the keyring, nor the preferences, which the next
        // check covers.
        QVERIFY(fake.credentials->values.isEmpty());
        QVERIFY(!fake.preferences->values.contains(u"device_private_key"_s));

        // With the keyring back, a key is made and stored once; from then on the identity holds,
        // also across another start without the keyring.
        const QString fingerprint =
            startUp(Bootstrap(fake.platform()))->keyStoreProvider().read()->publicKeyFingerprint();
        // The run before kept its key to itself, so this start found none and had to store a new
        // one.
        QVERIFY(fake.credentials->values.contains(u"device_private_key"_s));
        // Depending on the row this run may have to use a key in memory. It must not replace the
        // stored key, as the equal fingerprint of the next start shows.
        startAway();
        QCOMPARE(startUp(Bootstrap(fake.platform()))->keyStoreProvider().read()->publicKeyFingerprint(), fingerprint);
        // Four starts later the trusted peers are still the same bytes.
        QCOMPARE(readWholeFile(documentFile(fake, KeyStore::trustedPeersFileName)), peers);
    }

    void damagedPreferencesFileIsMovedAsideUnreadableKept_data() {
        QTest::addColumn<bool>("damaged");
        QTest::newRow("damaged") << true;
        QTest::newRow("unreadable") << false;
    }
    void damagedPreferencesFileIsMovedAsideUnreadableKept() {
        QFETCH(bool, damaged);
        FakePlatform fake;
        // The section header is not closed and the value breaks off. The opener below decides the
        // outcome without parsing it, so the bytes serve to prove that they were kept.
        const QByteArray content = "[General\nsettings=\"{...";
        writeFileAtomically(fake.directories->preferencesBackingFile(), content);
        // A good key is stored beforehand, so the preferences alone decide how the start ends.
        fake.credentials->values.insert(u"device_private_key"_s, QString::fromLatin1(QByteArray(32, 'k').toBase64()));
        const QString file = fake.directories->preferencesBackingFile();
        Platform platform = fake.platform();
        auto store = fake.preferences;
        // Captures copies, so the opener does not depend on the locals of this test. It fails for
        // as long as the file is in place.
        platform.openPreferences = [store, file, damaged]() -> std::shared_ptr<PreferencesStore> {
            // Once the damaged file has been moved aside, the retry gets here and opens a working
            // store.
            if (!QFile::exists(file))
                return store;
            // The type of the exception makes the difference: FormatError says that the content
            // was read and is bad, PlatformError that it could not be read at all.
            if (damaged)
                throw FormatError(u"Preferences file is damaged: "_s + file);
            throw PlatformError(u"Preferences read refused: "_s + file);
        };
        if (damaged) {
            auto container = startUp(Bootstrap(platform));
            QVERIFY(container->keyStoreProvider().read());
            const QFileInfo info(file);
            // The copy is looked for in the folder of the preferences file, which need not be the
            // documents directory.
            const QStringList copies = damagedCopies(info.absolutePath(), info.fileName().toUtf8().constData());
            QCOMPARE(copies.size(), 1);
            QCOMPARE(readWholeFile(copies.first()), content);
        } else {
            // A file that could not be read may be perfectly good, so it stays in place. The retry
            // then meets the same error, which reaches the caller.
            QVERIFY_THROWS_EXCEPTION(PlatformError, startUp(Bootstrap(platform)));
            QCOMPARE(readWholeFile(file), content);
        }
        // The stored key has to survive both outcomes.
        QCOMPARE(fake.credentials->values.size(), 1);
    }

    void damagedSettingsAreKeptBesideTheDefaults() {
        FakePlatform fake;
        // The name is good and themeMode is a number the settings do not accept. The value is
        // refused as a whole, so the name falls back to the default too.
        const QString damaged = u"{\"deviceName\":\"Desk\",\"themeMode\":3}"_s;
        fake.preferences->values.insert(u"settings"_s, damaged);
        auto container = startUp(Bootstrap(fake.platform()));
        QCOMPARE(container->settingsRepositoryProvider().read()->settings().deviceName, fake.host->defaultDeviceName());
        QVERIFY(!fake.preferences->values.contains(u"settings"_s));
        // The refused text is kept under another key, unchanged, so that storing new settings
        // cannot overwrite it.
        QCOMPARE(fake.preferences->values.value(u"settings_damaged"_s), damaged);
    }

    void damagedTransfersFileIsLeftAloneOnANormalStart() {
        FakePlatform fake;
        writeFileAtomically(documentFile(fake, ResumableStore_fileName), "{\"broken\":");
        auto container = startUp(Bootstrap(fake.platform()));
        // The clean-up that moves such a file aside belongs to a failed attempt. Here the first
        // attempt succeeds, so the file stays under its own name.
        QVERIFY(QFile::exists(documentFile(fake, ResumableStore_fileName)));
    }

    void secondFailurePropagates() {
        FakePlatform fake;
        Platform platform = fake.platform();
        // Counts the attempts: the first and one retry make 2. A higher number would mean that
        // start-up keeps trying on an error that does not go away.
        int opened = 0;
        platform.openPreferences = [&opened]() -> std::shared_ptr<PreferencesStore> {
            ++opened;
            throw PlatformError(u"preferences unreadable"_s);
        };
        QVERIFY_THROWS_EXCEPTION(PlatformError, startUp(Bootstrap(platform)));
        QCOMPARE(opened, 2);
    }

    void cleanUpTouchesOnlyWhatWasFoundDamaged_data() {
        QTest::addColumn<bool>("preferencesFile");
        // A plain int, because a table column needs a value for "no damaged key" and the enum has
        // none.
        QTest::addColumn<int>("deviceKey"); // -1 none, else the place
        QTest::addColumn<bool>("home");
        QTest::newRow("nothing found") << false << -1 << true;
        QTest::newRow("keyring key") << false << int(DamagedDeviceKeyError::Place::credentialStore) << true;
        QTest::newRow("old preferences key") << false << int(DamagedDeviceKeyError::Place::preferences) << true;
        QTest::newRow("preferences file") << true << -1 << true;
        // Without HOME the preferences file is left in place even though it was found damaged.
        QTest::newRow("preferences file without HOME") << true << -1 << false;
    }
    void cleanUpTouchesOnlyWhatWasFoundDamaged() {
        QFETCH(bool, preferencesFile);
        QFETCH(int, deviceKey);
        QFETCH(bool, home);
        FakePlatform fake;
        writeFileAtomically(fake.directories->preferencesBackingFile(), "[General]\n");
        writeFileAtomically(documentFile(fake, ResumableStore_fileName), "not json");
        // Both places hold a key, so a clean-up that removes the wrong one, or both, is noticed.
        fake.credentials->values.insert(u"device_private_key"_s, u"k"_s);
        fake.preferences->values.insert(u"device_private_key"_s, u"old"_s);
        FoundDamage found;
        found.preferencesFile = preferencesFile;
        // For -1 the field keeps its initial state, in which no key was found damaged.
        if (deviceKey >= 0)
            found.deviceKey = DamagedDeviceKeyError::Place(deviceKey);

        // The environment belongs to the whole process. It is put back right after the call and
        // before the checks, because a failed check returns at once and would leave later tests
        // without HOME.
        const QByteArray savedHome = qgetenv("HOME");
        if (!home)
            qunsetenv("HOME");
        clearCorruptedData(Bootstrap(fake.platform()), found);
        qputenv("HOME", savedHome);

        // The file goes only if both are true. For "preferences file without HOME" this is !(true
        // && false), so it must still exist.
        QCOMPARE(QFile::exists(fake.directories->preferencesBackingFile()), !(preferencesFile && home));
        // When no damaged key was recorded, this comparison and the next are both true, so both
        // keys must stay.
        QCOMPARE(fake.credentials->values.contains(u"device_private_key"_s),
                 found.deviceKey != DamagedDeviceKeyError::Place::credentialStore);
        QCOMPARE(fake.preferences->values.contains(u"device_private_key"_s),
                 found.deviceKey != DamagedDeviceKeyError::Place::preferences);
        // A state file that is not JSON is moved aside whatever the attempt found.
        QVERIFY(!QFile::exists(documentFile(fake, ResumableStore_fileName)));
        const QStringList copies = damagedCopies(fake.directories->documentsDirectory(), ResumableStore_fileName);
        QCOMPARE(copies.size(), 1);
        QCOMPARE(readWholeFile(copies.first()), QByteArray("not json"));
    }

    void cleanUpGoesOnWithoutAKeyring() {
        FakePlatform fake;
        writeFileAtomically(documentFile(fake, ResumableStore_fileName), "not json");
        Platform platform = fake.platform();
        // There is no store at all to remove the key from, which is harder than a keyring that
        // refuses a call.
        platform.credentials.reset();
        FoundDamage found;
        found.deviceKey = DamagedDeviceKeyError::Place::credentialStore;
        LogCapture log;
        clearCorruptedData(Bootstrap(platform), found);
        QVERIFY(!QFile::exists(documentFile(fake, ResumableStore_fileName)));
        // The clean-up has to get to its end; the moved file shows that the other steps were done
        // as well.
        QVERIFY(log.contains(u"Clearing corrupted data finished"_s));
    }

    void serverSnapshotFollowsTheLatestSettings() {
        FakePlatform fake;
        auto container = startUp(Bootstrap(fake.platform()));
        // The server outlives the changes below: the same object must show the new settings,
        // without a restart.
        const HttpFileServer *server = container->fileServerProvider().read();
        QVERIFY(server);
        QCOMPARE(server->snapshot()->downloadPath,
                 container->settingsRepositoryProvider().read()->settings().downloadPath);
        SettingsController &settings = container->settingsControllerProvider().read();
        settings.setBandwidthLimit(4096);
        settings.setDownloadPath(u"/srv/in"_s);
        // The snapshot is fetched anew for each check, with no wait in between: a setter has
        // published its change by the time it returns.
        QCOMPARE(server->snapshot()->bandwidthLimit, 4096);
        QCOMPARE(server->snapshot()->downloadPath, u"/srv/in"_s);
    }

    // Each change reaches the running server by its next request: shared items, the bandwidth
    // limit, and the trust that lets a push in.
    void serverSeesEachPublishedChangeAtItsNextRequest() {
        FakePlatform fake;
        // Starts the real server, but bound to the loopback address, so the test can send it real
        // requests without opening a port to the network.
        const auto onLoopback = [&fake](FileServerSnapshotPtr snapshot, FileServerCallbacks callbacks) {
            return HttpFileServer::start(std::move(snapshot), std::move(callbacks), fake.platform().serverCalls, {},
                                         QHostAddress(QHostAddress::LocalHost));
        };
        auto container = startUp(Bootstrap(fake.platform(), onLoopback));
        const HttpFileServer *server = container->fileServerProvider().read();
        QVERIFY(server);
        RawClient client(server->port());
        // Asks over HTTP instead of looking into the snapshot, so the count is what a peer would
        // be told.
        const auto listed = [&] { return json::parse(client.exchange(get("/shared")).body)["count"].get<int>(); };
        QCOMPARE(listed(), 0);

        const QString file = fake.directories->root() + u"/shared.txt"_s;
        writeFileAtomically(file, "shared");
        // Sharing ends later, through the callback. Asking for the list before that could still
        // give 0.
        bool shared = false;
        container->sharedFilesControllerProvider().read().shareFiles({file}, std::nullopt,
                                                                     [&](std::exception_ptr) { shared = true; });
        QTRY_VERIFY(shared);
        QCOMPARE(listed(), 1);

        container->settingsControllerProvider().read().setBandwidthLimit(64 * 1024);
        QCOMPARE(server->snapshot()->bandwidthLimit, 64 * 1024);

        // The test does not create this folder; the last check finds the pushed file in it.
        const QString inbox = fake.directories->root() + u"/inbox"_s;
        container->settingsControllerProvider().read().setDownloadPath(inbox);
        // Switched on before the first push, so the setting alone is shown not to be enough for a
        // sender who is not trusted.
        container->settingsControllerProvider().read().toggleAutoAcceptTrusted(true);
        // The body is the single byte x, as Content-Length says. The sender id must match the id
        // attribute of the device announced below.
        const QByteArray push = "POST /upload HTTP/1.1\r\nHost: t\r\nx-sender-id: desk\r\nx-filename: a.txt\r\n"
                                "Content-Length: 1\r\n\r\nx";
        ServiceInstance desk;
        desk.name = u"desk"_s;
        desk.type = u"_quillferry._tcp"_s;
        desk.attributes = {{u"id"_s, u"desk"_s}};
        // The address the push will come from. Auto-accept compares the two, so with another
        // address even a trusted sender would have to be asked about.
        desk.address = u"127.0.0.1"_s;
        desk.host = u"desk.local"_s;
        fake.dnsSd->appear(desk);
        // Waits until discovery knows the peer; a push sent before that would be judged without
        // its address.
        QTRY_VERIFY(container->discoveryControllerProvider().read().knowsPeerAt(u"desk"_s, u"127.0.0.1"_s));
        // Not trusted yet: the window is asked, and a decline is the rejection.
        RawClient asked(server->port());
        // Sends without reading the reply, which does not come until the request is answered
        // further down in this same thread.
        asked.send(push);
        IncomingRequestsController &incoming = container->incomingRequestsControllerProvider().read();
        // The request comes in through the event loop, which this check keeps running.
        QTRY_COMPARE(incoming.pending().size(), 1);
        QCOMPARE(incoming.pending().first().senderId, u"desk"_s);
        incoming.decline(incoming.pending().first().id);
        // An absent reply becomes a default RawReply, so the check fails on the status and does
        // not read an empty optional.
        QCOMPARE(asked.read().value_or(RawReply{}).status, 403);
        container->pairingControllerProvider().read().trustPeer(u"desk"_s, u"Desk"_s, {}, u"f"_s);
        // The same bytes on a new connection: trust is all that changed, and 403 turns into 200
        // with nobody asked.
        QCOMPARE(RawClient(server->port()).exchange(push).status, 200);
        // One transfer, not two: the declined push is not listed.
        QTRY_COMPARE(container->transferControllerProvider().read().state().transfers.size(), 1);
        QCOMPARE(readWholeFile(inbox + u"/a.txt"_s), "x"_ba);
    }

    // Another process (the command line) shares an item by rewriting the preferences file.
    void itemsSharedByAnotherProcessReachTheServer() {
        FakePlatform fake;
        auto container = startUp(Bootstrap(fake.platform()));
        const HttpFileServer *server = container->fileServerProvider().read();
        QVERIFY(server);
        QVERIFY(server->snapshot()->sharedFiles.isEmpty());
        // The item has to be in the store before the file is rewritten, since the change of the
        // file is what makes the program read the items again.
        fake.preferences->values.insert(u"shared_files"_s, sharedItemsText());
        writeFileAtomically(fake.directories->preferencesBackingFile(), "rewritten");
        // A file change is reported through the event loop, so the new snapshot comes some time
        // later.
        QTRY_COMPARE(server->snapshot()->sharedFiles.size(), 1);
    }

    void discoveryStartsWithTheStoredVisibilityAndTheServersPort_data() {
        QTest::addColumn<bool>("visible");
        QTest::addColumn<bool>("serverStarts");
        QTest::newRow("visible") << true << true;
        QTest::newRow("visible without a server") << true << false;
        // Being invisible stops the announcement, not the search for others, so discovery is
        // expected to run in this row too.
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
        // A server that cannot start must not stop the rest: the entry stays empty and discovery
        // begins all the same.
        Bootstrap::FileServerStarter failingServer = [](FileServerSnapshotPtr,
                                                        FileServerCallbacks) -> std::shared_ptr<HttpFileServer> {
            throw std::runtime_error("port refused");
        };
        // An empty starter leaves the choice of server to Bootstrap.
        auto container =
            startUp(Bootstrap(fake.platform(), serverStarts ? Bootstrap::FileServerStarter() : failingServer));
        QCOMPARE(container->fileServerProvider().isEmpty(), !serverStarts);

        const MdnsDiscoveryService *discovery = container->discoveryServiceProvider().read();
        QVERIFY(discovery);
        QVERIFY(discovery->isRunning());
        QVERIFY(fake.dnsSd->browser(u"_quillferry._tcp"_s));
        QVERIFY(log.contains(
            u"mDNS discovery started on linux (broadcasting: %1)"_s.arg(visible ? u"true"_s : u"false"_s)));
        // One announcement or none: this is where visibility shows, while the browser checked
        // above is there in each row.
        QCOMPARE(fake.dnsSd->announced().size(), visible ? 1 : 0);
        if (visible) {
            // Without a file server peers are told the fallback port.
            const ServiceInstance announced = fake.dnsSd->announced().first();
            QCOMPARE(announced.name, u"Desk"_s);
            // The server takes its port at start, so the expected value is read from the running
            // server.
            const QString port =
                serverStarts ? QString::number(container->fileServerProvider().read()->port()) : u"8081"_s;
            QCOMPARE(findAttribute(announced.attributes, u"http"), port);
            QCOMPARE(findAttribute(announced.attributes, u"id"), fake.host->localHostName());
            // Peers are told the fingerprint of the key this run really uses.
            QCOMPARE(findAttribute(announced.attributes, u"fp"),
                     container->keyStoreProvider().read()->publicKeyFingerprint());
        }
    }

    void failedDiscoveryLeavesItsEntryEmpty() {
        FakePlatform fake;
        // Makes browsing for this service type fail, so discovery cannot start although the rest
        // of the platform works.
        fake.dnsSd->failingBrowseTypes.insert(u"_quillferry._tcp"_s);
        LogCapture log;
        auto container = startUp(Bootstrap(fake.platform()));
        // The provider exists but holds nothing, so code that uses discovery has to check for
        // that.
        QVERIFY(container->discoveryServiceProvider().isEmpty());
        QVERIFY(log.contains(u"Failed to start mDNS discovery on linux"_s));
        QVERIFY(fake.dnsSd->announced().isEmpty());
        DiscoveryController &discovery = container->discoveryControllerProvider().read();
        // The controller is there without its service; a refresh must do nothing, and the list
        // stays empty.
        discovery.refresh();
        QVERIFY(discovery.state().peers.isEmpty());
        // The settings screen still works without discovery.
        container->settingsControllerProvider().read().toggleVisibility(false);
        // The choice is stored even though there is no announcement to withdraw, so that a later
        // start can follow it.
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
        // Each row from here on breaks one condition of the first: the setting, the address, the
        // spelling of the id, the finished lookup, the trust or the discovery.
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
        auto container = startUp(Bootstrap(fake.platform()));
        PairingController &pairing = container->pairingControllerProvider().read();
        // The stranger is left out on purpose, and absent is trusted here but not announced below.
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
        // An empty address leaves just the host name to go by. Until that is resolved there is
        // nothing to compare the sender's address with, so the rule refuses.
        discover(u"pending"_s, QString(), u"p.local"_s);
        discover(u"stranger"_s, u"10.0.0.4"_s, u"s.local"_s);

        // Must come before the snapshot is taken below, since the rule is given the autoAccept
        // part of that snapshot.
        container->settingsControllerProvider().read().toggleAutoAcceptTrusted(autoAccept);
        // The rule runs on what the server was last given.
        const FileServerCallbacks callbacks = Bootstrap::makeFileServerCallbacks(*container);
        const FileServerSnapshotPtr snapshot = container->fileServerProvider().read()->snapshot();
        // QTEST compares with the column named accepted of the current row, so that column needs
        // no QFETCH.
        QTEST(callbacks.shouldAutoAccept(snapshot->autoAccept, senderId, remoteAddress), "accepted");
    }

    void receivedTransfersAreStored() {
        FakePlatform fake;
        auto container = startUp(Bootstrap(fake.platform()));
        // The callbacks are called directly, as the server would call them, so no push has to be
        // sent.
        const FileServerCallbacks callbacks = Bootstrap::makeFileServerCallbacks(*container);
        TransferJob job = TransferJob::received(u"t1"_s, u"s"_s, u"a.txt"_s, u"/in/a.txt"_s, 3, LocalDateTime::now());
        callbacks.onTransferReceived(job);
        // The job is on disk when the callback returns, and the file is an object with the job ids
        // as its keys.
        QVERIFY(readWholeFile(documentFile(fake, ResumableStore_fileName)).startsWith("{\"t1\":"));

        // A second file of that push joins the job; another sender reusing the id replaces nothing.
        callbacks.onTransferReceived(
            TransferJob::received(u"t1"_s, u"s"_s, u"b.txt"_s, u"/in/b.txt"_s, 4, LocalDateTime::now()));
        callbacks.onTransferReceived(
            TransferJob::received(u"t1"_s, u"x"_s, u"c.txt"_s, u"/in/c.txt"_s, 5, LocalDateTime::now()));
        const Json all = json::parseObject(readWholeFile(documentFile(fake, ResumableStore_fileName)));
        // Three files make two jobs. The first two share id and sender and become t1, with 3 + 4 =
        // 7 bytes; the third has the same id from sender x and is stored as t1-2.
        QCOMPARE(int(all.size()), 2);
        QCOMPARE(QString::fromStdString(all.at("t1").at("senderPeerId").get<std::string>()), u"s"_s);
        QCOMPARE(int(all.at("t1").at("items").size()), 2);
        QCOMPARE(all.at("t1").at("totalBytes").get<qint64>(), 7);
        QCOMPARE(QString::fromStdString(all.at("t1-2").at("senderPeerId").get<std::string>()), u"x"_s);
        QCOMPARE(int(all.at("t1-2").at("items").size()), 1);
    }

    // Start-up resumes the downloads of the last run from their bytes on disk, and the manager
    // keeps what is unfinished when the process ends.
    void savedDownloadsResumeAtStart() {
        FileServerFixture server;
        // The halves differ, so the finished file shows which bytes came from the server.
        const SharedFile item = server.share(u"resume.bin"_s, QByteArray(64 * 1024, 'a') + QByteArray(64 * 1024, 'b'));
        FakePlatform fake;
        const QString folder = fake.directories->root() + u"/in"_s;
        QDir().mkpath(folder);
        const QString id = u"1765800000000"_s;
        // The name is built from the file name, the task id and .part. With another name the kept
        // bytes would not be found and the download would begin at zero.
        QFile partial(folder + u"/resume.bin."_s + id + u".part"_s);
        QVERIFY(partial.open(QIODevice::WriteOnly));
        partial.write(QByteArray(64 * 1024, 'X')); // kept bytes are not fetched again
        // Closed before start-up, so that all 64 KiB are on disk when the manager looks at the
        // file.
        partial.close();
        DownloadTask saved;
        saved.id = id;
        saved.fileName = item.name;
        saved.fileId = item.id;
        saved.peerAddress = u"127.0.0.1"_s;
        saved.httpPort = server.port();
        saved.totalBytes = item.size;
        saved.downloadPath = folder;
        // Equal to the size of the partial file, so the saved progress and the disk agree.
        saved.downloadedBytes = 64 * 1024;
        // A download saved as paused goes on by itself at the next start; the test does not call
        // resume.
        saved.status = DownloadStatus::paused;
        fake.preferences->values.insert(u"active_downloads"_s,
                                        QString::fromUtf8(json::dump(Json::array({saved.toJson()}))));

        auto container = startUp(Bootstrap(fake.platform()));
        DownloadManager *manager = container->downloadManagerProvider().peek();
        QVERIFY(manager);
        // find gives a pointer that may be null, so it is tested before the status is read.
        QTRY_VERIFY(manager->state().find(id) && manager->state().find(id)->status == DownloadStatus::completed);
        // The X bytes differ from what the server would send for the first half, so a download
        // begun anew would give a's and fail here.
        QCOMPARE(readWholeFile(folder + u"/resume.bin"_s), QByteArray(64 * 1024, 'X') + QByteArray(64 * 1024, 'b'));

        const QString other =
            manager->addDownload({folder, u"unknown"_s, u"later.bin"_s, 1, u"127.0.0.1"_s, std::nullopt, 10});
        // Paused so that it cannot finish or fail before the container goes: the end of the run
        // has to find an unfinished task.
        manager->pauseDownload(other);
        // Destroying the container stands for the end of the process; what the manager saves must
        // be in the preferences afterwards.
        container.reset();
        const QString kept = fake.preferences->values.value(u"active_downloads"_s);
        QVERIFY(kept.contains(other));
        // A finished download is dropped from the list, or it would come back at each start.
        QVERIFY(!kept.contains(id));
    }

    // A device gets a new port at every start: a saved download finds its sharer through
    // discovery by the device id it keeps.
    void aSavedDownloadFollowsItsSharerToANewPort() {
        FileServerFixture server;
        const SharedFile item = server.share(u"moved.bin"_s, "the bytes");
        FakePlatform fake;
        DownloadTask saved;
        saved.id = u"1765800000000"_s;
        saved.fileName = item.name;
        saved.fileId = item.id;
        saved.peerAddress = u"127.0.0.1"_s;
        saved.httpPort = 9; // where the sharer listened before its restart
        // The one lasting link to the sharer; it must equal the id attribute that the device
        // announces below.
        saved.peerId = u"desk"_s;
        saved.totalBytes = item.size;
        saved.downloadPath = fake.directories->root() + u"/in"_s;
        // A failed download is not taken up again by the start, so the peer can be announced
        // before the retry.
        saved.status = DownloadStatus::failed;
        saved.errorMessage = u"Cannot connect to device"_s;
        fake.preferences->values.insert(u"active_downloads"_s,
                                        QString::fromUtf8(json::dump(Json::array({saved.toJson()}))));

        auto container = startUp(Bootstrap(fake.platform()));
        DownloadManager *manager = container->downloadManagerProvider().peek();
        QVERIFY(manager);
        // The saved tasks are loaded some time after start-up; a retry before that would not find
        // this one.
        QTRY_VERIFY(manager->isInitialized());
        ServiceInstance desk;
        desk.name = u"desk"_s;
        desk.type = u"_quillferry._tcp"_s;
        // The new port travels in the http attribute of the announcement.
        desk.attributes = {{u"id"_s, u"desk"_s}, {u"http"_s, QString::number(server.port())}};
        desk.address = u"127.0.0.1"_s;
        desk.host = u"desk.local"_s;
        fake.dnsSd->appear(desk);
        // Discovery has to know the peer before the retry, which otherwise has only the old port
        // to use.
        QTRY_VERIFY(container->discoveryControllerProvider().read().knowsPeerAt(u"desk"_s, u"127.0.0.1"_s));

        manager->retryDownload(saved.id);
        QTRY_COMPARE(manager->state().find(saved.id)->status, DownloadStatus::completed);
        // The task itself now carries the new port in place of 9.
        QCOMPARE(manager->state().find(saved.id)->httpPort, int(server.port()));
        // savedPath is optional and may be read here because the task has completed.
        QCOMPARE(readWholeFile(*manager->state().find(saved.id)->savedPath), "the bytes"_ba);
    }

    void receivedTransfersAppearInTheListAtOnce() {
        FakePlatform fake;
        auto container = startUp(Bootstrap(fake.platform()));
        const FileServerCallbacks callbacks = Bootstrap::makeFileServerCallbacks(*container);
        const LocalDateTime at = LocalDateTime::now();
        callbacks.onTransferReceived(TransferJob::received(u"push"_s, u"s"_s, u"a.txt"_s, u"/in/a.txt"_s, 3, at));
        TransferController &controller = container->transferControllerProvider().read();
        // No waiting: the list is up to date as soon as the callback returns.
        QCOMPARE(controller.state().transfers.size(), 1);
        QCOMPARE(controller.state().transfers[0].id, u"push"_s);

        // The second file of the push joins the listed job as it joins the stored one.
        callbacks.onTransferReceived(TransferJob::received(u"push"_s, u"s"_s, u"b.txt"_s, u"/in/b.txt"_s, 4, at));
        QCOMPARE(controller.state().transfers.size(), 1);
        QCOMPARE(controller.state().transfers[0].items.size(), 2);
        // 3 bytes for a.txt and 4 for b.txt.
        QCOMPARE(controller.state().transfers[0].totalBytes, 7);
        // A received job counts as completed even after a second file has joined it.
        QCOMPARE(controller.state().completedTransfers().size(), 1);

        // Stored for good, though a new run lists only jobs that can still be resumed.
        container.reset();
        auto again = startUp(Bootstrap(fake.platform()));
        QVERIFY(again->transferControllerProvider().read().state().transfers.isEmpty());
        // Read from the file, because the new run does not list the completed job.
        const Json all = json::parseObject(readWholeFile(documentFile(fake, ResumableStore_fileName)));
        QCOMPARE(int(all.at("push").at("items").size()), 2);
    }

private:
    // The file the transfers are stored in, inside the documents directory. It has to be the name
    // the store uses, or the tests would write and look for a file the program does not know.
    static constexpr const char *ResumableStore_fileName = "korvane_transfers.json";
};

// Runs on QCoreApplication, so no display is needed; the event loop it provides is what the QTRY
// checks and timers rely on.
QTEST_GUILESS_MAIN(TestBootstrap)
#include "tst_bootstrap.moc"
