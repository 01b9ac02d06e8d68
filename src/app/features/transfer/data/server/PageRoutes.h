#pragma once

#include "features/transfer/data/FileServerSnapshot.h"
#include "features/transfer/data/server/PageLanguage.h"
#include "features/transfer/data/server/PageRenderer.h"
#include "features/transfer/data/server/RequestHandler.h"

namespace qf::http {

class SharedItemRoutes;
class UploadReceiver;

// The page any browser opens at "/": the page itself, its style sheet and script, the PIN form
// of a protected item and the sending of files and texts. Downloads stay on "/shared/<id>".
class PageRoutes {
public:
    // A PIN form body beyond this is refused.
    static constexpr qsizetype maxFormBytes = 1024;

    PageRoutes(const FileServerSnapshotSlot &snapshots, SharedItemRoutes &shared, const UploadReceiver &uploads);

    Response page(const Request &request) const;
    // "page.css" or "page.js"; nullopt for any other name.
    std::optional<Response> asset(const QString &name) const;
    // POST "/page/unlock/<id>": the PIN comes in the form's body, never in the address.
    Dispatch unlock(const Request &request, const QString &id);
    // POST "/page/upload": one file or text sent by the page's script.
    Dispatch upload(const Request &request) const;

private:
    Response noticePage(const Request &request, int status, const QString &title, const QString &message) const;
    // A refusal of the download route, as a page the browser shows.
    Response refusalPage(const Request &request, Response refusal) const;

    const FileServerSnapshotSlot &snapshots_;
    SharedItemRoutes &shared_;
    const UploadReceiver &uploads_;
    PageCatalogues catalogues_;
    PageRenderer renderer_;
    QByteArray css_;
    QByteArray script_;
};

// The browser's name as people know it, from its "User-Agent": "Edge", "Firefox", "Chrome",
// "Safari", else "Browser".
QString browserName(const QByteArray &userAgent);

} // namespace qf::http
