/*
 * Announces this device over DNS-SD and keeps the list of peers that others announce. Two
 * browsers, for the primary and the legacy service type, feed `onEvent`: a found service is noted
 * in `listed_` and resolved, a resolved one becomes or updates a Peer, a lost one is removed. The
 * refresh timer resolves the listed services again, which renews `lastSeen`, while the sweep timer
 * drops peers not renewed for too long. Changes to `peers_` are followed by `publish`, which sends
 * out the whole list.
 */
#include "features/discovery/data/MdnsDiscoveryService.h"

#include "main/Logger.h"

namespace qf {

using namespace Qt::StringLiterals;

namespace {

const QString localSuffix = u".local"_s;

QString flagText(bool flag) { return flag ? u"true"_s : u"false"_s; }

// The separator keeps the parts apart: without it name "ab" with type "c" would share a key with
// name "a" and type "bc".
QString listingKey(const ServiceInstance &service) {
    return service.name + u'\n' + service.type + u'\n' + service.domain;
}

} // namespace

MdnsDiscoveryService::MdnsDiscoveryService(DnsSdService &dnsSd, mdns::AnnouncedDevice device, Clock clock,
                                           DiscoveryTimings timings, QObject *parent)
    : QObject(parent), dnsSd_(dnsSd), device_(std::move(device)),
      clock_(clock ? std::move(clock) : Clock(&LocalDateTime::now)) {
    // Sets the intervals but starts no timer; that is left to `start` and `restartBrowsing`.
    setTimings(timings);
    connect(&staleSweep_, &QTimer::timeout, this, &MdnsDiscoveryService::cleanupStalePeers);
    connect(&refreshTimer_, &QTimer::timeout, this, &MdnsDiscoveryService::refreshListedServices);
    connect(&dnsSd_, &DnsSdService::availabilityChanged, this, &MdnsDiscoveryService::onDnsSdAvailabilityChanged);
}

MdnsDiscoveryService::~MdnsDiscoveryService() = default;

void MdnsDiscoveryService::start(bool broadcast) {
    try {
        if (broadcast)
            announce();
        else
            logger(lcDiscovery()).info(u"Broadcasting is off; browsing only"_s);
        browse();
    } catch (...) {
        logger(lcDiscovery()).error(u"❌ mDNS service failed to start"_s, std::current_exception());
        // Withdraws an announcement that succeeded before browsing failed, so a failed start
        // leaves nothing running. The timers are started after this block for the same reason.
        stop();
        throw;
    }
    startTimers();
    logger(lcDiscovery()).info(u"mDNS service started (broadcasting: "_s + flagText(broadcast) + u")"_s);
}

// The peers already known stay in the list; with the sweep stopped, they no longer age out.
void MdnsDiscoveryService::stop() {
    announcement_.reset();
    stopBrowsing();
}

// Leaves the announcement as it is, also when browsing fails, so other devices keep seeing this
// one.
void MdnsDiscoveryService::restartBrowsing() {
    stopBrowsing();
    try {
        browse();
    } catch (...) {
        logger(lcDiscovery()).error(u"❌ Browsing could not restart"_s, std::current_exception());
        stopBrowsing();
        throw;
    }
    startTimers();
    logger(lcDiscovery()).info(u"Browsing restarted (broadcasting: "_s + flagText(isBroadcasting()) + u")"_s);
}

void MdnsDiscoveryService::setTimings(const DiscoveryTimings &timings) {
    timings_ = timings;
    // Setting the interval of a running timer restarts it with the new one.
    staleSweep_.setInterval(timings_.sweepInterval);
    refreshTimer_.setInterval(timings_.refreshInterval());
}

void MdnsDiscoveryService::stopBrowsing() {
    staleSweep_.stop();
    refreshTimer_.stop();
    primaryBrowser_.reset();
    legacyBrowser_.reset();
    // New browsers report everything they see as found again.
    listed_.clear();
}

void MdnsDiscoveryService::startTimers() {
    staleSweep_.start();
    refreshTimer_.start();
}

void MdnsDiscoveryService::startBroadcast() {
    if (!announcement_)
        announce();
}

void MdnsDiscoveryService::stopBroadcast() {
    if (announcement_) {
        announcement_.reset();
        logger(lcDiscovery()).info(u"Stopped broadcasting"_s);
    }
}

void MdnsDiscoveryService::setDeviceName(const QString &name) {
    // Avoids withdrawing and repeating the announcement for an unchanged name. When nothing is
    // being broadcast, the new name waits for the next `announce`.
    if (name == device_.name)
        return;
    device_.name = name;
    if (announcement_) {
        // The instance name is part of the record, so the old record goes before the new one.
        announcement_.reset();
        announce();
    }
}

// Prefers the wireless address, then takes the first IPv4 address that is not loopback, in the
// order the interfaces are listed. Failures are logged and give no address, so they do not stop an
// announcement.
std::optional<QString> MdnsDiscoveryService::localIpv4Address() const {
    std::optional<QString> address;
    try {
        address = dnsSd_.wirelessIpv4Address();
        if (!address || address->isEmpty()) {
            address.reset();
            for (const NetworkInterfaceInfo &networkInterface : dnsSd_.networkInterfaces()) {
                for (const QHostAddress &candidate : networkInterface.addresses) {
                    if (candidate.protocol() == QAbstractSocket::IPv4Protocol && !candidate.isLoopback()) {
                        address = candidate.toString();
                        break;
                    }
                }
                // The break above leaves the inner loop alone; this one keeps a later interface
                // from replacing the address found.
                if (address)
                    break;
            }
        }
    } catch (...) {
        logger(lcDiscovery()).warning(u"Could not get local IP: "_s, std::current_exception());
    }
    return address;
}

void MdnsDiscoveryService::announce() {
    ServiceInstance service;
    service.name = device_.name;
    service.type = mdns::primaryServiceType;
    service.port = mdns::webSocketPort;
    // The address is read once per announcement and is not updated until the next `announce`.
    service.attributes = mdns::announcementAttributes(device_, localIpv4Address());
    // The announcement lasts as long as this object is held; resetting it is how `stop` and
    // `stopBroadcast` withdraw it.
    announcement_ = dnsSd_.announce(service);
    logger(lcDiscovery()).info(u"Broadcasting as: "_s + device_.name);
}

void MdnsDiscoveryService::browse() {
    primaryBrowser_ = dnsSd_.browse(mdns::primaryServiceType);
    connect(primaryBrowser_.get(), &DnsSdBrowser::event, this, &MdnsDiscoveryService::onEvent);
    // Failure of the primary browser goes to the caller, but the legacy type is optional: without
    // it browsing goes on for the primary type.
    try {
        legacyBrowser_ = dnsSd_.browse(mdns::legacyServiceType);
        connect(legacyBrowser_.get(), &DnsSdBrowser::event, this, &MdnsDiscoveryService::onEvent);
    } catch (...) {
        logger(lcDiscovery())
            .warning(u"⚠️ Browsing for "_s + mdns::legacyServiceType + u" failed"_s, std::current_exception());
    }
}

void MdnsDiscoveryService::onEvent(const DnsSdEvent &event) {
    switch (event.kind) {
    case DnsSdEvent::Kind::found: onServiceFound(event.service); break;
    case DnsSdEvent::Kind::resolved: onServiceResolved(event.service); break;
    case DnsSdEvent::Kind::lost: onServiceLost(event.service); break;
    case DnsSdEvent::Kind::resolveFailed:
        logger(lcDiscovery()).debug(u"Could not resolve "_s + event.service.name + u": "_s + event.error);
        break;
    }
}

void MdnsDiscoveryService::onServiceFound(const ServiceInstance &service) {
    logger(lcDiscovery()).info(u"🔍 Service found: "_s + service.name + u" ("_s + service.type + u")"_s);
    // Must come before resolve(): a responder may answer inside that call, and `onServiceResolved`
    // looks for this entry. A service found again replaces its entry, including a cleared
    // `keepResolving`.
    listed_.insert(listingKey(service), {service});
    // Legacy services resolve through the primary browser too, so one handler sees every result.
    if (!primaryBrowser_) {
        logger(lcDiscovery()).warning(u"⚠️ No browser to resolve "_s + service.name);
        return;
    }
    primaryBrowser_->resolve(service);
}

// Tries the resolved address, then the host, then the announced "address" attribute, and last the
// service name. With no address, host "tablet.local" and no such attribute, the result is
// "tablet.local" itself, and a lookup is started to replace it.
QString MdnsDiscoveryService::chooseAddress(const ServiceInstance &service) {
    QString candidate = service.address;
    if (candidate.isEmpty() || candidate.contains(localSuffix))
        candidate = service.host;

    const auto unusable = [](const QString &text) { return text.isEmpty() || text == u"unknown"_s; };
    if (unusable(candidate) || candidate.contains(localSuffix)) {
        if (const auto announced = findAttribute(service.attributes, u"address"))
            candidate = *announced;
    }
    if (unusable(candidate)) {
        candidate = service.name;
        logger(lcDiscovery()).warning(u"⚠️ Could not resolve the IP address of "_s + service.name);
    }
    if (candidate.contains(localSuffix)) {
        logger(lcDiscovery()).warning(u"⚠️ Got a host name instead of an address: "_s + candidate);
        // The peer is listed under the host name meanwhile. The id goes along because the lookup
        // result can be matched to a peer by nothing else.
        lookUpHostAddress(candidate, findAttribute(service.attributes, u"id"));
    }
    return candidate;
}

void MdnsDiscoveryService::lookUpHostAddress(const QString &hostName, const std::optional<QString> &peerId) {
    dnsSd_.lookupHost(hostName, this, [this, peerId](const HostLookupResult &result) {
        if (!result.error.isEmpty()) {
            logger(lcDiscovery()).warning(u"   DNS lookup failed: "_s + result.error);
            return;
        }
        if (result.addresses.isEmpty())
            return;
        // The first IPv4 address wins, wherever it stands. Without one the first address is used,
        // and if that carries a zone the peer keeps its host name.
        QString chosen = result.addresses.first();
        for (const QString &address : result.addresses) {
            if (QHostAddress(address).protocol() == QAbstractSocket::IPv4Protocol) {
                chosen = address;
                break;
            }
        }
        if (chosen.contains(u'%')) {
            logger(lcDiscovery()).info(u"   Skipping IPv6 link-local address: "_s + chosen);
            return;
        }
        if (!peerId)
            return;
        // Searched when the result is in, since the peer may have moved in the list or left it
        // during the lookup.
        const qsizetype index = indexOf(*peerId);
        if (index < 0)
            return;
        peers_[index] = peers_[index].copyWith({.address = chosen});
        publish();
        logger(lcDiscovery()).info(u"   Updated peer address to: "_s + chosen);
    });
}

void MdnsDiscoveryService::onServiceResolved(const ServiceInstance &service) {
    try {
        const std::optional<QString> id = findAttribute(service.attributes, u"id");
        // Our own service is skipped below and one without an id cannot be matched to a peer, so
        // resolving either again on each refresh would gain nothing.
        if (!id || id == device_.id) {
            if (const auto listed = listed_.find(listingKey(service)); listed != listed_.end())
                listed->keepResolving = false;
        }
        // A missing id does not equal ours, so such a service passes on to `Peer::fromMdns`.
        if (id == device_.id) {
            logger(lcDiscovery()).debug(u"⏭️  Skipping own service: "_s + service.name);
            return;
        }
        const QString address = chooseAddress(service);
        logger(lcDiscovery()).info(u"📡 Resolved service: %1 at %2:%3"_s.arg(service.name, address).arg(service.port));

        const LocalDateTime now = clock_();
        const Peer peer = Peer::fromMdns(address, service.attributes, now);
        const qsizetype index = indexOf(peer.id);
        if (index >= 0) {
            // The new announcement replaces the old data except `trusted`, which is a decision
            // made on this device; without carrying it over, each refresh would overwrite it.
            peers_[index] = peer.copyWith({.lastSeen = now, .trusted = peers_[index].trusted});
            logger(lcDiscovery()).info(u"🔄 Updated existing peer: "_s + peer.name);
        } else {
            peers_.append(peer);
            logger(lcDiscovery())
                .info(u"✅ Peer discovered and added: %1 (%2) at %3"_s.arg(peer.name, peer.id, peer.address));
        }
        publish();
        logger(lcDiscovery()).debug(u"   %1 peer(s) known"_s.arg(peers_.size()));
    } catch (...) {
        // Ends here so that one unusable announcement does not throw through the signal that
        // delivered it or disturb the other peers.
        logger(lcDiscovery()).error(u"❌ Error resolving service: "_s + service.name, std::current_exception());
    }
}

void MdnsDiscoveryService::onServiceLost(const ServiceInstance &service) {
    // Done before the id is checked, so the refresh stops asking for this service even if the
    // event carries no attributes. In that case the peer itself stays until the sweep finds it
    // stale.
    listed_.remove(listingKey(service));
    const std::optional<QString> id = findAttribute(service.attributes, u"id");
    if (!id)
        return;
    QString removedName = u"Unknown"_s;
    if (const qsizetype index = indexOf(*id); index >= 0)
        removedName = peers_.takeAt(index).name;
    // Sent even if no peer had this id, so listeners may receive an unchanged list.
    publish();
    logger(lcDiscovery()).info(u"📴 Peer lost: "_s + service.name + u" ("_s + removedName + u")"_s);
}

void MdnsDiscoveryService::cleanupStalePeers() {
    const LocalDateTime now = clock_();
    QList<Peer> fresh;
    for (const Peer &peer : std::as_const(peers_)) {
        // Age is in whole seconds and must exceed the limit: if `staleAfter` were 90 seconds, a
        // peer aged 90 would stay and one aged 91 would go.
        const qint64 age = wholeSecondsBetween(peer.lastSeen, now);
        if (std::chrono::seconds(age) > timings_.staleAfter)
            logger(lcDiscovery()).warning(u"⚠️  Removing stale peer: %1 (%2 s)"_s.arg(peer.name).arg(age));
        else
            fresh.append(peer);
    }
    const qsizetype removed = peers_.size() - fresh.size();
    if (removed == 0)
        return;
    peers_ = std::move(fresh);
    publish();
    logger(lcDiscovery()).info(u"🧹 Cleaned up %1 stale peer(s)"_s.arg(removed));
}

void MdnsDiscoveryService::refreshListedServices() {
    // Both service types are resolved through this browser, so without it there is nothing to ask.
    if (!primaryBrowser_)
        return;
    // Resolving answers from the responder's cache while the records are fresh, so this costs
    // the network little; a service gone without a goodbye fails to resolve and ages out.
    QList<ServiceInstance> services;
    for (const ListedService &listed : std::as_const(listed_)) {
        if (listed.keepResolving)
            services.append(listed.service);
    }
    // A responder may answer inside resolve(), and the answer changes the listing.
    for (const ServiceInstance &service : std::as_const(services)) {
        // Checked each time round: an answer given inside resolve() publishes the peers, and a
        // listener may react by stopping the browsing, which destroys the browser.
        if (primaryBrowser_)
            primaryBrowser_->resolve(service);
    }
}

// Just logs: browsers, announcement and peers are left as they are, and nothing is started again
// from here.
void MdnsDiscoveryService::onDnsSdAvailabilityChanged(bool available) {
    if (available)
        logger(lcDiscovery()).info(u"✅ mDNS responder is back; announcing and browsing resume"_s);
    else
        logger(lcDiscovery()).warning(u"⚠️ Lost the mDNS responder; waiting for it to come back"_s);
}

// Gives -1 for an unknown id. The index holds until `peers_` next changes.
qsizetype MdnsDiscoveryService::indexOf(const QString &peerId) const {
    for (qsizetype i = 0; i < peers_.size(); ++i) {
        if (peers_[i].id == peerId)
            return i;
    }
    return -1;
}

void MdnsDiscoveryService::publish() { Q_EMIT peersChanged(peers_); }

} // namespace qf
