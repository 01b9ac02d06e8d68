#pragma once

#include <QtGlobal>

namespace qf::http {

struct ConnectionLimits {
    qint64 headerLimit = 16 * 1024;     // request line and headers
    int idleTimeoutMs = 60 * 1000;      // no byte moved either way (throttle waits excepted)
    int headTimeoutMs = 10 * 1000;      // from the first byte of a request head to its end
    int lingerTimeoutMs = 2 * 1000;     // reading what a closing client still sends
    qint64 lingerLimit = 1024 * 1024;   // bytes read from a closing client at most
    int maxConnections = 256;           // each holds a few hundred KiB at most
    int maxConnectionsPerAddress = 64;  // one device cannot take every place
    int acceptPauseMs = 200;            // out of descriptors: wait before accepting again
};

} // namespace qf::http
