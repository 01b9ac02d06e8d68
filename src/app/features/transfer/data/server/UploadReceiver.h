#pragma once

#include "features/transfer/data/FileServerCallbacks.h"
#include "features/transfer/data/server/RequestHandler.h"
#include "platform/ServerSystemCalls.h"

namespace qf::http {

// POST "/upload": takes a pushed file or text into the download folder when the acceptance
// rule allows it, and reports it as a received transfer. The rule is asked on the request
// head, so a refused body never reaches the disk.
class UploadReceiver {
public:
    // Clears what uploads cut off by an earlier run left in the current download folder.
    UploadReceiver(const FileServerSnapshotSlot &snapshots, const FileServerCallbacks &callbacks,
                   ServerSystemCalls &system);

    Dispatch dispatch(const Request &request) const;
    // The answer to an upload whose Content-Length cannot be used.
    static Response invalidLength();

    // The last path component of the name a sender asked for, or the default name when that
    // is empty, "." or "..".
    static QString savedName(const std::optional<QString> &requested, const QString &defaultName);

private:
    Dispatch decide(const Request &request) const;

    const FileServerSnapshotSlot &snapshots_;
    const FileServerCallbacks &callbacks_;
    ServerSystemCalls &system_;
};

} // namespace qf::http
