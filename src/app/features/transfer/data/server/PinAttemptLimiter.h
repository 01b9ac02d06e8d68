#pragma once

#include <QHash>
#include <QString>
#include <functional>

namespace qf::http {

// Slows PIN guessing per client address: after a few free attempts, every further attempt from
// the address must wait an exponentially growing delay. An attempt counts as wrong from the
// moment it is admitted until succeeded() clears the address, so guesses sent in parallel gain
// nothing. Memory stays bounded: beyond maxAddresses, the entry whose delay ended longest ago
// (or, failing that, ends first) makes room.
class PinAttemptLimiter {
public:
    using Clock = std::function<qint64()>; // monotonic milliseconds

    static constexpr int freeAttempts = 5;
    static constexpr qint64 firstDelayMs = 1000;
    static constexpr qint64 maxDelayMs = 30 * 1000;
    static constexpr int maxAddresses = 4096;

    struct Admission {
        bool admitted = false;
        qint64 retryAfterMs = 0; // how long a refused address must still wait
    };

    explicit PinAttemptLimiter(Clock clock = {});

    Admission tryAttempt(const QString &address);
    void succeeded(const QString &address);
    qsizetype trackedAddresses() const { return entries_.size(); }

    // The wait after the given number of unsuccessful attempts.
    static qint64 delayAfter(int attempts);

private:
    struct Entry {
        int attempts = 0;
        qint64 blockedUntil = 0;
    };

    void makeRoom();

    Clock clock_;
    QHash<QString, Entry> entries_;
};

} // namespace qf::http
