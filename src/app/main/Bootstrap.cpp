#include "main/Bootstrap.h"

#include "features/discovery/application/DiscoveryController.h"
#include "features/discovery/data/MdnsDiscoveryService.h"
#include "features/pairing/application/PairingController.h"
#include "features/pairing/data/KeyStore.h"
#include "features/settings/data/SettingsRepository.h"
#include "features/transfer/data/HttpFileServer.h"
#include "features/transfer/data/ResumableStore.h"
#include "features/transfer/data/SharedFilesRepository.h"
#include "main/AppContainer.h"
#include "main/Logger.h"
#include "platform/PlatformError.h"

#include <QFile>

namespace qf {

std::unique_ptr<AppContainer> Bootstrap::bootstrap() {
    try {
        return bootstrapInternal();
    } catch (...) {
        logger(lcApp()).error(QStringLiteral("❌ Start-up failed"), std::current_exception());
    }
    clearCorruptedData();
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
    auto preferences = platform_.openPreferences();
    container->preferencesStoreProvider().set(preferences);

    container->settingsRepositoryProvider().set(
        SettingsRepository::initialize(*preferences, *platform_.directories, *platform_.host));
    container->keyStoreProvider().set(KeyStore::initialize(*platform_.credentials, *preferences, *platform_.directories));
    logger(lcApp()).info(QStringLiteral("Device fingerprint: ") + container->keyStoreProvider().read()->publicKeyFingerprint());
    container->resumableStoreProvider().set(ResumableStore::initialize(*platform_.directories));
    container->sharedFilesRepoProvider().set(std::make_shared<SharedFilesRepository>(*preferences));
    container->sharedFilesRepoProvider().read()->migratePlainPins();

    startFileServer(*container);
    startDiscovery(*container);
    // The download manager, which restores interrupted downloads when first read, is read here
    // in its own guard once it joins the container.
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
    callbacks.onTransferReceived = [resumableStore](const TransferJob &job) {
        logger(lcApp()).info(QStringLiteral("Transfer received: ") + job.id);
        try {
            resumableStore->saveTransfer(job);
        } catch (...) {
            logger(lcApp()).error(QStringLiteral("❌ Could not save the received transfer"), std::current_exception());
        }
    };
    return callbacks;
}

void Bootstrap::clearCorruptedData() {
    logger(lcApp()).warning(QStringLiteral("⚠️ Clearing corrupted data"));
    try {
        if (qEnvironmentVariableIsSet("HOME")) {
            const QString preferences = platform_.directories->preferencesBackingFile();
            if (!preferences.isEmpty() && QFile::exists(preferences)) {
                logger(lcApp()).warning(QStringLiteral("Clearing corrupted preferences at ") + preferences);
                if (!QFile::remove(preferences))
                    throw PlatformError(QStringLiteral("Cannot delete ") + preferences);
            }
        }
        platform_.credentials->remove(QLatin1String(KeyStore::privateKeyName));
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
            QFile file(path);
            bool readable = file.open(QIODevice::ReadOnly);
            if (readable) {
                try {
                    json::parse(file.readAll());
                } catch (const FormatError &) {
                    readable = false;
                }
            }
            file.close();
            if (!readable) {
                logger(lcApp()).warning(QStringLiteral("Clearing corrupted file: ") + path);
                QFile::remove(path);
            }
        }
    } catch (...) {
        logger(lcApp()).warning(QStringLiteral("⚠️ Checking state files failed"), std::current_exception());
    }
    logger(lcApp()).info(QStringLiteral("✅ Clearing corrupted data finished"));
}

} // namespace qf
