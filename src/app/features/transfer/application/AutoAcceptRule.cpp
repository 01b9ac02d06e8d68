/*
 * Decides from the inputs it is handed: first the switch, then whether the sender is known at the
 * request's address, then trust. Each outcome is logged with the sender's id.
 */
#include "features/transfer/application/AutoAcceptRule.h"

#include "main/Logger.h"

#include <QHostAddress>

namespace qf {

// Compares parsed addresses and not text, so an IPv4 address arriving in its IPv6-mapped form
// still matches the plain one. A host name or empty text parses to null, and the null checks are
// needed because two null addresses compare equal.
bool isSameAddress(const QString &known, const QString &remote) {
    const QHostAddress remoteAddress(remote);
    const QHostAddress knownAddress(known);
    return !remoteAddress.isNull() && !knownAddress.isNull() &&
           knownAddress.isEqual(remoteAddress, QHostAddress::ConvertV4MappedToIPv4);
}

bool shouldAutoAccept(const AutoAcceptInputs &inputs, const QString &senderId, const QString &remoteAddress) {
    if (!inputs.enabled) {
        logger(lcApp()).debug(QStringLiteral("Auto-accept is disabled, rejecting transfer from ") + senderId);
        return false;
    }
    const auto discovered = inputs.discoveredAddresses.constFind(senderId);
    const auto manual = inputs.manualAddresses.constFind(senderId);
    // A match in either map is enough; the cend checks must precede the dereference, as the sender
    // may be in neither.
    const bool knownThere =
        (discovered != inputs.discoveredAddresses.cend() && isSameAddress(*discovered, remoteAddress)) ||
        (manual != inputs.manualAddresses.cend() && isSameAddress(*manual, remoteAddress));
    if (inputs.trustedPeerIds.contains(senderId) && knownThere) {
        logger(lcApp()).info(QStringLiteral("Peer ") + senderId +
                             QStringLiteral(" is trusted and auto-accept is enabled"));
        return true;
    }
    logger(lcApp()).info(QStringLiteral("Peer ") + senderId + QStringLiteral(" is not trusted, rejecting transfer"));
    return false;
}

} // namespace qf
