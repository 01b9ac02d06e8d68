/*
 * Turns an address typed by a user, or read back from JSON, into one canonical host and port. The
 * parser splits off the port first, then tries the host as IPv6 when bracketed, else as IPv4 and
 * then as a host name, and reports the first problem as an error value. Reading from JSON runs the
 * stored host through the same parser, so stored entries meet the rules for typed ones, but there
 * a problem becomes an exception.
 */
#include "features/discovery/domain/ManualPeer.h"

#include <QHostAddress>
#include <QRegularExpression>

namespace qf {

using namespace Qt::StringLiterals;

namespace {

// Labels of letters, digits, "-" and "_", not starting or ending with "-"; 253 characters at most.
bool isHostName(const QString &host) {
    // One to 63 characters: a first, up to 61 in the middle and a last. The optional group lets a
    // single character pass.
    static const QRegularExpression label(uR"(^[A-Za-z0-9_](?:[A-Za-z0-9_-]{0,61}[A-Za-z0-9_])?$)"_s);
    static const QRegularExpression digits(uR"(^[0-9]+$)"_s);
    QString name = host;
    // Only one trailing dot is dropped. "a.." still ends in an empty label, which the pattern
    // refuses.
    if (name.endsWith(u'.'))
        name.chop(1);
    if (name.isEmpty() || name.size() > 253)
        return false;
    const QStringList labels = name.split(u'.');
    for (const QString &part : labels)
        if (!label.match(part).hasMatch())
            return false;
    // "10.1.2" or "3232235777" would be read as IPv4 by some resolvers: only dotted quads are addresses.
    return !digits.match(labels.last()).hasMatch();
}

std::optional<QString> ipv4(const QString &host) {
    static const QRegularExpression quad(uR"(^[0-9]{1,3}(?:\.[0-9]{1,3}){3}$)"_s);
    // The pattern insists on four parts, because QHostAddress also reads shorter forms.
    // QHostAddress then refuses parts above 255, such as 256.1.1.1.
    if (!quad.match(host).hasMatch())
        return std::nullopt;
    const QHostAddress address(host);
    if (address.protocol() != QAbstractSocket::IPv4Protocol)
        return std::nullopt;
    return address.toString();
}

std::optional<QString> ipv6(const QString &host) {
    const QHostAddress address(host);
    if (address.isNull() || address.protocol() != QAbstractSocket::IPv6Protocol)
        return std::nullopt;
    // The text form is compressed, so "2001:DB8:0:0:0:0:0:1" becomes "2001:db8::1".
    return address.toString().toLower();
}

std::optional<int> port(const QString &text) {
    static const QRegularExpression digits(uR"(^[0-9]{1,5}$)"_s);
    // Five digits cannot overflow toInt; 0 and 65536 to 99999 pass here and fail the range check.
    if (!digits.match(text).hasMatch())
        return std::nullopt;
    const int value = text.toInt();
    if (value < 1 || value > 65535)
        return std::nullopt;
    return value;
}

ParsedManualAddress refused(ManualAddressError error) { return {std::nullopt, error}; }

} // namespace

QString ManualAddress::toString() const {
    const QString shown = host.contains(u':') ? u"["_s + host + u"]"_s : host;
    return shown + u':' + QString::number(port);
}

QString ManualAddress::derivedPeerId() const { return u"manual:"_s + toString(); }

bool ManualAddress::isIpAddress() const { return !QHostAddress(host).isNull(); }

ParsedManualAddress parseManualAddress(const QString &text, int defaultPort) {
    const QString typed = text.trimmed();
    if (typed.isEmpty())
        return refused(ManualAddressError::empty);
    QString host;
    QString portText;
    bool bracketed = false;
    if (typed.startsWith(u'[')) {
        const qsizetype close = typed.indexOf(u']');
        if (close < 0)
            return refused(ManualAddressError::badHost);
        // For "[::1]:8080" the bracket closes at index 4, so the host is "::1" and the rest
        // ":8080".
        host = typed.mid(1, close - 1);
        const QString rest = typed.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(u':'))
                return refused(ManualAddressError::badHost);
            portText = rest.mid(1);
            if (portText.isEmpty())
                return refused(ManualAddressError::badPort);
        }
        bracketed = true;
    } else if (typed.count(u':') > 1) {
        // With several colons the port cannot be told from the last group, as in "fe80::1:8080". A
        // valid IPv6 address gets its own error, so the user can be told to add brackets.
        return refused(ipv6(typed) ? ManualAddressError::bareIpv6 : ManualAddressError::badHost);
    } else {
        const qsizetype colon = typed.indexOf(u':');
        host = colon < 0 ? typed : typed.left(colon);
        if (colon >= 0) {
            portText = typed.mid(colon + 1);
            // A colon with nothing after it is an error, so an empty portText further down means
            // that no port was typed.
            if (portText.isEmpty())
                return refused(ManualAddressError::badPort);
        }
    }

    ManualAddress address;
    if (bracketed) {
        const std::optional<QString> v6 = ipv6(host);
        if (!v6)
            return refused(ManualAddressError::badHost);
        address.host = *v6;
    } else if (const std::optional<QString> v4 = ipv4(host)) {
        address.host = *v4;
    } else if (isHostName(host)) {
        address.host = host.toLower();
        if (address.host.endsWith(u'.'))
            address.host.chop(1);
    } else {
        return refused(ManualAddressError::badHost);
    }
    if (portText.isEmpty()) {
        address.port = defaultPort;
    } else {
        const std::optional<int> number = port(portText);
        if (!number)
            return refused(ManualAddressError::badPort);
        address.port = *number;
    }
    return {address, ManualAddressError::none};
}

ManualPeer ManualPeer::fromJson(const Json &object) {
    json::requireObject(object, "manual peer");
    const QString host = json::requireString(object, "host");
    const qint64 portNumber = json::requireInt(object, "port");
    // Checked here because the parser takes its default port as given.
    if (portNumber < 1 || portNumber > 65535)
        throw FormatError(u"not a port: %1"_s.arg(portNumber));
    // A colon means IPv6, stored without brackets. A stored "nas:80" becomes "[nas:80]" and is
    // refused.
    const QString typed = host.contains(u':') ? u"["_s + host + u"]"_s : host;
    const ParsedManualAddress parsed = parseManualAddress(typed, int(portNumber));
    if (!parsed.address)
        throw FormatError(u"not a device address: "_s + host);
    ManualPeer peer;
    peer.address = *parsed.address;
    peer.addedAt = LocalDateTime::parse(json::requireString(object, "addedAt"));
    peer.id = json::optionalString(object, "id");
    peer.name = json::optionalString(object, "name");
    peer.fingerprint = json::optionalString(object, "fingerprint");
    peer.claimedKey = json::optionalString(object, "claimedKey");
    return peer;
}

Json ManualPeer::toJson() const {
    Json object = Json::object();
    object["host"] = json::string(address.host);
    object["port"] = address.port;
    object["addedAt"] = json::string(addedAt.toString());
    object["id"] = json::stringOrNull(id);
    object["name"] = json::stringOrNull(name);
    object["fingerprint"] = json::stringOrNull(fingerprint);
    object["claimedKey"] = json::stringOrNull(claimedKey);
    return object;
}

} // namespace qf
