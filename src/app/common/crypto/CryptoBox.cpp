/*
 * Makes X25519 key pairs and their readable fingerprints. Both factories clamp the private key and
 * hand it to the private constructor, which derives the public key, so an object holds a matching
 * pair or is never built.
 */
#include "common/crypto/CryptoBox.h"

#include "common/crypto/Sodium.h"
#include "common/utils/Json.h"

#include <QCryptographicHash>
#include <QStringList>
#include <sodium.h>

namespace qf {

namespace {

// Clears the low three bits of the first byte and the top bit of the last, then sets the last
// byte's next bit: a first byte of 255 becomes 248, a last byte of 0 becomes 64. Clamping twice
// changes nothing, so a stored key comes back the same.
QByteArray clamp(QByteArray key) {
    key[0] = char(quint8(key[0]) & 248);
    key[31] = char((quint8(key[31]) & 127) | 64);
    return key;
}

} // namespace

CryptoBox::CryptoBox(QByteArray clampedPrivateKey) : privateKey_(std::move(clampedPrivateKey)) {
    ensureSodiumInitialised();
    publicKey_.resize(crypto_scalarmult_BYTES);
    if (crypto_scalarmult_base(reinterpret_cast<unsigned char *>(publicKey_.data()),
                               reinterpret_cast<const unsigned char *>(privateKey_.constData())) != 0)
        throw FormatError(QStringLiteral("invalid X25519 private key"));
}

CryptoBox CryptoBox::generate() {
    ensureSodiumInitialised();
    QByteArray key(keyLength, Qt::Uninitialized);
    randombytes_buf(key.data(), size_t(key.size()));
    return CryptoBox(clamp(key));
}

CryptoBox CryptoBox::fromPrivateKey(const QByteArray &privateKey) {
    // Must precede clamp, which writes to byte 31.
    if (privateKey.size() != keyLength)
        throw FormatError(QStringLiteral("a private key has 32 bytes, not %1").arg(privateKey.size()));
    return CryptoBox(clamp(privateKey));
}

QString CryptoBox::publicKeyBase64() const { return QString::fromLatin1(publicKey_.toBase64()); }

QString CryptoBox::fingerprint() const { return fingerprintOf(publicKey_); }

QString CryptoBox::fingerprintOf(const QByteArray &publicKey) {
    const QByteArray digest = QCryptographicHash::hash(publicKey, QCryptographicHash::Sha256).left(8);
    QStringList pairs;
    // The cast keeps bytes above 127 from turning negative, and padding makes 10 read "0a".
    for (char byte : digest)
        pairs << QStringLiteral("%1").arg(quint8(byte), 2, 16, QLatin1Char('0'));
    return pairs.join(QLatin1Char(':'));
}

} // namespace qf
