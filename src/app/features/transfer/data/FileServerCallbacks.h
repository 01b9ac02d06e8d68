#pragma once

#include "features/transfer/data/FileServerSnapshot.h"
#include "features/transfer/domain/TransferJob.h"

#include <QString>
#include <functional>

namespace qf {

// The server's own calls out of its thread; what it reads comes from FileServerSnapshot.
struct FileServerCallbacks {
    // The acceptance rule for a push, asked on the server thread with the snapshot's inputs: it
    // may read nothing else. Sender id as the request names it, and the peer's IPv4 address in
    // dotted form.
    std::function<bool(const AutoAcceptInputs &inputs, const QString &senderId, const QString &remoteAddress)>
        shouldAutoAccept;
    // Called on the thread that started the server, after the file is stored.
    std::function<void(const TransferJob &)> onTransferReceived;
};

} // namespace qf
