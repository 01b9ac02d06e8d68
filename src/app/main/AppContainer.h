#pragma once

#include "features/discovery/domain/Peer.h"
#include "features/transfer/domain/ServerAddressInfo.h"
#include "main/Providers.h"
#include "platform/Platform.h"

#include <QHash>
#include <functional>
#include <memory>
#include <optional>

namespace qf {

class SettingsRepository;
class KeyStore;
class ResumableStore;
class SharedFilesRepository;
class HttpFileServer;
class MdnsDiscoveryService;
class ManualPeersStore;
class ManualPeersService;
class PairingController;
class AppRouter;
class DiscoveryController;
class SettingsController;
class DownloadManager;
class DownloadNotificationService;
class SharedFilesController;
class TransferController;
class IncomingRequestsController;
class DiscoveryDiagnostics;

// Owns every service and state holder for the life of the process. Entries that start-up fills
// are value providers; state holders are created lazily on first read.
class AppContainer {
public:
    explicit AppContainer(Platform platform);
    ~AppContainer();
    AppContainer(const AppContainer &) = delete;
    AppContainer &operator=(const AppContainer &) = delete;

    const Platform &platform() const { return platform_; }

    ValueProvider<PreferencesStore> &preferencesStoreProvider() { return preferencesStore_; }
    ValueProvider<SettingsRepository> &settingsRepositoryProvider() { return settingsRepository_; }
    ValueProvider<KeyStore> &keyStoreProvider() { return keyStore_; }
    ValueProvider<ResumableStore> &resumableStoreProvider() { return resumableStore_; }
    ValueProvider<SharedFilesRepository> &sharedFilesRepoProvider() { return sharedFilesRepo_; }
    ValueProvider<ManualPeersStore> &manualPeersStoreProvider() { return manualPeersStore_; }

    LazyProvider<PairingController> &pairingControllerProvider() { return pairingController_; }
    // Built once on first read; navigation state lives in it for the life of the process.
    LazyProvider<AppRouter> &appRouterProvider() { return appRouter_; }

    ValueProvider<MdnsDiscoveryService> &discoveryServiceProvider() { return discoveryService_; }
    ValueProvider<HttpFileServer> &fileServerProvider() { return fileServer_; }
    // Where the file server listens, against the port it asked for; empty when it did not start.
    std::optional<ServerAddressInfo> serverAddressInfo() const;
    // The devices added by address, looked at while this process owns the state.
    ValueProvider<ManualPeersService> &manualPeersServiceProvider() { return manualPeersService_; }

    // Follows discoveryServiceProvider and manualPeersServiceProvider: start-up invalidates it
    // when it sets them.
    LazyProvider<DiscoveryController> &discoveryControllerProvider() { return discoveryController_; }
    LazyProvider<SettingsController> &settingsControllerProvider() { return settingsController_; }
    LazyProvider<DownloadNotificationService> &downloadNotificationServiceProvider() { return downloadNotifications_; }
    // Restores and resumes the saved downloads when first read.
    LazyProvider<DownloadManager> &downloadManagerProvider() { return downloadManager_; }
    LazyProvider<SharedFilesController> &sharedFilesControllerProvider() { return sharedFilesController_; }
    // Finds target peers through discoveryControllerProvider at each upload.
    LazyProvider<TransferController> &transferControllerProvider() { return transferController_; }
    // Pushes waiting for this device's answer; the file server asks it.
    LazyProvider<IncomingRequestsController> &incomingRequestsControllerProvider() { return incomingRequests_; }

    // A device named by its address rather than found by discovery (the command line's
    // "send ADDRESS:PORT"): the transfer controller finds it under its id as well.
    void addDirectPeer(const Peer &peer) { directPeers_.insert(peer.id, peer); }

    // A check of why no device shows up, for this device as it runs now; null without DNS-SD.
    std::unique_ptr<DiscoveryDiagnostics> newDiscoveryDiagnostics(QObject *parent = nullptr);

private:
    // The device discovery holds, or one added by hand, under an id.
    std::optional<Peer> discoveredPeer(const QString &id);

    Platform platform_;
    // Stores first, so that the services and state holders declared after them, which hold
    // references to the stores, are destroyed before them.
    ValueProvider<PreferencesStore> preferencesStore_;
    ValueProvider<SettingsRepository> settingsRepository_;
    ValueProvider<KeyStore> keyStore_;
    ValueProvider<ResumableStore> resumableStore_;
    ValueProvider<SharedFilesRepository> sharedFilesRepo_;
    ValueProvider<ManualPeersStore> manualPeersStore_;

    LazyProvider<PairingController> pairingController_{"pairingControllerProvider"};
    LazyProvider<AppRouter> appRouter_{"appRouterProvider"};

    ValueProvider<MdnsDiscoveryService> discoveryService_;
    ValueProvider<HttpFileServer> fileServer_;
    ValueProvider<ManualPeersService> manualPeersService_;

    LazyProvider<DiscoveryController> discoveryController_{"discoveryControllerProvider"};
    LazyProvider<SettingsController> settingsController_{"settingsControllerProvider"};
    LazyProvider<DownloadNotificationService> downloadNotifications_{"downloadNotificationServiceProvider"};
    LazyProvider<DownloadManager> downloadManager_{"downloadManagerProvider"};
    LazyProvider<SharedFilesController> sharedFilesController_{"sharedFilesControllerProvider"};
    LazyProvider<TransferController> transferController_{"transferControllerProvider"};
    LazyProvider<IncomingRequestsController> incomingRequests_{"incomingRequestsControllerProvider"};
    QHash<QString, Peer> directPeers_;
};

} // namespace qf
