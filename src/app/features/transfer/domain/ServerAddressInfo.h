#pragma once

#include <QtGlobal>

namespace qf {

// The port this device's file server asks for when nothing is stored; outside the ports the
// registry assigns and the ports comparable applications use.
inline constexpr quint16 defaultPreferredPort = 47321;
// Ports the user may pick: the registered and dynamic ranges, none that needs privileges.
inline constexpr quint16 lowestPreferredPort = 1024;
inline constexpr quint16 highestPreferredPort = 65535;

// Where the file server ended up listening, against the port it asked for.
struct ServerAddressInfo {
    quint16 port = 0;                // the port in use, announced and shown
    quint16 preferredPort = 0;       // the one asked for; 0 when the system was left to pick
    bool preferredPortTaken = false; // another program held the preferred port at start

    friend bool operator==(const ServerAddressInfo &, const ServerAddressInfo &) = default;
};

} // namespace qf
