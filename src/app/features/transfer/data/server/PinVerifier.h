#pragma once

#include <QHash>
#include <QObject>
#include <QThreadPool>
#include <functional>

namespace qf::http {

// Checks presented PINs against stored Argon2id hashes on a small pool of its own, so that a
// check never holds up the thread that serves connections. Answers come back on the thread that
// owns the verifier. The work queued per client address is capped.
class PinVerifier : public QObject {
    Q_OBJECT
public:
    static constexpr int maxPendingPerAddress = 4;

    explicit PinVerifier(int threads = 2, QObject *parent = nullptr);
    ~PinVerifier() override;

    // Whether `address` already has as many checks pending as it may.
    bool isBusy(const QString &address) const { return pending_.value(address) >= maxPendingPerAddress; }
    // Calls `done` later, on this object's thread, with whether the PIN matches the hash.
    void verify(const QString &address, const QString &storedHash, const QString &presentedPin,
                std::function<void(bool matches)> done);

private:
    void onChecked(const QString &address);

    QThreadPool pool_;
    QHash<QString, int> pending_;
};

} // namespace qf::http
