#pragma once

#include "features/discovery/domain/Peer.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>

namespace qf {

class MdnsDiscoveryService;
class ManualPeersService;

struct DiscoveryState {
    // The discovered devices in discovery's order, then the devices added by hand that discovery
    // does not hold.
    QList<Peer> peers;
    // Peer id -> the IP address a device added by hand was last reached at.
    QHash<QString, QString> manualAddresses;
};

// One list of the discovered devices and those added by hand. A device in both keeps
// discovery's record (its address among it) with the mark of one added by hand.
QList<Peer> mergePeers(const QList<Peer> &discovered, const QList<Peer> &addedByHand);

// Mirrors the discovery service's peer list for the screens and the transfer code, and offers
// refresh and visibility changes. Without a service (discovery failed to start) it shows no
// peers and its operations do nothing.
class DiscoveryController : public QObject {
    Q_OBJECT
public:
    explicit DiscoveryController(MdnsDiscoveryService *service, ManualPeersService *manual = nullptr,
                                 QObject *parent = nullptr);

    const DiscoveryState &state() const { return state_; }
    // What discovery alone holds, without the devices added by hand.
    const QList<Peer> &discoveredPeers() const { return discovered_; }

    // Restarts browsing and keeps the list; the announcement stays as it is. Throws when browsing fails.
    void refresh();
    // Starts or withdraws the announcement. Throws when announcing fails.
    void setVisibility(bool visible);
    // Announces under the new name from now on. Throws when announcing fails.
    void setDeviceName(const QString &name);

    // The peer of that id when discovery holds it at exactly that IP address, or when it was
    // added by hand and last reached there. A peer still known by host name never matches.
    bool knowsPeerAt(const QString &peerId, const QString &remoteAddress) const;

Q_SIGNALS:
    void stateChanged();

private:
    void setPeers(const QList<Peer> &peers);
    void publish();

    QPointer<MdnsDiscoveryService> service_;
    QPointer<ManualPeersService> manual_;
    QList<Peer> discovered_;
    DiscoveryState state_;
};

} // namespace qf
