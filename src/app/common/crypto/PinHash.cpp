#include "common/crypto/PinHash.h"

#include "common/crypto/Sodium.h"
#include "platform/PlatformError.h"

#include <sodium.h>

namespace qf::pinhash {

namespace {
// Small enough that one check stays far below a request's budget, large enough to make a
// stolen preferences file expensive to brute-force for short PINs.
constexpr unsigned long long opsLimit = 2;
constexpr size_t memLimit = 8u * 1024u * 1024u;
} // namespace

QString hash(const QString &pin) {
    ensureSodiumInitialised();
    const QByteArray utf8 = pin.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, utf8.constData(), size_t(utf8.size()), opsLimit, memLimit,
                              crypto_pwhash_ALG_ARGON2ID13) != 0)
        throw PlatformError(QStringLiteral("out of memory while hashing a PIN"));
    return QString::fromLatin1(out);
}

bool verify(const QString &storedHash, const QString &presentedPin) {
    ensureSodiumInitialised();
    const QByteArray hashText = storedHash.toLatin1();
    if (hashText.isEmpty() || hashText.size() >= crypto_pwhash_STRBYTES)
        return false;
    char buffer[crypto_pwhash_STRBYTES] = {};
    std::copy(hashText.begin(), hashText.end(), buffer);
    const QByteArray utf8 = presentedPin.toUtf8();
    return crypto_pwhash_str_verify(buffer, utf8.constData(), size_t(utf8.size())) == 0;
}

} // namespace qf::pinhash
