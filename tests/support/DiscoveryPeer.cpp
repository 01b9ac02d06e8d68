/*
 * Drives a test device in another process through its pipes: commands go out as lines of text, and
 * JSON lines come back. All reading ends in nextLine, which takes complete lines from buffer_ and
 * waits for more output when there are none; waitFor and command filter what it returns. Devices
 * alive in the same test know each other through one shared list, so that waiting on one also
 * empties the pipes of the others.
 */
#include "DiscoveryPeer.h"

#include "TestHost.h"

#include <QDeadlineTimer>
#include <stdexcept>

namespace qf::test {

using namespace Qt::StringLiterals;

namespace {

QList<DiscoveryPeer *> &livePeers() {
    static QList<DiscoveryPeer *> peers;
    return peers;
}

} // namespace

DiscoveryPeer::DiscoveryPeer(TestHost &host, const QString &deviceName, const QStringList &options)
    : process_(
          host.run(QStringLiteral(QF_DISCOVERY_PEER), QStringList{u"--name"_s, deviceName} + options, u"device"_s)) {
    livePeers().append(this);
    ready_ = waitFor([](const Json &line) { return line.value("event", "") == "ready"; }, 20000);
    if (ready_.is_null())
        throw std::runtime_error("the test device did not start; see " + host.logPath(u"device"_s).toStdString());
}

// Does not end the process, which was started through the host.
DiscoveryPeer::~DiscoveryPeer() { livePeers().removeOne(this); }

void DiscoveryPeer::drainPipe() {
    process_->waitForReadyRead(0);
    buffer_ += process_->readAllStandardOutput();
}

// The newline completes the command for the device. Waiting for the write sends it without needing
// an event loop.
void DiscoveryPeer::send(const QString &command) {
    process_->write(command.toUtf8() + '\n');
    process_->waitForBytesWritten(1000);
}

Json DiscoveryPeer::nextLine(int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (true) {
        // Buffered lines come first, so they are still delivered after the time is up or the
        // process has ended.
        const qsizetype end = buffer_.indexOf('\n');
        if (end >= 0) {
            const QByteArray line = buffer_.left(end);
            buffer_.remove(0, end + 1);
            try {
                Json parsed = json::parse(line);
                // waitFor drops the lines it skips; keeping the list here leaves it available to
                // peers().
                if (parsed.value("event", "") == "peers")
                    lastPeers_ = parsed;
                return parsed;
            } catch (const FormatError &) {
                continue; // not one of ours
            }
        }
        if (deadline.hasExpired() || process_->state() != QProcess::Running)
            return nullptr;
        // Waits at most 100 ms at a time so that the other devices are drained regularly: with
        // 5000 ms left it waits 100, with 40 left 40.
        process_->waitForReadyRead(int(std::max<qint64>(1, std::min<qint64>(deadline.remainingTime(), 100))));
        buffer_ += process_->readAllStandardOutput();
        // Devices print every change of their list; one whose pipe fills up while the test
        // waits on another would block on writing and stop dead.
        for (DiscoveryPeer *other : livePeers()) {
            if (other != this)
                other->drainPipe();
        }
    }
}

// The time covers the whole search, not each line. A null from nextLine means the time is up or
// the process has ended.
Json DiscoveryPeer::waitFor(const std::function<bool(const Json &)> &matches, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        Json line = nextLine(int(std::max<qint64>(1, deadline.remainingTime())));
        if (line.is_null())
            break;
        if (matches(line))
            return line;
    }
    return nullptr;
}

Json DiscoveryPeer::command(const QString &command, int timeoutMs) {
    // Lines printed before the command must not pass for its answer.
    peers();
    send(command);
    // The device names its reply after the first word of the command, so "send ID PATH" is
    // answered by the event "send".
    const std::string name = command.section(u' ', 0, 0).toStdString();
    return waitFor([&name](const Json &line) { return line.value("event", "") == name; }, timeoutMs);
}

Json DiscoveryPeer::peers() {
    // With a timeout of 0, nextLine hands out only lines already complete in buffer_ and does not
    // wait.
    while (!nextLine(0).is_null()) {
    }
    return lastPeers_;
}

// The returned pointer points into peersEvent and is valid only as long as that object. A null
// Json or an event without peers gives nullptr.
const Json *DiscoveryPeer::findPeer(const Json &peersEvent, const QString &id) {
    if (!peersEvent.is_object() || !peersEvent.contains("peers"))
        return nullptr;
    for (const Json &peer : peersEvent["peers"]) {
        if (peer.value("id", "") == id.toStdString())
            return &peer;
    }
    return nullptr;
}

} // namespace qf::test
