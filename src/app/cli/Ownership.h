#pragma once

#include "cli/InstanceLock.h"
#include "cli/OwnerClient.h"
#include "platform/Platform.h"

#include <memory>

namespace qf::cli {

// The state folder of this user's QuillFerry and where its owner listens.
struct OwnerPlace {
    QString stateFolder;
    QString socketPath;
    QString busName;

    static OwnerPlace of(const Platform &platform);
};

// Either the lock (this process may work on the state folder) or a connection to the owner
// that holds it; neither after an interruption (Ctrl-C) while waiting.
struct Claim {
    bool locked = false;
    std::unique_ptr<OwnerClient> owner;
};

// Takes the lock, or reaches the owner, whichever comes first. While another process holds the
// lock without answering (a command running in process, an owner still starting) it prints
// `waiting` once and tries again on the event loop, which keeps answering termination signals.
Claim claimState(InstanceLock &lock, const OwnerPlace &place, const QString &waiting);

// The owner also takes its name on the session bus, where the desktop can bring it forward
// (`activate`); without a bus, or when the name is held, it logs why and goes on without.
void claimBusName(const std::shared_ptr<InstanceBusName> &busName, const OwnerPlace &place,
                  std::function<void()> activate);

} // namespace qf::cli
