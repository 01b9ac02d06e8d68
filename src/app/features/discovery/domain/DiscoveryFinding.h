#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

namespace qf {

// Why other devices may stay unseen, in the order they are reported.
enum class DiscoveryCause {
    responderNotRunning, // the Avahi daemon does not answer on D-Bus
    noNetwork,           // no interface up apart from loopback
    ownAnnouncementUnseen,
    otherDeviceNotVisible, // other services are seen, so multicast works
    multicastBlocked,      // nothing at all was seen within the wait
    preferredPortTaken,
};

struct DiscoveryFinding {
    DiscoveryCause cause;
    quint16 port = 0;      // preferredPortTaken: the port that was taken
    int silentSeconds = 0; // multicastBlocked: how long nothing was seen
    friend bool operator==(const DiscoveryFinding &, const DiscoveryFinding &) = default;
};

// "responderNotRunning" and so on, as the command line's JSON names them.
QString discoveryCauseName(DiscoveryCause cause);

} // namespace qf
