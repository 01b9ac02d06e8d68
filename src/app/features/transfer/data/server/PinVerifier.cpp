/*
 * Runs each PIN check on the pool and brings the result back to the owner's thread, where alone
 * pending_ is read and changed, so it needs no lock. verify() counts but does not enforce the cap:
 * callers ask isBusy() first.
 */
#include "features/transfer/data/server/PinVerifier.h"

#include "common/crypto/PinHash.h"
#include "features/transfer/data/server/QueuedCallback.h"

namespace qf::http {

PinVerifier::PinVerifier(int threads, QObject *parent) : QObject(parent) {
    pool_.setMaxThreadCount(threads);
    pool_.setObjectName(QStringLiteral("PinVerifier"));
}

PinVerifier::~PinVerifier() {
    // Checks not yet started are dropped; the pool's own destructor lets running ones end.
    pool_.clear();
}

void PinVerifier::verify(const QString &address, const QString &storedHash, const QString &presentedPin,
                         std::function<void(bool)> done) {
    ++pending_[address];
    auto answer = queuedCallback<bool>(this, [this, address, done = std::move(done)](bool matches) {
        // The slot is freed before `done` runs, so a new check started from inside it sees the
        // lowered count.
        onChecked(address);
        done(matches);
    });
    pool_.start([storedHash, presentedPin, answer = std::move(answer)] {
        bool matches = false;
        try {
            matches = pinhash::verify(storedHash, presentedPin);
        } catch (...) {
            matches = false; // a check that cannot run opens nothing
        }
        answer(matches);
    });
}

void PinVerifier::onChecked(const QString &address) {
    auto entry = pending_.find(address);
    if (entry != pending_.end() && --entry.value() <= 0)
        pending_.erase(entry);
}

} // namespace qf::http
