#pragma once

#include <QObject>
#include <functional>

namespace qf {

// Keeps one stream of bytes at or below a rate. The sender asks before passing each chunk on
// and waits as told; the accounting window restarts on the first call that finds more than a
// second gone. One throttle per stream, calls one after another.
class BandwidthThrottle {
public:
    using Clock = std::function<qint64()>; // monotonic milliseconds

    explicit BandwidthThrottle(qint64 bytesPerSecond, Clock clock = {});

    qint64 bandwidthLimit() const { return limit_; }
    bool isLimited() const { return limit_ > 0; }

    // Counts a chunk of n bytes and returns how many milliseconds to wait before passing it on.
    // Call waited() once that wait is over (at once when it is 0).
    qint64 reserve(qint64 n);
    void waited();

    // reserve + wait + waited: runs `proceed` on `context`'s thread once the chunk may pass.
    // Without a wait `proceed` runs before this returns.
    void throttle(qint64 n, QObject *context, std::function<void()> proceed);

private:
    qint64 limit_;
    Clock clock_;
    qint64 windowStart_;
    qint64 bytesInWindow_ = 0;
    bool restartPending_ = false;
};

} // namespace qf
