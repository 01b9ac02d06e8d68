/*
 * Wires the services and controllers of the application together on top of the Platform it is
 * given. The constructor registers factories, and each factory reads the objects it depends on
 * when it runs. Services that may be absent are read as pointers and tested for null, with an
 * empty or zero value in their place where the feature can do without. Many lambdas handed to the
 * controllers capture this container, so it must stay at its address and outlive their use.
 */
#include "main/AppContainer.h"

#include "features/discovery/application/DiscoveryController.h"
#include "features/discovery/application/DiscoveryDiagnostics.h"
#include "features/discovery/data/ManualPeersService.h"
#include "features/discovery/data/MdnsDiscoveryService.h"
#include "features/downloads/application/DownloadManager.h"
#include "features/downloads/data/DownloadNotificationService.h"
#include "features/pairing/application/PairingController.h"
#include "features/pairing/data/KeyStore.h"
#include "features/settings/application/SettingsController.h"
#include "features/settings/data/SettingsRepository.h"
#include "features/transfer/application/IncomingRequestNotifier.h"
#include "features/transfer/application/IncomingRequestsController.h"
#include "features/transfer/application/SharedFilesController.h"
#include "features/transfer/application/TransferController.h"
#include "features/transfer/data/HttpFileServer.h"
#include "features/transfer/data/ResumableStore.h"
#include "features/transfer/data/SharedFilesRepository.h"
#include "l10n/Localization.h"
#include "main/router/AppRouter.h"
#include "main/router/PeerCheck.h"

namespace qf {

// The factories must use platform_, not the parameter, which has been moved from.
AppContainer::AppContainer(Platform platform) : platform_(std::move(platform)) {
    pairingController_.setFactory([this] { return std::make_shared<PairingController>(keyStore_.read()); });
    discoveryController_.setFactory(
        [this] { return std::make_shared<DiscoveryController>(discoveryService_.read(), manualPeersService_.read()); });
    settingsController_.setFactory([this] {
        // Discovery is passed as a function, so building the settings controller does not read the
        // discovery controller; that happens when the function is called.
        return std::make_shared<SettingsController>(
            settingsRepository_.read(), [this]() -> DiscoveryController & { return discoveryController_.read(); });
    });
    sharedFilesController_.setFactory([this] {
        // Typed texts stay in the program's own folder, out of other users' reach.
        const QString texts = platform_.directories->documentsDirectory() + QStringLiteral("/shared_texts");
        return std::make_shared<SharedFilesController>(sharedFilesRepo_.read(), texts);
    });
    transferController_.setFactory([this] {
        TransferEnvironment environment;
        // A discovered peer takes precedence over an entry of directPeers_ with the same id. The
        // peer is returned as a copy, so it does not depend on either list staying unchanged.
        environment.findPeer = [this](const QString &id) -> std::optional<Peer> {
            for (const Peer &peer : discoveryController_.read().state().peers)
                if (peer.id == id)
                    return peer;
            if (const auto direct = directPeers_.constFind(id); direct != directPeers_.constEnd())
                return *direct;
            return std::nullopt;
        };
        // Name and bandwidth limit are functions, not copied values, so a change in the settings
        // shows at the next call. Without a repository they give an empty name and 0.
        environment.deviceName = [this] {
            const SettingsRepository *settings = settingsRepository_.read();
            return settings ? settings->settings().deviceName : QString();
        };
        environment.bandwidthLimit = [this] {
            const SettingsRepository *settings = settingsRepository_.read();
            return settings ? settings->settings().bandwidthLimit : qint64(0);
        };
        // The id that discovery announces for this device.
        environment.ownPeerId = platform_.host ? platform_.host->localHostName() : QString();
        return std::make_shared<TransferController>(resumableStore_.read(), std::move(environment));
    });
    incomingRequests_.setFactory([this] {
        IncomingEnvironment environment;
        // Unlike the lookup for transfers, this one does not consult directPeers_; the download
        // manager's peer finder below does the same.
        environment.findPeer = [this](const QString &id) { return discoveredPeer(id); };
        try {
            environment.pairing = &pairingController_.read();
        } catch (const std::logic_error &) {
            // Without a key store nobody can be trusted; asking still works.
        }
        auto controller = std::make_shared<IncomingRequestsController>(std::move(environment));
        // Asked on the desktop too, in the interface language of the settings; a child, so it
        // lives exactly as long as the questions it shows.
        new IncomingRequestNotifier(
            *controller, platform_.notifications,
            [this] {
                // A new Localization for each call picks up the language set at that moment, or
                // the system's when there is no repository. The lambda returns a copy of the
                // texts, since this object ends with the call.
                Localization localization;
                if (const SettingsRepository *settings = settingsRepository_.read())
                    localization.setSettingsLocale(settings->settings().locale());
                return localization.current();
            },
            controller.get());
        return controller;
    });
    appRouter_.setFactory([] { return std::make_shared<AppRouter>(appRoutes(isPeer)); });
    downloadNotifications_.setFactory(
        [this] { return std::make_shared<DownloadNotificationService>(platform_.notifications); });
    downloadManager_.setFactory([this] {
        PreferencesStore *preferences = preferencesStore_.read();
        // The manager takes the store by reference and cannot be built without it, so the factory
        // throws here instead of falling back as it does for missing settings.
        if (!preferences)
            throw std::logic_error("downloadManagerProvider needs the preferences store");
        // The pointer is fetched once and captured by the lambdas below, so the repository must
        // outlive the manager. The settings behind it are still read on each call; without a
        // repository the limit is 0 and the folder empty.
        const SettingsRepository *settings = settingsRepository_.read();
        auto manager = std::make_shared<DownloadManager>(
            *preferences, platform_.credentials.get(),
            [settings] { return settings ? settings->settings().bandwidthLimit : 0; }, &downloadNotifications_.read(),
            platform_.files);
        manager->setPeerFinder([this](const QString &id) { return discoveredPeer(id); });
        manager->setDownloadFolder([settings] { return settings ? settings->settings().downloadPath : QString(); });
        return manager;
    });
}

// Gives null on a platform without DNS-SD, so callers must check. Whether the device is announcing
// is recorded once, at creation, while the taken port is looked up again each time it is asked
// for.
std::unique_ptr<DiscoveryDiagnostics> AppContainer::newDiscoveryDiagnostics(QObject *parent) {
    if (!platform_.dnsSd)
        return nullptr;
    DiagnosedDevice device;
    device.id = platform_.host ? platform_.host->localHostName() : QString();
    const MdnsDiscoveryService *discovery = discoveryService_.read();
    device.announcing = discovery && discovery->isBroadcasting();
    device.takenPreferredPort = [this]() -> std::optional<quint16> {
        const std::optional<ServerAddressInfo> server = serverAddressInfo();
        // Empty in two cases: there is no file server, or the server did get its preferred port.
        return server && server->preferredPortTaken ? std::optional(server->preferredPort) : std::nullopt;
    };
    return std::make_unique<DiscoveryDiagnostics>(*platform_.dnsSd, std::move(device), DiagnosticsBounds{}, parent);
}

// Finds a peer by exact id in the discovery controller's present state and returns a copy. The
// services are tested before the controller is read, because its factory needs them; one of the
// two is enough to go on.
std::optional<Peer> AppContainer::discoveredPeer(const QString &id) {
    // Before discovery starts (or when it could not) nobody is known but those added by hand.
    if (!discoveryService_.read() && !manualPeersService_.read())
        return std::nullopt;
    for (const Peer &peer : discoveryController_.read().state().peers)
        if (peer.id == id)
            return peer;
    return std::nullopt;
}

AppContainer::~AppContainer() = default;

// Empty as long as there is no file server to ask.
std::optional<ServerAddressInfo> AppContainer::serverAddressInfo() const {
    if (const HttpFileServer *server = fileServer_.read())
        return server->addressInfo();
    return std::nullopt;
}

} // namespace qf
