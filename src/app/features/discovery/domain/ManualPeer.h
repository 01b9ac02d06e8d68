#pragma once

#include "common/utils/Json.h"
#include "common/utils/LocalDateTime.h"
#include "features/discovery/domain/ServiceDefaults.h"
#include "features/transfer/domain/ServerAddressInfo.h"

#include <QString>
#include <optional>

namespace qf {

// The port assumed for a device added by a host without a port: the one every device prefers.
inline constexpr int manualPeerDefaultPort = defaultPreferredPort;

// Where a device added by hand is reached: a host name or an IP address, and a port.
struct ManualAddress {
    QString host; // a lower-case host name, or an IP address in its canonical form (IPv6 without brackets)
    int port = 0;

    // "host:port", with an IPv6 address in brackets. Two spellings of one address give one text,
    // so it also tells duplicates apart.
    QString toString() const;
    // The id a device is listed under until it says its own: "manual:" + toString().
    QString derivedPeerId() const;
    bool isIpAddress() const;

    friend bool operator==(const ManualAddress &, const ManualAddress &) = default;
};

enum class ManualAddressError {
    none,
    empty,
    badHost,  // not a host name or an IP address
    bareIpv6, // an IPv6 address needs brackets to be told from its port
    badPort,  // not a whole number in 1..65535
};

struct ParsedManualAddress {
    std::optional<ManualAddress> address;
    ManualAddressError error = ManualAddressError::none;
};

// Reads "host", "host:port", "[IPv6]" or "[IPv6]:port" as typed, with surrounding spaces allowed;
// without a port, `defaultPort` is used.
ParsedManualAddress parseManualAddress(const QString &text, int defaultPort);

// A device the user added by its address. What the device said about itself over plain HTTP
// ("/device") is remembered for the list while it is away; its key is only its claim, never a
// trusted key.
struct ManualPeer {
    ManualAddress address;
    LocalDateTime addedAt;
    std::optional<QString> id;
    std::optional<QString> name;
    std::optional<QString> fingerprint;
    std::optional<QString> claimedKey; // Base64, as the device sent it

    // Its own id once it said one, else the id derived from its address.
    QString peerId() const { return id && !id->isEmpty() ? *id : address.derivedPeerId(); }

    // Throws FormatError on a missing or mistyped member, or an address that does not parse.
    static ManualPeer fromJson(const Json &object);
    Json toJson() const;

    friend bool operator==(const ManualPeer &, const ManualPeer &) = default;
};

} // namespace qf
