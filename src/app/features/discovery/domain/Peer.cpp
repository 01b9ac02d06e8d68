/*
 * Turns a resolved announcement's TXT attributes into a peer record, filling in defaults for what
 * is left out, and derives the peer's key, online state and JSON form from that record. Numbers
 * are parsed strictly and throw when malformed, while missing texts and flags fall back quietly.
 */
#include "features/discovery/domain/Peer.h"

#include "common/utils/Ids.h"

namespace qf {

namespace {

using namespace Qt::StringLiterals;

qint64 integerAttribute(const TxtAttributes &attributes, QStringView key, const QString &fallback) {
    // The fallback is for an absent attribute; one that is present but malformed throws.
    const QString text = findAttribute(attributes, key).value_or(fallback);
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (!ok)
        throw FormatError(u"attribute \"%1\" is not an integer: %2"_s.arg(key, text));
    return value;
}

int portAttribute(const TxtAttributes &attributes, QStringView key, const QString &fallback) {
    const qint64 port = integerAttribute(attributes, key, fallback);
    // Tested on the 64-bit value, so 4294967297 is refused rather than narrowed to 1.
    if (port < 1 || port > 65535)
        throw FormatError(u"attribute \"%1\" is not a port: %2"_s.arg(key).arg(port));
    return int(port);
}

bool flagAttribute(const TxtAttributes &attributes, QStringView key) {
    // An absent attribute compares unequal, so it reads as false, as does any text other than
    // exactly "1".
    return findAttribute(attributes, key) == u"1"_s;
}

} // namespace

Peer Peer::fromMdns(const QString &address, const TxtAttributes &attributes, const LocalDateTime &now) {
    Peer peer;
    const std::optional<QString> id = findAttribute(attributes, u"id");
    // Without an "id", two readings of the same announcement give two different peers.
    peer.id = id ? *id : newUuid();
    peer.name = findAttribute(attributes, u"name").value_or(u"Unknown Device"_s);
    peer.address = address;
    peer.wsPort = portAttribute(attributes, u"ws", QString::number(mdns::webSocketPort));
    peer.httpPort = portAttribute(attributes, u"http", QString::number(mdns::defaultHttpPort));
    peer.fingerprint = findAttribute(attributes, u"fp").value_or(QString());
    peer.lastSeen = now;
    peer.capabilities.supportsResume = flagAttribute(attributes, u"resume");
    peer.capabilities.supportsEncryption = flagAttribute(attributes, u"encrypt");
    peer.capabilities.maxChunkSize = integerAttribute(attributes, u"chunk", QString::number(mdns::maxChunkSize));
    peer.publicKey = findAttribute(attributes, u"pk");
    peer.supportsPairing = flagAttribute(attributes, u"pairing");
    return peer;
}

Peer Peer::copyWith(const Changes &changes) const {
    // An unset member keeps the current value, which lets a caller set `trusted` to false as
    // distinct from leaving it alone.
    Peer copy = *this;
    if (changes.address)
        copy.address = *changes.address;
    if (changes.lastSeen)
        copy.lastSeen = *changes.lastSeen;
    if (changes.trusted)
        copy.trusted = *changes.trusted;
    return copy;
}

QByteArray Peer::announcedKey() const {
    if (!publicKey)
        return {};
    // By default the decoder skips invalid characters and would turn a garbled key into other
    // bytes; aborting rejects it instead.
    const auto decoded = QByteArray::fromBase64Encoding(publicKey->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != 32)
        return {};
    return decoded.decoded;
}

qint64 wholeSecondsBetween(const LocalDateTime &from, const LocalDateTime &to) {
    return (to.microsecondsSinceEpoch() - from.microsecondsSinceEpoch()) / 1000000;
}

bool Peer::isOnline(const LocalDateTime &now) const {
    if (reachable)
        return *reachable;
    // 29.9 seconds counts as 29 and is online, 30.0 is not. A lastSeen later than `now` gives zero
    // or less and so counts as online.
    return wholeSecondsBetween(lastSeen, now) < 30;
}

Json Peer::toJson() const {
    Json capabilitiesJson = Json::object();
    capabilitiesJson["supportsResume"] = capabilities.supportsResume;
    capabilitiesJson["supportsEncryption"] = capabilities.supportsEncryption;
    capabilitiesJson["maxChunkSize"] = capabilities.maxChunkSize;

    Json object = Json::object();
    object["id"] = json::string(id);
    object["name"] = json::string(name);
    object["address"] = json::string(address);
    object["wsPort"] = wsPort;
    object["httpPort"] = httpPort;
    object["fingerprint"] = json::string(fingerprint);
    object["trusted"] = trusted;
    object["lastSeen"] = json::string(lastSeen.toString());
    object["capabilities"] = std::move(capabilitiesJson);
    object["publicKey"] = json::stringOrNull(publicKey);
    object["supportsPairing"] = supportsPairing;
    object["isPaired"] = isPaired;
    return object;
}

} // namespace qf
