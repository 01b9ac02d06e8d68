#pragma once

#include "features/transfer/data/FileServerCallbacks.h"
#include "features/transfer/data/server/HttpMessage.h"

namespace qf::http {

// The read-only routes: health check, listing, download of a shared item, legacy path.
class SharedItemRoutes {
public:
    explicit SharedItemRoutes(const FileServerCallbacks &callbacks) : callbacks_(callbacks) {}

    Response health() const;
    Response listing() const;
    Response download(const Request &request, const QString &id) const;
    Response legacyDownload(const QString &id, const QString &name) const;

private:
    Response serveItem(const Request &request, const SharedFile &item) const;

    const FileServerCallbacks &callbacks_;
};

} // namespace qf::http
