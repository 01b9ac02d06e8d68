/*
 * Paces a stream by comparing the time its bytes should have taken with the time gone in the
 * current window. reserve counts and computes the wait, waited starts a new window if one is due,
 * and throttle joins the two with a timer.
 */
#include "common/utils/BandwidthThrottle.h"

#include <QElapsedTimer>
#include <QTimer>
#include <cmath>

namespace qf {

namespace {

qint64 monotonicMilliseconds() {
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.elapsed();
}

} // namespace

BandwidthThrottle::BandwidthThrottle(qint64 bytesPerSecond, Clock clock)
    : limit_(bytesPerSecond), clock_(clock ? std::move(clock) : Clock(monotonicMilliseconds)), windowStart_(clock_()) {}

qint64 BandwidthThrottle::reserve(qint64 n) {
    restartPending_ = false;
    if (limit_ <= 0)
        return 0;
    // At 1000 bytes per second, 500 bytes counted 100 ms into the window should take 500 ms, so
    // the wait is 400.
    bytesInWindow_ += n;
    const qint64 elapsed = clock_() - windowStart_;
    // std::llround rounds halves away from zero.
    const qint64 expected = std::llround(double(bytesInWindow_) / double(limit_) * 1000.0);
    // Only noted here: this chunk's wait still belongs to the old window.
    restartPending_ = elapsed > 1000;
    return std::max<qint64>(0, expected - elapsed);
}

void BandwidthThrottle::waited() {
    if (!restartPending_)
        return;
    restartPending_ = false;
    windowStart_ = clock_();
    bytesInWindow_ = 0;
}

void BandwidthThrottle::throttle(qint64 n, QObject *context, std::function<void()> proceed) {
    const qint64 wait = reserve(n);
    if (wait <= 0) {
        waited();
        proceed();
        return;
    }
    // Destroying `context` cancels the wait; the throttle itself must outlive it.
    QTimer::singleShot(std::chrono::milliseconds(wait), Qt::PreciseTimer, context,
                       [this, proceed = std::move(proceed)] {
                           waited();
                           proceed();
                       });
}

} // namespace qf
