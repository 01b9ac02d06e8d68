#pragma once

#include "common/utils/LocalDateTime.h"
#include "features/discovery/domain/Announcement.h"
#include "features/discovery/domain/Peer.h"
#include "platform/DnsSdService.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>

namespace qf {

// How long a peer counts as present, and how often that is checked. Tests shorten them.
struct DiscoveryTimings {
    // A peer is dropped once its age in whole seconds is above this.
    std::chrono::milliseconds staleAfter = std::chrono::seconds(1800);
    std::chrono::milliseconds sweepInterval = std::chrono::seconds(300);

    // Services the browsers still list are resolved again this often, so a device that stays on
    // the network is never taken for stale.
    std::chrono::milliseconds refreshInterval() const { return std::max(staleAfter / 3, std::chrono::milliseconds(1)); }
};

// Announces this device over DNS-SD and keeps the list of the other devices it can see,
// in the order they were first found.
class MdnsDiscoveryService : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<LocalDateTime()>;

    // `device.id` is the local host name; announcements that carry it are our own.
    MdnsDiscoveryService(DnsSdService &dnsSd, mdns::AnnouncedDevice device, Clock clock = {},
                         DiscoveryTimings timings = {}, QObject *parent = nullptr);
    ~MdnsDiscoveryService() override;

    // Announces (when `broadcast`), browses both service types and starts the stale-peer sweep.
    // Throws when announcing or browsing the primary type fails, and is then left stopped.
    void start(bool broadcast = true);
    // Withdraws the announcement and stops browsing; the peer list stays.
    void stop();
    void startBroadcast();
    void stopBroadcast();
    // Later announcements carry the new name; a running one is replaced at once. Throws like start().
    void setDeviceName(const QString &name);
    QString deviceName() const { return device_.name; }
    // Browses anew, leaving the announcement as it is; the peer list stays. Throws like start().
    void restartBrowsing();
    // Takes effect at once, also while running.
    void setTimings(const DiscoveryTimings &timings);

    bool isRunning() const { return primaryBrowser_ != nullptr; }
    bool isBroadcasting() const { return announcement_ != nullptr; }
    quint16 port() const { return device_.httpPort; }
    QList<Peer> currentPeers() const { return peers_; }

    // Drops peers not resolved for more than the stale time. Run by the sweep timer.
    void cleanupStalePeers();
    // Resolves again every service the browsers still list, except our own and those without
    // an "id" (each resolution of those would add another peer). Run by the refresh timer.
    void refreshListedServices();

Q_SIGNALS:
    // A new list after every change of the peer table.
    void peersChanged(const QList<qf::Peer> &peers);

private:
    // A service that a browser reported found and not yet lost.
    struct ListedService {
        ServiceInstance service;
        bool keepResolving = true; // false once it resolved as our own or without an "id"
    };

    void announce();
    void browse();
    void stopBrowsing();
    void startTimers();
    std::optional<QString> localIpv4Address() const;
    void onEvent(const DnsSdEvent &event);
    void onServiceFound(const ServiceInstance &service);
    void onServiceResolved(const ServiceInstance &service);
    void onServiceLost(const ServiceInstance &service);
    QString chooseAddress(const ServiceInstance &service);
    void lookUpHostAddress(const QString &hostName, const std::optional<QString> &peerId);
    void onDnsSdAvailabilityChanged(bool available);
    qsizetype indexOf(const QString &peerId) const;
    void publish();

    DnsSdService &dnsSd_;
    mdns::AnnouncedDevice device_;
    Clock clock_;
    std::unique_ptr<DnsSdAnnouncement> announcement_;
    std::unique_ptr<DnsSdBrowser> primaryBrowser_;
    std::unique_ptr<DnsSdBrowser> legacyBrowser_;
    DiscoveryTimings timings_;
    QTimer staleSweep_;
    QTimer refreshTimer_;
    QList<Peer> peers_;                   // the peer table: unique ids, in order of first discovery
    QMap<QString, ListedService> listed_; // by instance name, type and domain
};

} // namespace qf
