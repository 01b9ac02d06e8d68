#pragma once

#include <QByteArray>
#include <QString>

namespace qf {

// The device's X25519 key pair.
class CryptoBox {
public:
    static constexpr int keyLength = 32;

    // A new key pair from the system's secure random source.
    static CryptoBox generate();
    // The key pair of a stored private key; throws FormatError unless it has 32 bytes.
    static CryptoBox fromPrivateKey(const QByteArray &privateKey);

    QByteArray extractPrivateKeyBytes() const { return privateKey_; }
    QByteArray publicKey() const { return publicKey_; }
    QString publicKeyBase64() const;
    QString fingerprint() const;

    // First 8 bytes of SHA-256 of a public key, as lower-case hex pairs joined by ':'.
    static QString fingerprintOf(const QByteArray &publicKey);

private:
    explicit CryptoBox(QByteArray clampedPrivateKey);

    QByteArray privateKey_;
    QByteArray publicKey_;
};

} // namespace qf
