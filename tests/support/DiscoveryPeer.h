#pragma once

#include "common/utils/Json.h"

#include <QProcess>
#include <functional>

namespace qf::test {

class TestHost;

// The device of tests/support/DiscoveryPeerMain.cpp running inside a test host.
class DiscoveryPeer {
public:
    // Starts it and waits for its "ready" line. Throws std::runtime_error.
    DiscoveryPeer(TestHost &host, const QString &deviceName, const QStringList &options = {});
    ~DiscoveryPeer();
    DiscoveryPeer(const DiscoveryPeer &) = delete;
    DiscoveryPeer &operator=(const DiscoveryPeer &) = delete;

    const Json &ready() const { return ready_; }
    void send(const QString &command);
    // Reads lines until one satisfies `matches` (returned) or the time is up (null returned).
    Json waitFor(const std::function<bool(const Json &)> &matches, int timeoutMs = 10000);
    // Waits for the reply to a command (for "peers", the list it prints); earlier lines are skipped.
    Json command(const QString &command, int timeoutMs = 10000);
    // The last peer list printed so far (after reading what is waiting).
    Json peers();

    // A peer list holds an entry with this id.
    static const Json *findPeer(const Json &peersEvent, const QString &id);

private:
    Json nextLine(int timeoutMs);
    // Moves what the device has printed out of its pipe, without reading it yet.
    void drainPipe();

    QProcess *process_;
    Json ready_;
    Json lastPeers_ = Json::array();
    QByteArray buffer_;
};

} // namespace qf::test
