#pragma once

#include <QtGlobal>

namespace qf::mdns {

// The control channel's port: announced as "ws", and assumed for a peer that leaves it out.
inline constexpr quint16 webSocketPort = 8080;
// The file server's port assumed for a peer that does not announce "http"; also what this
// device announces when its server could not be started.
inline constexpr quint16 defaultHttpPort = 8081;
// The largest chunk a device takes at once: announced as "chunk", and assumed for a peer that
// leaves it out.
inline constexpr qint64 maxChunkSize = 4194304;

} // namespace qf::mdns
