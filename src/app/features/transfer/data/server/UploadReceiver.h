#pragma once

#include "features/transfer/data/FileServerCallbacks.h"
#include "features/transfer/data/server/ConnectionLimits.h"
#include "features/transfer/data/server/RequestHandler.h"
#include "platform/ServerSystemCalls.h"

#include <memory>

namespace qf::http {

class PushQuestions;
class UploadReservations;

// What a push says about itself.
struct UploadHeaders {
    std::optional<QString> fileName;
    QString senderName;
    std::optional<QString> senderId;
    std::optional<QString> transferId;
    std::optional<QString> textPreview; // set: used instead of the "x-text-preview" header
};

// POST "/upload": takes a pushed file or text into the download folder when the acceptance
// rule allows it, or when the person asked accepts it, and reports it as a received transfer.
// Both are decided on the request head, so a refused body never reaches the disk; so is the
// room for it, counting what the uploads under way still bring.
class UploadReceiver {
public:
    // Clears what uploads cut off by an earlier run left in the current download folder. The
    // limits bound the questions: how long and how many.
    UploadReceiver(const FileServerSnapshotSlot &snapshots, const FileServerCallbacks &callbacks,
                   ServerSystemCalls &system, const ConnectionLimits &limits = {});
    ~UploadReceiver();

    Dispatch dispatch(const Request &request) const;
    // A push from a browser, described by `headers` the server made: never auto-accepted, always
    // asked about (declined at once when nobody can be asked), with the same bounds as a peer's.
    Dispatch dispatchAsked(const Request &request, UploadHeaders headers) const;
    // The answer to an upload whose Content-Length cannot be used.
    static Response invalidLength();

    // The last path component of the name a sender asked for, or the default name when that
    // is empty, "." or "..".
    static QString savedName(const std::optional<QString> &requested, const QString &defaultName);

    // The 403 answer to a push that is not taken.
    static Response rejection();
    // The 507 answer to a push that would leave too little free space.
    static Response insufficientStorage();

private:
    Dispatch decide(const Request &request) const;
    Dispatch askFirst(const Request &request, const UploadHeaders &headers, qint64 length) const;

    const FileServerSnapshotSlot &snapshots_;
    const FileServerCallbacks &callbacks_;
    ServerSystemCalls &system_;
    ConnectionLimits limits_;
    std::shared_ptr<PushQuestions> questions_;
    std::shared_ptr<UploadReservations> reservations_;
};

} // namespace qf::http
