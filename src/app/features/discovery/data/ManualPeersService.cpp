/*
 * Keeps the hand-added devices in memory beside their stored records and probes them on a timer.
 * `reload` rebuilds the entries from the store, `probe` resolves a name if needed and hands the IP
 * address to the DeviceProbe, and `answered` writes the result into the entry and, if the device
 * said something new, into the store. Lookups and probes finish later, when the entries may have
 * been replaced, so their callbacks carry the address and find the entry again. `peers` builds its
 * list from the entries on each call.
 */
#include "features/discovery/data/ManualPeersService.h"

#include "main/Logger.h"

#include <QHostAddress>
#include <QHostInfo>

namespace qf {

using namespace Qt::StringLiterals;

// For a zoned IPv6, a plain IPv6 and an IPv4 address in that order, the first is skipped, the
// second is kept in `v6`, and the third is returned at once. Text that is no IP address matches
// neither protocol and is passed over.
QString chooseProbeAddress(const QStringList &addresses) {
    QString v6;
    for (const QString &text : addresses) {
        const QHostAddress address(text);
        if (address.protocol() == QAbstractSocket::IPv4Protocol)
            return address.toString();
        // A zone names an interface of the machine that resolved it; it means nothing to a URL.
        if (v6.isEmpty() && address.protocol() == QAbstractSocket::IPv6Protocol && address.scopeId().isEmpty())
            v6 = address.toString();
    }
    return v6;
}

ManualPeersService::ManualPeersService(std::shared_ptr<ManualPeersStore> store, QObject *parent)
    : QObject(parent), store_(std::move(store)) {
    timer_.setInterval(probeIntervalMs);
    connect(&timer_, &QTimer::timeout, this, &ManualPeersService::probeAll);
}

void ManualPeersService::start() {
    // The timer first fires after a full interval, so the first round is started by hand.
    probeAll();
    timer_.start();
}

void ManualPeersService::reload() {
    QList<Entry> next;
    for (const ManualPeer &record : store_->peers()) {
        Entry entry;
        // A known address keeps its probing flag, last answer and attributes; without this each
        // reload would show the device as unanswered and let a second probe start beside a running
        // one. The record itself comes from the store, which another process may have changed.
        if (const Entry *known = find(record.address))
            entry = *known;
        entry.record = record;
        next.append(entry);
    }
    entries_ = next;
}

void ManualPeersService::probeAll() {
    reload();
    Q_EMIT peersChanged();
    // A lookup or probe still under way is left to finish, so a slow device does not gather
    // overlapping requests.
    for (const Entry &entry : std::as_const(entries_))
        if (!entry.probing)
            probe(entry.record.address);
}

bool ManualPeersService::add(const ManualAddress &address) {
    if (!store_->add(address))
        return false;
    logger(lcDiscovery()).info(u"➕ Added by address: "_s + address.toString());
    reload();
    Q_EMIT peersChanged();
    // Needs the reload above: `probe` does nothing for an address that has no entry yet.
    probe(address);
    return true;
}

bool ManualPeersService::remove(const QString &addressOrId) {
    if (!store_->remove(addressOrId))
        return false;
    logger(lcDiscovery()).info(u"➖ Removed the device added by address: "_s + addressOrId);
    reload();
    Q_EMIT peersChanged();
    return true;
}

// The pointer is good until `entries_` is replaced by `reload`, so it must not be kept across an
// asynchronous call.
ManualPeersService::Entry *ManualPeersService::find(const ManualAddress &address) {
    for (Entry &entry : entries_)
        if (entry.record.address == address)
            return &entry;
    return nullptr;
}

void ManualPeersService::probe(const ManualAddress &address) {
    Entry *entry = find(address);
    if (!entry)
        return;
    // Cleared again in `answered`, so every way a probe can end has to lead there.
    entry->probing = true;
    if (address.isIpAddress())
        return probeAt(address, QHostAddress(address.host).toString());
    // The name is resolved again each time: a device whose address changed is still found.
    QHostInfo::lookupHost(address.host, this, [this, address](const QHostInfo &info) {
        QStringList found;
        for (const QHostAddress &a : info.addresses())
            found.append(a.toString());
        const QString ip = chooseProbeAddress(found);
        // A failed lookup is reported as an unreachable answer; returning here without it would
        // leave `probing` set and the device would not be looked at again.
        if (ip.isEmpty()) {
            ProbeAnswer none;
            none.problem = info.errorString();
            return answered(address, {}, none);
        }
        probeAt(address, ip);
    });
}

void ManualPeersService::probeAt(const ManualAddress &address, const QString &ip) {
    probe_.probe(ip, address.port, [this, address, ip](const ProbeAnswer &answer) { answered(address, ip, answer); });
}

void ManualPeersService::answered(const ManualAddress &address, const QString &ip, const ProbeAnswer &answer) {
    Entry *entry = find(address);
    if (!entry)
        return; // removed meanwhile
    entry->probing = false;
    // Empty after a failed lookup, which makes `peerOf` show the stored host instead.
    entry->reachedAddress = ip;
    entry->lastAnswer = answer.kind;
    if (answer.kind == ProbeAnswer::Kind::unreachable) {
        logger(lcDiscovery()).debug(u"   No answer from "_s + address.toString() + u": "_s + answer.problem);
    } else if (answer.kind == ProbeAnswer::Kind::described) {
        entry->attributes = answer.attributes;
        // The four values are taken as a set: one that the new description lacks is cleared, not
        // kept from an earlier answer.
        ManualPeer learned = entry->record;
        learned.id = findAttribute(answer.attributes, u"id");
        learned.name = findAttribute(answer.attributes, u"name");
        learned.fingerprint = findAttribute(answer.attributes, u"fp");
        learned.claimedKey = findAttribute(answer.attributes, u"pk");
        // Spares the file a rewrite on every round when the device repeats itself.
        if (learned != entry->record) {
            entry->record = learned;
            try {
                store_->remember(learned);
            } catch (...) {
                // A failed write costs no answer: the next `reload` brings back the stored record,
                // the next description differs from it, and the write is tried again.
                logger(lcDiscovery())
                    .warning(u"⚠️ Could not remember what "_s + address.toString() + u" said"_s,
                             std::current_exception());
            }
        }
    }
    Q_EMIT peersChanged();
}

Peer ManualPeersService::peerOf(const Entry &entry) {
    const ManualPeer &record = entry.record;
    const QString address = entry.reachedAddress.isEmpty() ? record.address.host : entry.reachedAddress;
    Peer peer;
    bool described = false;
    // Attributes of an earlier description stay in the entry after a failed probe, but are used
    // just while the latest answer is a description. Otherwise, or if they are unusable, the
    // remembered name and fingerprint stand in.
    if (entry.lastAnswer == ProbeAnswer::Kind::described) {
        try {
            peer = Peer::fromMdns(address, entry.attributes);
            described = true;
        } catch (const FormatError &) {
            logger(lcDiscovery())
                .warning(u"⚠️ Unusable description from "_s + record.address.toString(), std::current_exception());
        }
    }
    if (!described) {
        peer.address = address;
        peer.name = record.name.value_or(record.address.toString());
        peer.fingerprint = record.fingerprint.value_or(QString());
    }
    // Replaces the id from the description, so that it matches the keys of `reachedAddresses`.
    peer.id = record.peerId();
    // Reached where the user said, whatever the device believes its port to be.
    peer.httpPort = record.address.port;
    // Said over plain HTTP by whoever answers at that address: not a key to trust.
    peer.publicKey.reset();
    peer.addedByHand = true;
    // A server without "/device" did answer, so it counts as reachable; a device not yet answered
    // for does not.
    peer.reachable = entry.lastAnswer && *entry.lastAnswer != ProbeAnswer::Kind::unreachable;
    // The time this list is built, not that of the last answer; `reachable` tells the two cases
    // apart.
    peer.lastSeen = LocalDateTime::now();
    return peer;
}

QList<Peer> ManualPeersService::peers() const {
    QList<Peer> peers;
    for (const Entry &entry : entries_)
        peers.append(peerOf(entry));
    return peers;
}

QHash<QString, QString> ManualPeersService::reachedAddresses() const {
    QHash<QString, QString> addresses;
    for (const Entry &entry : entries_)
        if (entry.lastAnswer && *entry.lastAnswer != ProbeAnswer::Kind::unreachable && !entry.reachedAddress.isEmpty())
            addresses.insert(entry.record.peerId(), entry.reachedAddress);
    return addresses;
}

} // namespace qf
