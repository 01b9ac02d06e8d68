/*
 * Keeps one entry per address with its count of admitted attempts and the time before which the
 * next is refused; tryAttempt() raises both and succeeded() deletes them.
 */
#include "features/transfer/data/server/PinAttemptLimiter.h"

#include <QDeadlineTimer>
#include <algorithm>

namespace qf::http {

PinAttemptLimiter::PinAttemptLimiter(Clock clock) : clock_(std::move(clock)) {
    if (!clock_)
        clock_ = [] { return QDeadlineTimer::current().deadline(); };
}

qint64 PinAttemptLimiter::delayAfter(int attempts) {
    if (attempts < freeAttempts)
        return 0;
    // The fifth attempt brings a wait of 1000 ms, the sixth 2000, the ninth 16000; the tenth would
    // give 32000 and is cut to 30000. Capping the shift keeps a large count from overflowing.
    const int doublings = std::min(attempts - freeAttempts, 16);
    return std::min(firstDelayMs << doublings, maxDelayMs);
}

PinAttemptLimiter::Admission PinAttemptLimiter::tryAttempt(const QString &address) {
    const qint64 now = clock_();
    auto entry = entries_.find(address);
    if (entry == entries_.end()) {
        if (entries_.size() >= maxAddresses)
            makeRoom();
        entry = entries_.insert(address, Entry{});
    }
    // A refused attempt changes nothing, so asking too early does not lengthen the wait.
    if (now < entry->blockedUntil)
        return {false, entry->blockedUntil - now};
    ++entry->attempts;
    entry->blockedUntil = now + delayAfter(entry->attempts);
    return {true, 0};
}

void PinAttemptLimiter::succeeded(const QString &address) { entries_.remove(address); }

void PinAttemptLimiter::makeRoom() {
    // Entries whose delay has passed hold the smallest deadlines, oldest first.
    const auto oldest = std::min_element(entries_.begin(), entries_.end(), [](const Entry &a, const Entry &b) {
        return a.blockedUntil < b.blockedUntil;
    });
    if (oldest != entries_.end())
        entries_.erase(oldest);
}

} // namespace qf::http
