#pragma once

#include <QString>

namespace qf {

// Access PINs are kept only as salted Argon2id hashes (libsodium's self-describing string form).
namespace pinhash {

QString hash(const QString &pin);
// Constant-time check of a presented PIN against a stored hash; false for a malformed hash.
bool verify(const QString &storedHash, const QString &presentedPin);

} // namespace pinhash
} // namespace qf
