/*
 * Keeps one merged peer list from two services, either of which may be null. The constructor fills
 * the state without a signal. Later, setPeers() stores a change from discovery before it calls
 * publish(), while a change of the manual peers goes to publish() directly, which asks that
 * service afresh. publish() replaces the whole state before it emits stateChanged(), so listeners
 * read the finished one.
 */
#include "features/discovery/application/DiscoveryController.h"

#include "features/discovery/data/ManualPeersService.h"
#include "features/discovery/data/MdnsDiscoveryService.h"
#include "features/transfer/application/AutoAcceptRule.h"

namespace qf {

QList<Peer> mergePeers(const QList<Peer> &discovered, const QList<Peer> &addedByHand) {
    QList<Peer> merged = discovered;
    for (const Peer &manual : addedByHand) {
        // The search covers peers appended earlier in this loop, so an id given twice in
        // addedByHand still yields one entry.
        const auto same = std::find_if(merged.begin(), merged.end(), [&](const Peer &p) { return p.id == manual.id; });
        if (same == merged.end()) {
            merged.append(manual);
            continue;
        }
        same->addedByHand = true;
        // Online when either way reaches it.
        if (manual.reachable == true)
            same->reachable = true;
    }
    return merged;
}

DiscoveryController::DiscoveryController(MdnsDiscoveryService *service, ManualPeersService *manual, QObject *parent)
    : QObject(parent), service_(service), manual_(manual) {
    if (service_) {
        // Peers found before this object existed would otherwise stay out of the list until the
        // next change.
        discovered_ = service_->currentPeers();
        connect(service_, &MdnsDiscoveryService::peersChanged, this, &DiscoveryController::setPeers);
    }
    if (manual_)
        connect(manual_, &ManualPeersService::peersChanged, this, &DiscoveryController::publish);
    state_.peers = mergePeers(discovered_, manual_ ? manual_->peers() : QList<Peer>());
    if (manual_)
        state_.manualAddresses = manual_->reachedAddresses();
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
    // A miss here is not final: discovery may hold the same id at another address.
    if (const auto manual = state_.manualAddresses.constFind(peerId);
        manual != state_.manualAddresses.cend() && isSameAddress(*manual, remoteAddress))
        return true;
    // Reads discovered_ and not state_.peers, because the merged list also holds peers added by
    // hand, which may match only by the address they were last reached at. The first entry with
    // the id decides.
    for (const Peer &peer : discovered_)
        if (peer.id == peerId)
            return isSameAddress(peer.address, remoteAddress);
    return false;
}

void DiscoveryController::setPeers(const QList<Peer> &peers) {
    discovered_ = peers;
    publish();
}

void DiscoveryController::publish() {
    DiscoveryState next;
    next.peers = mergePeers(discovered_, manual_ ? manual_->peers() : QList<Peer>());
    if (manual_)
        next.manualAddresses = manual_->reachedAddresses();
    state_ = std::move(next);
    Q_EMIT stateChanged();
}

} // namespace qf
