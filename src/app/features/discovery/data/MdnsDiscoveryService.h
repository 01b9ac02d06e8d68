#pragma once

#include "common/utils/LocalDateTime.h"
#include "features/discovery/domain/Announcement.h"
#include "features/discovery/domain/Peer.h"
#include "platform/DnsSdService.h"

#include <QList>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>

namespace qf {

// Announces this device over DNS-SD and keeps the list of the other devices it can see,
// in the order they were first found.
class MdnsDiscoveryService : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<LocalDateTime()>;

    static constexpr std::chrono::seconds staleSweepInterval{300};
    static constexpr qint64 staleAfterSeconds = 1800;

    // `device.id` is the local host name; announcements that carry it are our own.
    MdnsDiscoveryService(DnsSdService &dnsSd, mdns::AnnouncedDevice device, Clock clock = {},
                         QObject *parent = nullptr);
    ~MdnsDiscoveryService() override;

    // Announces (when `broadcast`), browses both service types and starts the stale-peer sweep.
    // Throws when announcing or browsing the primary type fails, and is then left stopped.
    void start(bool broadcast = true);
    // Withdraws the announcement and stops browsing; the peer list stays.
    void stop();
    void startBroadcast();
    void stopBroadcast();

    bool isRunning() const { return primaryBrowser_ != nullptr; }
    bool isBroadcasting() const { return announcement_ != nullptr; }
    quint16 port() const { return device_.httpPort; }
    QList<Peer> currentPeers() const { return peers_; }

    // Drops peers not resolved for more than staleAfterSeconds whole seconds. Run by the sweep timer.
    void cleanupStalePeers();

Q_SIGNALS:
    // A new list after every change of the peer table.
    void peersChanged(const QList<qf::Peer> &peers);

private:
    void announce();
    void browse();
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
    QTimer staleSweep_;
    QList<Peer> peers_; // the peer table: unique ids, in order of first discovery
};

} // namespace qf
