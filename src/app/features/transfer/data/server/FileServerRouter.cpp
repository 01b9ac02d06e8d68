/*
 * Maps each parsed request head to a Dispatch that tells HttpConnection how to go on: answer,
 * receive a body, wait or hand over the socket. The path is cut into decoded segments and compared
 * with the patterns from top to bottom, and the first match wins. The work itself lies with the
 * route objects, which are built on one shared snapshot slot.
 */
#include "features/transfer/data/server/FileServerRouter.h"

#include "features/transfer/data/server/DeviceDescription.h"

#include <QStringList>

namespace qf::http {

namespace {

// Path segments, percent-decoded one by one, so that an encoded "/" stays inside its segment.
QStringList segmentsOf(const QByteArray &path) {
    QStringList segments;
    const QList<QByteArray> raw = path.split('/');
    // Starts at 1 to drop the piece before the leading slash: "/" gives one empty segment,
    // "/shared/a%2Fb" gives "shared" and "a/b".
    for (qsizetype i = 1; i < raw.size(); ++i)
        segments.append(QString::fromUtf8(QByteArray::fromPercentEncoding(raw[i])));
    return segments;
}

// A part starting with '<' takes any non-empty segment, so "/shared/" does not match {"shared",
// "<id>"}.
bool matches(const QStringList &segments, std::initializer_list<const char *> pattern) {
    if (segments.size() != qsizetype(pattern.size()))
        return false;
    qsizetype i = 0;
    for (const char *part : pattern) {
        const QString &segment = segments[i++];
        if (part[0] == '<' ? segment.isEmpty() : segment != QLatin1String(part))
            return false;
    }
    return true;
}

} // namespace

// Members initialize in declaration order, so the later ones use snapshots_ and callbacks_, not
// the moved-from parameters. The slot must not be null.
FileServerRouter::FileServerRouter(std::shared_ptr<const FileServerSnapshotSlot> snapshots,
                                   FileServerCallbacks callbacks, ServerSystemCalls &system,
                                   ControlChannel &controlChannel, const ConnectionLimits &limits)
    : snapshots_(std::move(snapshots)), callbacks_(std::move(callbacks)), controlChannel_(controlChannel),
      shared_(*snapshots_), upload_(*snapshots_, callbacks_, system, limits), page_(*snapshots_, shared_, upload_) {}

Dispatch FileServerRouter::dispatch(const Request &request) {
    const bool get = request.method == "GET" || request.method == "HEAD";
    const QStringList segments = segmentsOf(request.path);
    // segmentsOf drops the first piece unseen; without this check "x/healthz" would pass as
    // "/healthz".
    if (request.path.startsWith('/')) {
        if (get && matches(segments, {"healthz"}))
            return Dispatch::reply(shared_.health());
        if (get && matches(segments, {"ws"})) {
            // A refusal must be settled here, while the connection can still answer over HTTP; an
            // upgrade gives the socket away.
            if (auto refused = ControlChannel::refusal(request))
                return Dispatch::reply(std::move(*refused));
            return Dispatch::upgradeConnection();
        }
        if (request.method == "POST" && matches(segments, {"upload"}))
            return upload_.dispatch(request);
        if (get && matches(segments, {"shared"}))
            return Dispatch::reply(shared_.listing());
        if (get && matches(segments, {"shared", "<id>"}))
            return shared_.download(request, segments[1]);
        if (get && matches(segments, {"download", "<id>", "<name>"}))
            return Dispatch::reply(shared_.legacyDownload(segments[1], segments[2]));
        // The page for browsers.
        if (get && matches(segments, {""}))
            return Dispatch::reply(page_.page(request));
        // Without an asset of that name the search goes on, which is how "/device" is reached
        // below.
        if (get && segments.size() == 1) {
            if (auto asset = page_.asset(segments[0]))
                return Dispatch::reply(std::move(*asset));
        }
        if (request.method == "POST" && matches(segments, {"page", "unlock", "<id>"}))
            return page_.unlock(request, segments[2]);
        if (request.method == "POST" && matches(segments, {"page", "upload"}))
            return page_.upload(request);
        if (get && matches(segments, {"device"}))
            return Dispatch::reply(deviceDescription(snapshots_->current()->device));
    }
    return Dispatch::reply(Response::text(404, QStringLiteral("Route not found")));
}

// The request may be partial: only method, target and path are filled in, as far as they were
// parsed.
Response FileServerRouter::refuseMalformed(const Request &request, int status) {
    if (status == 411 && request.method == "POST" && matches(segmentsOf(request.path), {"upload"}))
        return UploadReceiver::invalidLength();
    return RequestHandler::refuseMalformed(request, status);
}

// The request head is still unread in the socket, which has no parent by now.
void FileServerRouter::upgrade(QTcpSocket *socket) { controlChannel_.accept(socket); }

} // namespace qf::http
