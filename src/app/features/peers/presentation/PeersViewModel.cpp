/*
 * Feeds the peers screen with two lists, the discovered peers and the trusted ones, and carries
 * out the user's actions on them. attach() takes the services, subscribes to their state signals,
 * fills both lists once and starts a timer. Actions go to the discovery, manual-peer or pairing
 * service, and the trusted list follows through the pairing controller's signal. Actions that can
 * fail return a translated message, with an empty string meaning there is no error to show.
 */
#include "features/peers/presentation/PeersViewModel.h"

#include "features/discovery/application/DiscoveryController.h"
#include "features/discovery/data/ManualPeersService.h"
#include "features/pairing/application/PairingController.h"
#include "features/transfer/presentation/FailureTexts.h"
#include "l10n/Localization.h"
#include "main/Logger.h"
#include "main/ScreenServices.h"

namespace qf {

using namespace Qt::StringLiterals;

QVariant PeerListModel::data(const QModelIndex &index, int role) const {
    const PeerRow *row = rowAt(index);
    if (!row)
        return {};
    switch (role) {
    case PeerIdRole: return row->key;
    case Qt::DisplayRole:
    case NameRole: return row->name;
    case AddressRole: return row->address;
    case OnlineRole: return row->online;
    case ManualRole: return row->manual;
    default: return {};
    }
}

QHash<int, QByteArray> PeerListModel::roleNames() const {
    return {{PeerIdRole, "peerId"},
            {NameRole, "name"},
            {AddressRole, "address"},
            {OnlineRole, "online"},
            {ManualRole, "manual"}};
}

QVariant TrustedPeerListModel::data(const QModelIndex &index, int role) const {
    const TrustedRow *row = rowAt(index);
    if (!row)
        return {};
    switch (role) {
    case PeerIdRole: return row->key;
    case Qt::DisplayRole:
    case NameRole: return row->name;
    case FingerprintRole: return row->fingerprint;
    default: return {};
    }
}

QHash<int, QByteArray> TrustedPeerListModel::roleNames() const {
    return {{PeerIdRole, "peerId"}, {NameRole, "name"}, {FingerprintRole, "fingerprint"}};
}

PeersViewModel::PeersViewModel(QObject *parent) : QObject(parent) {
    // Whether a peer is online depends on the current time, so a row can go stale without any
    // signal from discovery. Once attach() starts the timer, the rows are worked out again each
    // second.
    onlineCheck_.setInterval(1000);
    connect(&onlineCheck_, &QTimer::timeout, this, &PeersViewModel::updateAvailable);
}

void PeersViewModel::componentComplete() {
    attach(ScreenServices::of(this));
    // The rows contain no translated text, so a new language only requires the texts to be read
    // again, not the lists to be rebuilt.
    connect(&ScreenServices::localizationOf(this), &Localization::localeChanged, this, &PeersViewModel::textsChanged);
}

void PeersViewModel::attach(ScreenServices &services) {
    services_ = &services;
    discovery_ = services.discovery;
    manualPeers_ = services.manualPeers;
    pairing_ = services.pairing;
    // Each service may be absent. Its list then stays empty and the actions that need it do
    // nothing.
    if (discovery_)
        connect(discovery_, &DiscoveryController::stateChanged, this, &PeersViewModel::updateAvailable);
    if (pairing_)
        connect(pairing_, &PairingController::stateChanged, this, &PeersViewModel::updateTrusted);
    // The signals report only later changes, so what the services already know is fetched here
    // once.
    updateAvailable();
    updateTrusted();
    onlineCheck_.start();
}

// Uses the clock from the services when one is set, which lets a caller of attach() control the
// time that online states are judged by.
LocalDateTime PeersViewModel::now() const {
    return services_ && services_->clock ? services_->clock() : LocalDateTime::now();
}

void PeersViewModel::updateAvailable() {
    QList<PeerRow> rows;
    if (discovery_) {
        // One time is taken for the whole pass, so all rows are judged against the same moment.
        const LocalDateTime at = now();
        for (const Peer &peer : discovery_->state().peers)
            rows.append({peer.id, peer.name, peer.address, peer.isOnline(at), peer.addedByHand});
    }
    // Both values must be taken before setRows(), which changes what they are compared with.
    const bool wasEmpty = empty();
    const int before = available_.rowCount();
    available_.setRows(rows);
    // This runs every second, so the texts are announced only when the count or empty() changed.
    // Going from 2 rows to 3 emits the signal; a tick that leaves 2 rows and the same empty() does
    // not, even if a peer went offline.
    if (before != available_.rowCount() || wasEmpty != empty())
        Q_EMIT textsChanged();
}

void PeersViewModel::updateTrusted() {
    QList<TrustedRow> rows;
    // The snapshot is read from the controller, which replaces it before emitting stateChanged(),
    // so the rows show the new list.
    if (pairing_)
        for (const TrustedPeer &peer : pairing_->state().trustedPeers)
            rows.append({peer.peerId, peer.name, peer.fingerprint});
    trusted_.setRows(rows);
    Q_EMIT textsChanged();
}

QString PeersViewModel::availableCount() const {
    return ScreenServices::localizationOf(this).current().devicesOnline(available_.rowCount());
}

QString PeersViewModel::trustedCount() const {
    return ScreenServices::localizationOf(this).current().devicesVerified(trusted_.rowCount());
}

void PeersViewModel::refresh() {
    if (!discovery_)
        return;
    // A failed search is only logged; the method returns nothing, and the lists keep what they
    // had.
    try {
        discovery_->refresh();
    } catch (...) {
        logger(lcDiscovery()).warning(u"⚠️ Could not search again"_s, std::current_exception());
    }
}

// Returns a copy, so the caller can go on using the peer even if discovery changes its list in the
// meantime.
std::optional<Peer> PeersViewModel::findPeer(const QString &peerId) const {
    if (!discovery_)
        return std::nullopt;
    for (const Peer &peer : discovery_->state().peers)
        if (peer.id == peerId)
            return peer;
    return std::nullopt;
}

QVariantMap PeersViewModel::details(const QString &peerId) const {
    const std::optional<Peer> peer = findPeer(peerId);
    // For an unknown id the map holds "found" alone, so a reader has to check it before using the
    // other entries.
    if (!peer)
        return {{u"found"_s, false}};
    return {{u"found"_s, true},
            {u"name"_s, peer->name},
            {u"address"_s, peer->address},
            {u"wsPort"_s, QString::number(peer->wsPort)},
            {u"httpPort"_s, QString::number(peer->httpPort)},
            {u"fingerprint"_s, peer->fingerprint},
            {u"online"_s, peer->isOnline(now())},
            {u"manual"_s, peer->addedByHand}};
}

namespace {

QString addressErrorText(const AppLocalizations &texts, ManualAddressError error) {
    switch (error) {
    case ManualAddressError::none: return {};
    case ManualAddressError::empty: return texts.addressMissing();
    case ManualAddressError::bareIpv6: return texts.addressIpv6Brackets();
    case ManualAddressError::badPort: return texts.addressBadPort();
    // Shares the general text below, which also answers for any value that has no case of its own.
    case ManualAddressError::badHost: break;
    }
    return texts.addressNotAHost();
}

} // namespace

bool PeersViewModel::canAddByAddress() const { return !manualPeers_.isNull(); }

// Checks the typed text without adding anything. It uses the same parser and default port as
// addByAddress(), so both judge an address alike.
QString PeersViewModel::addressProblem(const QString &typed) const {
    return addressErrorText(ScreenServices::localizationOf(this).current(),
                            parseManualAddress(typed, manualPeerDefaultPort).error);
}

QString PeersViewModel::addByAddress(const QString &typed) {
    const AppLocalizations &texts = ScreenServices::localizationOf(this).current();
    const ParsedManualAddress parsed = parseManualAddress(typed, manualPeerDefaultPort);
    // Parsing comes first, so a malformed address gets its specific message and never reaches the
    // service.
    if (!parsed.address)
        return addressErrorText(texts, parsed.error);
    if (!manualPeers_)
        return texts.addressNotAHost();
    try {
        // A false result is not a failure: the address is already in the list, and the user is
        // told so. Real failures arrive as exceptions and are logged and translated below.
        if (!manualPeers_->add(*parsed.address))
            return texts.addressAddedAlready();
        return {};
    } catch (...) {
        logger(lcDiscovery()).error(u"❌ Could not add "_s + parsed.address->toString(), std::current_exception());
        return display::operationErrorText(texts, std::current_exception());
    }
}

QString PeersViewModel::removeAddedByAddress(const QString &peerId) {
    if (!manualPeers_)
        return {};
    try {
        manualPeers_->remove(peerId);
        return {};
    } catch (...) {
        logger(lcDiscovery()).error(u"❌ Could not remove "_s + peerId, std::current_exception());
        return display::operationErrorText(ScreenServices::localizationOf(this).current(), std::current_exception());
    }
}

QString PeersViewModel::trust(const QString &peerId) {
    // The name, key and fingerprint handed on all come from this one copy, so they belong to the
    // same announcement state. An id that discovery no longer lists ends here with an empty
    // result.
    const std::optional<Peer> peer = findPeer(peerId);
    if (!peer || !pairing_)
        return {};
    try {
        // trusted_ is not touched here: the controller's stateChanged() leads to updateTrusted(),
        // which refills it.
        pairing_->trustPeer(peer->id, peer->name, peer->announcedKey(), peer->fingerprint);
        logger(lcPairing()).info(u"Trusted "_s + peer->name);
        return {};
    } catch (...) {
        logger(lcPairing()).error(u"❌ Could not trust "_s + peer->name, std::current_exception());
        return display::operationErrorText(ScreenServices::localizationOf(this).current(), std::current_exception());
    }
}

QString PeersViewModel::removeTrust(const QString &peerId) {
    if (!pairing_)
        return {};
    try {
        // Needs only the id and no lookup in discovery, so trust can also be removed from a device
        // that is not around at the moment.
        pairing_->untrustPeer(peerId);
        return {};
    } catch (...) {
        logger(lcPairing()).error(u"❌ Could not remove trust"_s, std::current_exception());
        return display::operationErrorText(ScreenServices::localizationOf(this).current(), std::current_exception());
    }
}

QString PeersViewModel::removeTrustQuestion(const QString &peerId) const {
    // The id stands in for the name when no trusted row matches, so the question always names
    // something.
    QString name = peerId;
    for (const TrustedRow &row : trusted_.rows())
        if (row.key == peerId)
            name = row.name;
    return ScreenServices::localizationOf(this).current().confirmRemoveTrust(name);
}

QVariant PeersViewModel::peer(const QString &peerId) const {
    const std::optional<Peer> found = findPeer(peerId);
    // An invalid QVariant tells the caller that the peer is not listed.
    return found ? QVariant::fromValue(*found) : QVariant();
}

} // namespace qf
