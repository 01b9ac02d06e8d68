#pragma once

#include "common/utils/Json.h"
#include "common/utils/LocalDateTime.h"
#include "common/utils/TxtAttributes.h"
#include "features/discovery/domain/ServiceDefaults.h"

#include <QString>
#include <optional>

namespace qf {

struct PeerCapabilities {
    bool supportsResume = false;
    bool supportsEncryption = false;
    qint64 maxChunkSize = mdns::maxChunkSize;
};

// Another device as discovery resolved it. Peers are told apart by `id` only.
struct Peer {
    QString id;
    QString name;
    QString address; // dotted IPv4 normally; a host name while no address is known
    int wsPort = mdns::webSocketPort;
    int httpPort = mdns::defaultHttpPort;
    QString fingerprint;
    bool trusted = false;
    LocalDateTime lastSeen;
    PeerCapabilities capabilities;
    std::optional<QString> publicKey; // Base64
    bool supportsPairing = false;
    bool isPaired = false;
    // Added by the user by its address rather than only found by discovery.
    bool addedByHand = false;
    // For a device reached only by its address: whether its last probe was answered. Decides
    // `isOnline` when set.
    std::optional<bool> reachable;

    // Reads a resolved announcement. Throws FormatError when "ws", "http" or "chunk" is not an
    // integer or a port lies outside 1..65535; the announcement is then unusable.
    static Peer fromMdns(const QString &address, const TxtAttributes &attributes,
                         const LocalDateTime &now = LocalDateTime::now());

    struct Changes {
        std::optional<QString> address;
        std::optional<LocalDateTime> lastSeen;
        std::optional<bool> trusted;
    };
    Peer copyWith(const Changes &changes) const;

    // The announced key when it is a well-formed X25519 key, else empty: announcements are
    // anyone's to write.
    QByteArray announcedKey() const;

    // Online while fewer than 30 whole seconds have passed since it was last resolved, or, for a
    // device reached by its address, while its last probe was answered.
    bool isOnline(const LocalDateTime &now = LocalDateTime::now()) const;

    Json toJson() const;
};

// Whole seconds from `from` to `to`, truncated toward zero.
qint64 wholeSecondsBetween(const LocalDateTime &from, const LocalDateTime &to);

} // namespace qf
