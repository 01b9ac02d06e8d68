#pragma once

#include "features/transfer/domain/SharedFile.h"
#include "features/transfer/domain/TransferJob.h"

#include <QList>
#include <QString>
#include <functional>

namespace qf {

// Everything the file server learns about this device, asked afresh on every request.
struct FileServerCallbacks {
    std::function<QString()> getDownloadPath;
    std::function<QList<SharedFile>()> getSharedFiles;
    // Sender id as the request names it, and the peer's IPv4 address in dotted form.
    std::function<bool(const QString &senderId, const QString &remoteAddress)> shouldAutoAccept;
    std::function<qint64()> getBandwidthLimit; // bytes per second; 0 or less is unlimited
    std::function<void(const TransferJob &)> onTransferReceived;
};

} // namespace qf
