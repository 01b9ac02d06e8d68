#pragma once

#include "common/utils/TxtAttributes.h"
#include "features/discovery/domain/ServiceDefaults.h"

#include <QString>
#include <optional>

namespace qf::mdns {

inline const QString primaryServiceType = QStringLiteral("_quillferry._tcp");
// Older versions announced under this type; their services are read like ours.
inline const QString legacyServiceType = QStringLiteral("_korvane._tcp");

// What this device says about itself.
struct AnnouncedDevice {
    QString id; // the local host name
    QString name;
    QString fingerprint;
    quint16 httpPort = 0;
    QString publicKeyBase64;
};

// The TXT attributes in the order peers expect them; "address" only when one is known.
TxtAttributes announcementAttributes(const AnnouncedDevice &device, const std::optional<QString> &address);

} // namespace qf::mdns
