#pragma once

#include "features/transfer/data/FileServerCallbacks.h"
#include "features/transfer/data/server/ControlChannel.h"
#include "features/transfer/data/server/PageRoutes.h"
#include "features/transfer/data/server/RequestHandler.h"
#include "features/transfer/data/server/SharedItemRoutes.h"
#include "features/transfer/data/server/UploadReceiver.h"

namespace qf::http {

// The route table of the file server, matched in order; every GET route answers HEAD.
class FileServerRouter : public RequestHandler {
public:
    // Every request reads the latest snapshot in `snapshots`.
    FileServerRouter(std::shared_ptr<const FileServerSnapshotSlot> snapshots, FileServerCallbacks callbacks,
                     ServerSystemCalls &system, ControlChannel &controlChannel, const ConnectionLimits &limits = {});

    Dispatch dispatch(const Request &request) override;
    Response refuseMalformed(const Request &request, int status) override;
    void upgrade(QTcpSocket *socket) override;

private:
    std::shared_ptr<const FileServerSnapshotSlot> snapshots_;
    FileServerCallbacks callbacks_;
    ControlChannel &controlChannel_;
    SharedItemRoutes shared_;
    UploadReceiver upload_;
    PageRoutes page_;
};

} // namespace qf::http
