#pragma once

#include "features/transfer/data/FileServerSnapshot.h"
#include "features/transfer/data/server/HttpMessage.h"
#include "features/transfer/data/server/OpenFileCache.h"
#include "features/transfer/data/server/PinAttemptLimiter.h"
#include "features/transfer/data/server/PinVerifier.h"
#include "features/transfer/data/server/RequestHandler.h"
#include "features/transfer/data/server/SharedListing.h"

#include <QHash>

namespace qf::http {

// The read-only routes: health check, listing, download of a shared item, legacy path.
// PIN checks run on a worker pool and are slowed per client address.
class SharedItemRoutes {
public:
    explicit SharedItemRoutes(const FileServerSnapshotSlot &snapshots) : snapshots_(snapshots) {}

    Response health() const;
    Response listing();
    Dispatch download(const Request &request, const QString &id);
    // The item with `pin` given by a browser's form: the same limiter and checks as a peer's
    // download, answered with the file as an attachment or with the same refusals.
    Dispatch unlock(const Request &request, const QString &id, const QString &pin);
    Response legacyDownload(const QString &id, const QString &name) const;

private:
    Dispatch downloadWithPin(const Request &request, const QString &id, const std::optional<QString> &pin);
    Dispatch checkPinThenServe(const Request &request, const SharedFile &item, const QString &pin);
    Response serveItem(const Request &request, const SharedFile &item, qint64 bandwidthLimit);
    struct ItemHeaders {
        QByteArray contentType;
        QByteArray contentDisposition;
    };
    const ItemHeaders &headersOf(const SharedFile &item);
    static constexpr qsizetype maxCachedHeaders = 1024;

    const FileServerSnapshotSlot &snapshots_;
    SharedListing listing_;
    OpenFileCache files_;
    QHash<QString, ItemHeaders> headers_; // by name and stated type
    PinAttemptLimiter limiter_;
    PinVerifier verifier_;
};

} // namespace qf::http
