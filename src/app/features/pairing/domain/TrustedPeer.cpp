/*
 * Converts a trusted peer to and from its JSON record. The public key travels as Base64 and the
 * time as text, and fromJson() reads back what toJson() writes. KeyStore skips an entry when
 * fromJson() throws FormatError.
 */
#include "features/pairing/domain/TrustedPeer.h"

namespace qf {

TrustedPeer TrustedPeer::fromJson(const Json &object) {
    json::requireObject(object, "trusted peer");
    TrustedPeer peer;
    peer.peerId = json::requireString(object, "peerId");
    peer.name = json::requireString(object, "name");
    // Strict decoding matters: Qt's default skips invalid characters and would yield a different
    // key without an error. An empty string decodes to an empty key and is accepted.
    const auto decoded = QByteArray::fromBase64Encoding(json::requireString(object, "publicKey").toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        throw FormatError(QStringLiteral("publicKey is not valid Base64"));
    peer.publicKey = *decoded;
    peer.fingerprint = json::requireString(object, "fingerprint");
    peer.trustedAt = LocalDateTime::parse(json::requireString(object, "trustedAt"));
    // A record without the flag counts as verified, which matches toJson() leaving it out.
    peer.unverified = json::optionalBool(object, "unverified").value_or(false);
    return peer;
}

Json TrustedPeer::toJson() const {
    Json object = Json::object();
    object["peerId"] = json::string(peerId);
    object["name"] = json::string(name);
    object["publicKey"] = json::string(QString::fromLatin1(publicKey.toBase64()));
    object["fingerprint"] = json::string(fingerprint);
    object["trustedAt"] = json::string(trustedAt.toString());
    // Written only when set, so records stay as they were for everyone verified.
    if (unverified)
        object["unverified"] = true;
    return object;
}

} // namespace qf
