#pragma once

#include "common/crypto/CryptoBox.h"
#include "features/pairing/data/TrustedPeer.h"

#include <QList>
#include <memory>

namespace qf {

class CredentialStore;
class PreferencesStore;
class StandardDirectories;

// The device key pair (private key only in the credential store) and the trusted peers, kept in
// "korvane_trusted_peers.json" in the documents folder in the order they were first trusted.
class KeyStore {
public:
    static constexpr const char *privateKeyName = "device_private_key";
    static constexpr const char *trustedPeersFileName = "korvane_trusted_peers.json";

    // Reads the device key (taking over a value left in the preferences store) or makes and
    // stores a new one, then loads the trusted peers. Throws on an unreadable stored key.
    static std::unique_ptr<KeyStore> initialize(CredentialStore &credentials, PreferencesStore &preferences,
                                                const StandardDirectories &directories);

    QString publicKeyBase64() const { return box_.publicKeyBase64(); }
    QString publicKeyFingerprint() const { return box_.fingerprint(); }
    QList<TrustedPeer> trustedPeers() const { return peers_; }

    // Trusting an id again replaces its entry in place. Both throw when the file cannot be written.
    void trustPeer(const QString &peerId, const QString &name, const QByteArray &publicKey, const QString &fingerprint);
    void untrustPeer(const QString &peerId);

private:
    KeyStore(CryptoBox box, QString trustedPeersPath);
    void loadTrustedPeers();
    void saveTrustedPeers() const;

    CryptoBox box_;
    QString trustedPeersPath_;
    QList<TrustedPeer> peers_;
};

} // namespace qf
