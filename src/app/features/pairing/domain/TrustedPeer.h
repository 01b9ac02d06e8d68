#pragma once

#include "common/utils/Json.h"
#include "common/utils/LocalDateTime.h"

#include <QByteArray>
#include <QString>

namespace qf {

// A device the user marked as trusted.
struct TrustedPeer {
    QString peerId;
    QString name;
    QByteArray publicKey; // may be empty
    QString fingerprint;
    LocalDateTime trustedAt;
    // Trusted on the key discovery announced, without the user comparing fingerprints.
    bool unverified = false;

    // The first five members are required as strings, "unverified" is optional (false); throws
    // FormatError otherwise.
    static TrustedPeer fromJson(const Json &object);
    Json toJson() const;

    friend bool operator==(const TrustedPeer &, const TrustedPeer &) = default;
};

} // namespace qf
