#pragma once

#include <QtGlobal>

namespace qf::http {

struct ConnectionLimits {
    qint64 headerLimit = 16 * 1024;     // request line and headers
    int idleTimeoutMs = 60 * 1000;      // no byte moved either way (throttle waits excepted)
    int lingerTimeoutMs = 2 * 1000;     // reading what a closing client still sends
    int maxConnections = 256;       // each holds a few hundred KiB at most
};

} // namespace qf::http
