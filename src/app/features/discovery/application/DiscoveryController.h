#pragma once

#include "features/discovery/domain/Peer.h"

#include <QList>
#include <QObject>
#include <QPointer>

namespace qf {

class MdnsDiscoveryService;

struct DiscoveryState {
    QList<Peer> peers;
};

// Mirrors the discovery service's peer list for the screens and the transfer code, and offers
// refresh and visibility changes. Without a service (discovery failed to start) it shows no
// peers and its operations do nothing.
class DiscoveryController : public QObject {
    Q_OBJECT
public:
    explicit DiscoveryController(MdnsDiscoveryService *service, QObject *parent = nullptr);

    const DiscoveryState &state() const { return state_; }

    // Restarts browsing and keeps the list; the announcement stays as it is. Throws when browsing fails.
    void refresh();
    // Starts or withdraws the announcement. Throws when announcing fails.
    void setVisibility(bool visible);
    // Announces under the new name from now on. Throws when announcing fails.
    void setDeviceName(const QString &name);

    // The peer of that id when discovery holds it at exactly that IP address. A peer still known
    // by host name never matches.
    bool knowsPeerAt(const QString &peerId, const QString &remoteAddress) const;

Q_SIGNALS:
    void stateChanged();

private:
    void setPeers(const QList<Peer> &peers);

    QPointer<MdnsDiscoveryService> service_;
    DiscoveryState state_;
};

} // namespace qf
