#include "features/discovery/application/DiscoveryController.h"

#include "features/discovery/data/MdnsDiscoveryService.h"

#include <QHostAddress>

namespace qf {

DiscoveryController::DiscoveryController(MdnsDiscoveryService *service, QObject *parent)
    : QObject(parent), service_(service) {
    if (!service_)
        return;
    state_.peers = service_->currentPeers();
    connect(service_, &MdnsDiscoveryService::peersChanged, this, &DiscoveryController::setPeers);
}

void DiscoveryController::refresh() {
    if (!service_)
        return;
    // Browsing only: the announcement follows the visibility setting alone, so a hidden device
    // stays hidden.
    service_->restartBrowsing();
}

void DiscoveryController::setVisibility(bool visible) {
    if (!service_)
        return;
    if (visible)
        service_->startBroadcast();
    else
        service_->stopBroadcast();
}

void DiscoveryController::setDeviceName(const QString &name) {
    if (service_)
        service_->setDeviceName(name);
}

bool DiscoveryController::knowsPeerAt(const QString &peerId, const QString &remoteAddress) const {
    const QHostAddress remote(remoteAddress);
    if (remote.isNull())
        return false;
    for (const Peer &peer : state_.peers) {
        if (peer.id != peerId)
            continue;
        const QHostAddress known(peer.address);
        return !known.isNull() && known.isEqual(remote, QHostAddress::ConvertV4MappedToIPv4);
    }
    return false;
}

void DiscoveryController::setPeers(const QList<Peer> &peers) {
    state_ = DiscoveryState{peers};
    Q_EMIT stateChanged();
}

} // namespace qf
