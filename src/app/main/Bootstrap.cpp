#include "main/Bootstrap.h"

#include "common/utils/AtomicFile.h"
#include "common/utils/DamagedCopy.h"
#include "features/discovery/application/DiscoveryController.h"
#include "features/discovery/data/MdnsDiscoveryService.h"
#include "features/pairing/application/PairingController.h"
#include "features/pairing/data/KeyStore.h"
#include "features/settings/data/SettingsRepository.h"
#include "features/transfer/application/TransferController.h"
#include "features/transfer/data/HttpFileServer.h"
#include "features/transfer/data/ResumableStore.h"
#include "features/transfer/data/SharedFilesRepository.h"
#include "main/AppContainer.h"
#include "main/Logger.h"
#include "platform/PlatformError.h"

#include <QCoreApplication>
#include <QFile>

namespace qf {

FoundDamage FoundDamage::of(const std::exception_ptr &failure) {
    FoundDamage found;
    try {
        std::rethrow_exception(failure);
    } catch (const DamagedPreferencesError &) {
        found.preferencesFile = true;
    } catch (const DamagedDeviceKeyError &e) {
        found.deviceKey = e.place();
    } catch (...) {
    }
    return found;
}

std::unique_ptr<AppContainer> Bootstrap::bootstrap() {
    FoundDamage found;
    try {
        return bootstrapInternal();
    } catch (...) {
        logger(lcApp()).error(QStringLiteral("❌ Start-up failed"), std::current_exception());
        found = FoundDamage::of(std::current_exception());
    }
    clearCorruptedData(found);
    logger(lcApp()).warning(QStringLiteral("⚠️ Retrying start-up once after clearing damaged data"));
    try {
        return bootstrapInternal();
    } catch (...) {
        logger(lcApp()).error(QStringLiteral("❌ Start-up failed again"), std::current_exception());
        throw;
    }
}

std::unique_ptr<AppContainer> Bootstrap::bootstrapInternal() {
    const QString documents = platform_.directories->documentsDirectory();
    if (documents.isEmpty())
        throw PlatformError(QStringLiteral("The platform has no documents folder"));
    logger(lcApp()).info(QStringLiteral("App directory: ") + documents);

    auto container = std::make_unique<AppContainer>(platform_);
    std::shared_ptr<PreferencesStore> preferences;
    try {
        preferences = platform_.openPreferences();
    } catch (const FormatError &e) {
        throw DamagedPreferencesError(QString::fromUtf8(e.what()));
    }
    container->preferencesStoreProvider().set(preferences);

    container->settingsRepositoryProvider().set(
        SettingsRepository::initialize(*preferences, *platform_.directories, *platform_.host));
    container->keyStoreProvider().set(KeyStore::initialize(platform_.credentials.get(), *preferences, *platform_.directories));
    logger(lcApp()).info(QStringLiteral("Device fingerprint: ") + container->keyStoreProvider().read()->publicKeyFingerprint());
    container->resumableStoreProvider().set(ResumableStore::initialize(*platform_.directories));
    container->sharedFilesRepoProvider().set(std::make_shared<SharedFilesRepository>(*preferences));
    container->sharedFilesRepoProvider().read()->migratePlainPins();

    startFileServer(*container);
    startDiscovery(*container);
    try {
        // Reading it restores and resumes the downloads of the last run.
        container->downloadManagerProvider().read();
    } catch (...) {
        logger(lcApp()).error(QStringLiteral("❌ Failed to start the download manager"), std::current_exception());
    }
    return container;
}

Bootstrap::Bootstrap(Platform platform, FileServerStarter startServer)
    : platform_(std::move(platform)),
      startServer_(startServer ? std::move(startServer) : FileServerStarter([](FileServerCallbacks callbacks) {
          return HttpFileServer::start(std::move(callbacks));
      })) {}

void Bootstrap::startFileServer(AppContainer &container) const {
    try {
        auto server = startServer_(makeFileServerCallbacks(container));
        container.fileServerProvider().set(server);
        logger(lcApp()).info(QStringLiteral("HTTP server started on port %1").arg(server->port()));
    } catch (...) {
        logger(lcApp()).error(QStringLiteral("❌ Failed to start the HTTP server"), std::current_exception());
    }
}

void Bootstrap::startDiscovery(AppContainer &container) {
    const Platform &platform = container.platform();
    const QString system = platform.host->operatingSystemName();
    const auto &settings = container.settingsRepositoryProvider().read()->settings();
    try {
        if (!platform.dnsSd)
            throw PlatformError(QStringLiteral("This platform has no DNS-SD service"));
        const HttpFileServer *server = container.fileServerProvider().read();
        const KeyStore &keys = *container.keyStoreProvider().read();
        mdns::AnnouncedDevice device;
        device.id = platform.host->localHostName();
        device.name = settings.deviceName;
        device.fingerprint = keys.publicKeyFingerprint();
        device.httpPort = server ? server->port() : fallbackAdvertisedPort;
        device.publicKeyBase64 = keys.publicKeyBase64();
        auto discovery = std::make_shared<MdnsDiscoveryService>(*platform.dnsSd, device);
        discovery->start(settings.visibleToOthers);
        container.discoveryServiceProvider().set(discovery);
        container.discoveryControllerProvider().invalidate();
        logger(lcApp()).info(QStringLiteral("mDNS discovery started on %1 (broadcasting: %2)")
                          .arg(system, settings.visibleToOthers ? QStringLiteral("true") : QStringLiteral("false")));
    } catch (...) {
        logger(lcApp()).error(QStringLiteral("Failed to start mDNS discovery on ") + system, std::current_exception());
    }
}

FileServerCallbacks Bootstrap::makeFileServerCallbacks(AppContainer &container) {
    // The attempt's own objects: the server sees the latest settings through the repository,
    // which replaces its value in place.
    SettingsRepository *settingsRepository = container.settingsRepositoryProvider().read();
    SharedFilesRepository *sharedFiles = container.sharedFilesRepoProvider().read();
    ResumableStore *resumableStore = container.resumableStoreProvider().read();
    AppContainer *owner = &container;

    auto currentSettings = [owner, settingsRepository]() -> const Settings & {
        const SettingsRepository *current = owner->settingsRepositoryProvider().read();
        return (current ? current : settingsRepository)->settings();
    };

    FileServerCallbacks callbacks;
    callbacks.getDownloadPath = [currentSettings, settingsRepository] {
        const QString path = currentSettings().downloadPath;
        return path.isEmpty() ? settingsRepository->settings().downloadPath : path;
    };
    callbacks.getSharedFiles = [sharedFiles] { return sharedFiles->getSharedFiles(); };
    callbacks.shouldAutoAccept = [owner, currentSettings](const QString &senderId, const QString &remoteAddress) {
        if (!currentSettings().autoAcceptTrusted) {
            logger(lcApp()).debug(QStringLiteral("Auto-accept is disabled, rejecting transfer from ") + senderId);
            return false;
        }
        // The sender id is a header any device can write; it counts only when discovery knows
        // that peer at the address the request came from.
        const bool trusted = owner->pairingControllerProvider().read().isTrusted(senderId);
        if (trusted && owner->discoveryControllerProvider().read().knowsPeerAt(senderId, remoteAddress)) {
            logger(lcApp()).info(QStringLiteral("Peer ") + senderId + QStringLiteral(" is trusted and auto-accept is enabled"));
            return true;
        }
        logger(lcApp()).info(QStringLiteral("Peer ") + senderId + QStringLiteral(" is not trusted, rejecting transfer"));
        return false;
    };
    callbacks.getBandwidthLimit = [currentSettings] { return currentSettings().bandwidthLimit; };
    callbacks.onTransferReceived = [owner, resumableStore](const TransferJob &job) {
        logger(lcApp()).info(QStringLiteral("Transfer received: ") + job.id);
        TransferJob stored = job;
        try {
            // Several files of one push share one transfer id: they gather in one job.
            stored = resumableStore->saveReceivedTransfer(job);
        } catch (...) {
            logger(lcApp()).error(QStringLiteral("❌ Could not save the received transfer"), std::current_exception());
        }
        // The list lives on the application's thread, which the server may not share.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [owner, stored] {
            try {
                owner->transferControllerProvider().read().addReceivedTransfer(stored);
            } catch (...) {
                logger(lcApp()).warning(QStringLiteral("⚠️ Could not list the received transfer"), std::current_exception());
            }
        });
    };
    return callbacks;
}

namespace {

// Moves a damaged file out of the way while keeping its bytes beside it.
void moveAside(const QString &path, const QByteArray &content) {
    const QString copy = keepDamagedFileCopy(path, content);
    if (!QFile::remove(path))
        throw PlatformError(QStringLiteral("Cannot remove ") + path);
    logger(lcApp()).warning(QStringLiteral("Damaged file kept as ") + copy);
}

} // namespace

void Bootstrap::clearCorruptedData(const FoundDamage &found) {
    logger(lcApp()).warning(QStringLiteral("⚠️ Clearing corrupted data"));
    try {
        if (found.preferencesFile && qEnvironmentVariableIsSet("HOME")) {
            const QString preferences = platform_.directories->preferencesBackingFile();
            if (!preferences.isEmpty() && QFile::exists(preferences)) {
                logger(lcApp()).warning(QStringLiteral("Clearing corrupted preferences at ") + preferences);
                moveAside(preferences, readWholeFile(preferences));
            }
        }
        // Only a key that was read and is not a key goes; the retry then makes a new one.
        const QString keyName = QLatin1String(KeyStore::privateKeyName);
        if (found.deviceKey == DamagedDeviceKeyError::Place::credentialStore && platform_.credentials)
            platform_.credentials->remove(keyName);
        if (found.deviceKey == DamagedDeviceKeyError::Place::preferences)
            platform_.openPreferences()->remove(keyName);
    } catch (...) {
        logger(lcApp()).error(QStringLiteral("❌ Clearing corrupted preferences failed"), std::current_exception());
        return;
    }

    try {
        const QString documents = platform_.directories->documentsDirectory();
        for (const char *name : {ResumableStore::fileName, KeyStore::trustedPeersFileName}) {
            const QString path = documents + QLatin1Char('/') + QLatin1String(name);
            if (!QFile::exists(path))
                continue;
            QByteArray content;
            try {
                content = readWholeFile(path);
                json::parse(content);
            } catch (const FormatError &) {
                logger(lcApp()).warning(QStringLiteral("Clearing corrupted file: ") + path);
                moveAside(path, content);
            } catch (const PlatformError &) {
                // Unreadable is not damaged: the file stays for a later start.
                logger(lcApp()).warning(QStringLiteral("⚠️ Cannot read ") + path, std::current_exception());
            }
        }
    } catch (...) {
        logger(lcApp()).warning(QStringLiteral("⚠️ Checking state files failed"), std::current_exception());
    }
    logger(lcApp()).info(QStringLiteral("✅ Clearing corrupted data finished"));
}

} // namespace qf
