/*
 * Settles whether this process works on the state folder itself or talks to the one that already
 * does. The socket path and bus name both derive from the state folder, so processes sharing a
 * folder meet at the same place. claimState tries the lock and then the socket, and repeats the
 * pair on a timer until one succeeds or the event loop ends.
 */
#include "cli/Ownership.h"

#include "cli/OwnerAddress.h"
#include "cli/Terminal.h"
#include "main/Logger.h"
#include "platform/StandardDirectories.h"

#include <QCoreApplication>
#include <QTimer>

namespace qf::cli {

OwnerPlace OwnerPlace::of(const Platform &platform) {
    OwnerPlace place;
    place.stateFolder = platform.directories->documentsDirectory();
    place.socketPath = owner::socketPath(place.stateFolder);
    place.busName = owner::busName(place.stateFolder);
    return place;
}

void claimBusName(const std::shared_ptr<InstanceBusName> &busName, const OwnerPlace &place,
                  std::function<void()> activate) {
    if (!busName)
        return;
    // Copied because the callback may run after `place` is gone.
    const QString name = place.busName;
    busName->claim(name, std::move(activate), [name](std::optional<QString> refused) {
        if (refused)
            logger(lcApp()).warning(QStringLiteral("⚠️ No name on the session bus: ") + *refused);
        else
            logger(lcApp()).info(QStringLiteral("On the session bus as ") + name);
    });
}

namespace {

// The lock comes first: a connection is tried only when the lock could not be taken.
bool tryClaim(InstanceLock &lock, const OwnerPlace &place, Claim &claim) {
    if (lock.tryAcquire()) {
        claim.locked = true;
        return true;
    }
    claim.owner = OwnerClient::connect(place.socketPath);
    return bool(claim.owner);
}

} // namespace

Claim claimState(InstanceLock &lock, const OwnerPlace &place, const QString &waiting) {
    Claim claim;
    if (tryClaim(lock, place, claim))
        return claim;
    // A lock that reports an error is not merely held by someone else, so waiting is skipped and
    // the claim comes back empty.
    if (!lock.error().isEmpty()) {
        printError(lock.error());
        return claim;
    }
    printError(waiting);
    bool claimed = false;
    QTimer retry;
    retry.setInterval(200);
    QObject::connect(&retry, &QTimer::timeout, [&] {
        if (tryClaim(lock, place, claim)) {
            claimed = true;
            retry.stop();
            QCoreApplication::exit(0);
        }
    });
    retry.start();
    QCoreApplication::exec();
    // The loop was ended by something other than the timer, such as a termination signal.
    if (!claimed)
        return {};
    return claim;
}

} // namespace qf::cli
