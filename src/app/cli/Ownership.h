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

} // namespace qf::cli
