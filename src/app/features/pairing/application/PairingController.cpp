/*
 * Keeps a published snapshot of the trusted peers in step with the key store. Both changing calls
 * go to the store first and then to publish(), which copies the store's list into state_ and emits
 * stateChanged(). An exception from the store skips publish(), so no signal goes out for that
 * call. isTrusted() searches the snapshot, not the store.
 */
#include "features/pairing/application/PairingController.h"

#include "features/pairing/data/KeyStore.h"

#include <stdexcept>

namespace qf {

namespace {
KeyStore &requireKeyStore(KeyStore *keyStore) {
    if (!keyStore)
        throw std::logic_error("KeyStore not initialized");
    return *keyStore;
}
} // namespace

// keyStore_ must be declared before state_, because the first snapshot is read through it.
PairingController::PairingController(KeyStore *keyStore, QObject *parent)
    : QObject(parent), keyStore_(requireKeyStore(keyStore)), state_{keyStore_.trustedPeers()} {}

bool PairingController::isTrusted(const QString &peerId) const {
    return std::any_of(state_.trustedPeers.begin(), state_.trustedPeers.end(),
                       [&](const TrustedPeer &peer) { return peer.peerId == peerId; });
}

void PairingController::trustPeer(const QString &peerId, const QString &name, const QByteArray &publicKey,
                                  const QString &fingerprint, bool unverified) {
    keyStore_.trustPeer(peerId, name, publicKey, fingerprint, unverified);
    publish();
}

void PairingController::untrustPeer(const QString &peerId) {
    keyStore_.untrustPeer(peerId);
    publish();
}

void PairingController::publish() {
    state_ = PairingState{keyStore_.trustedPeers()};
    Q_EMIT stateChanged();
}

} // namespace qf
