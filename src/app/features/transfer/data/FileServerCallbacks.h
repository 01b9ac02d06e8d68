#pragma once

#include "features/transfer/data/FileServerSnapshot.h"
#include "features/transfer/domain/IncomingRequest.h"
#include "features/transfer/domain/TransferJob.h"

#include <QString>
#include <functional>

namespace qf {

// The answer to a question about a push: true stores it, false declines it. Callable from any
// thread; only the first call counts, and none after the question closed.
using PushAnswer = std::function<void(bool accepted)>;

// A push waiting for an answer, as the server hands it out.
struct PushQuestion {
    IncomingRequest request;
    PushAnswer answer;
};

// The server's own calls out of its thread; what it reads comes from FileServerSnapshot.
struct FileServerCallbacks {
    // The acceptance rule for a push, asked on the server thread with the snapshot's inputs: it
    // may read nothing else. Sender id as the request names it, and the peer's IPv4 address in
    // dotted form.
    std::function<bool(const AutoAcceptInputs &inputs, const QString &senderId, const QString &remoteAddress)>
        shouldAutoAccept;
    // Called on the thread that started the server, after the file is stored.
    std::function<void(const TransferJob &)> onTransferReceived;
    // Asked about a push that is not auto-accepted; without it such a push is declined at once.
    // Called on the thread that started the server, like the next one.
    std::function<void(const PushQuestion &)> askToAccept;
    // A question is closed on the server's side: answered, timed out, the sender left, or the
    // server stopped. Comes after its askToAccept.
    std::function<void(const QString &requestId)> onQuestionClosed;
};

} // namespace qf
