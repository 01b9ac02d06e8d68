#pragma once

#include "common/crypto/CryptoBox.h"
#include "common/utils/Json.h"
#include "features/pairing/domain/TrustedPeer.h"

#include <QList>
#include <functional>
#include <memory>

class QObject;

namespace qf {

class CredentialStore;
class PreferencesStore;
class StandardDirectories;

// A stored device key that was read and is not a key (not Base64, not 32 bytes). Only this
// failure lets start-up's clean-up remove the stored key; a keyring that cannot be reached
// never does.
class DamagedDeviceKeyError : public FormatError {
public:
    enum class Place { credentialStore, preferences };
    DamagedDeviceKeyError(Place place, const QString &message) : FormatError(message), place_(place) {}
    Place place() const { return place_; }

private:
    Place place_;
};

// The device key pair (private key only in the credential store) and the trusted peers, kept in
// "korvane_trusted_peers.json" in the documents folder in the order they were first trusted.
class KeyStore {
public:
    static constexpr const char *privateKeyName = "device_private_key";
    static constexpr const char *trustedPeersFileName = "korvane_trusted_peers.json";

    // Answers with the store, or with the failure: DamagedDeviceKeyError on a stored key that was
    // read and is damaged, PlatformError without a documents folder.
    using Ready = std::function<void(std::unique_ptr<KeyStore> store, std::exception_ptr failure)>;

    // Reads the device key (taking over a value left in the preferences store) or makes and
    // stores a new one, then loads the trusted peers. Without a reachable credential store
    // (`credentials` may be null) the key is held in memory for this run only: the stored key,
    // if any, stays untouched for the next start. The keyring is never waited for: `done` runs on
    // `context`'s thread after this call has returned, and not at all once `context` is gone;
    // `preferences` must live as long as `context`.
    static void initialize(CredentialStore *credentials, PreferencesStore &preferences,
                           const StandardDirectories &directories, QObject *context, Ready done);

    QString publicKeyBase64() const { return box_.publicKeyBase64(); }
    QString publicKeyFingerprint() const { return box_.fingerprint(); }
    QList<TrustedPeer> trustedPeers() const { return peers_; }

    // True when the key could not be kept in the credential store and lives only for this run;
    // the reason is the credential store's failure.
    bool keyIsEphemeral() const { return !ephemeralReason_.isEmpty(); }
    QString ephemeralKeyReason() const { return ephemeralReason_; }

    // Trusting an id again replaces its entry in place. Both throw when the file cannot be written.
    void trustPeer(const QString &peerId, const QString &name, const QByteArray &publicKey, const QString &fingerprint,
                   bool unverified = false);
    void untrustPeer(const QString &peerId);

private:
    KeyStore(CryptoBox box, QString ephemeralReason, QString trustedPeersPath);
    void loadTrustedPeers();
    void saveTrustedPeers() const;

    CryptoBox box_;
    QString ephemeralReason_;
    QString trustedPeersPath_;
    QList<TrustedPeer> peers_;
    // Set when the file could not be read, or its damaged bytes could not be kept: a save would
    // destroy peers that were never loaded.
    bool fileMustStay_ = false;
};

} // namespace qf
