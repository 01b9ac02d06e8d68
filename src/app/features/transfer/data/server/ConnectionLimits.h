#pragma once

#include <QtGlobal>

namespace qf::http {

struct ConnectionLimits {
    qint64 headerLimit = 16 * 1024;    // request line and headers
    int idleTimeoutMs = 60 * 1000;     // no byte moved either way (throttle waits excepted)
    int headTimeoutMs = 10 * 1000;     // from the first byte of a request head to its end
    int lingerTimeoutMs = 2 * 1000;    // reading what a closing client still sends
    qint64 lingerLimit = 1024 * 1024;  // bytes read from a closing client at most
    int maxConnections = 256;          // each holds a few hundred KiB at most
    int maxConnectionsPerAddress = 64; // one device cannot take every place
    int acceptPauseMs = 200;           // out of descriptors: wait before accepting again
    int maxDrainingConnections = 64;   // answered and shut, waiting only for the client's close

    // Pushes waiting for the person's answer
    int decisionTimeoutMs = 50 * 1000;  // a sender that announces no wait gives up after 60 s of silence
    int decisionMaxWaitMs = 115 * 1000; // a sender that announces its wait: a little less than it
    int pendingPushesPerAddress = 4;
    int pendingPushes = 16;
    int rememberedAnswerMs = 10 * 60 * 1000; // one answer covers a transfer's later files this long

    // WebSocket control channel
    qint64 controlMaxFrameSize = 64 * 1024;    // one incoming frame, checked on its header
    qint64 controlMaxMessageSize = 64 * 1024;  // one incoming message, all its frames together
    qint64 controlMaxQueuedBytes = 64 * 1024;  // our answers (pongs) a peer leaves unread
    int controlIdleTimeoutMs = 5 * 60 * 1000;  // no frame received
    int controlHandshakeTimeoutMs = 10 * 1000; // from hand-over to the upgraded connection
};

} // namespace qf::http
