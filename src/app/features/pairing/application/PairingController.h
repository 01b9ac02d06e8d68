#pragma once

#include "features/pairing/domain/TrustedPeer.h"

#include <QList>
#include <QObject>

namespace qf {

class KeyStore;

struct PairingState {
    QList<TrustedPeer> trustedPeers;
    friend bool operator==(const PairingState &, const PairingState &) = default;
};

// Publishes the trusted peers and changes them through the key store.
class PairingController : public QObject {
    Q_OBJECT
public:
    // Throws std::logic_error("KeyStore not initialized") when there is no key store.
    explicit PairingController(KeyStore *keyStore, QObject *parent = nullptr);

    const PairingState &state() const { return state_; }
    bool isTrusted(const QString &peerId) const;

    void trustPeer(const QString &peerId, const QString &name, const QByteArray &publicKey, const QString &fingerprint,
                   bool unverified = false);
    void untrustPeer(const QString &peerId);

Q_SIGNALS:
    void stateChanged();

private:
    void publish();

    KeyStore &keyStore_;
    PairingState state_;
};

} // namespace qf
