/*
 * Serves the browser page and turns the answers of the download route into HTML pages. Pages are
 * rendered from the snapshot current at the request, in a language picked from Accept-Language. An
 * unlock reads the small form first, then hands the PIN to shared_, and whatever comes back, at
 * once or later, passes through refusalPage(). An upload is judged by its head alone: the page's
 * own headers become UploadHeaders and uploads_ takes over. The style sheet and script are loaded
 * once, at construction, and stay unchanged afterwards.
 */
#include "features/transfer/data/server/PageRoutes.h"

#include "features/transfer/data/server/SharedItemRoutes.h"
#include "features/transfer/data/server/UploadReceiver.h"
#include "main/Logger.h"

#include <QFile>
#include <algorithm>

namespace qf::http {

namespace {

// In bytes. A longer transfer id is ignored, and the upload goes on without one.
constexpr qsizetype maxTransferId = 64;

// The page runs no inline script and sends and loads nothing from elsewhere.
constexpr const char *pagePolicy = "default-src 'none'; style-src 'self'; script-src 'self'; img-src 'self' data:; "
                                   "connect-src 'self'; form-action 'self'; base-uri 'none'; frame-ancestors 'none'";

void setPageHeaders(Response &response) {
    response.setHeader("Content-Security-Policy", pagePolicy);
    response.setHeader("X-Content-Type-Options", "nosniff");
    response.setHeader("Referrer-Policy", "no-referrer");
    response.setHeader("Cache-Control", "no-store");
    response.setHeader("X-Frame-Options", "DENY");
}

Response htmlResponse(int status, QByteArray html) {
    Response response;
    response.status = status;
    response.setHeader("Content-Type", "text/html; charset=utf-8");
    setPageHeaders(response);
    response.body = std::move(html);
    return response;
}

// Throws when the resource cannot be opened. The constructor calls this, so a build without its
// style sheet or script fails there and not at the first request.
QByteArray resource(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("missing page resource " + path.toStdString());
    return file.readAll();
}

LocaleId localeOf(const Request &request) {
    return pageLocaleFor(request.header("Accept-Language").value_or(QByteArray()));
}

// An absent, non-numeric or overflowing "page" gives 1. Other integers pass through unchecked, so
// "page=-3" reaches the renderer as -3.
int pageNumber(const Request &request) {
    bool ok = false;
    const int number = request.queryParameter(QStringLiteral("page")).value_or(QString()).toInt(&ok);
    return ok ? number : 1;
}

// Percent-encoding carries UTF-8 through a header: "caf%C3%A9.txt" becomes "café.txt". An absent
// header gives nullopt, an empty one an empty string.
std::optional<QString> percentDecodedHeader(const Request &request, const QByteArray &name) {
    const auto value = request.header(name);
    if (!value)
        return std::nullopt;
    return QString::fromUtf8(QByteArray::fromPercentEncoding(*value));
}

// The PIN of an x-www-form-urlencoded body; nullopt when there is none.
std::optional<QString> pinOfForm(const QByteArray &body) {
    // The first "pin" wins: "pin=12&pin=34" gives "12". Trimming first keeps a trailing line break
    // out of the last value.
    for (const QueryPair &pair : splitQuery(body.trimmed())) {
        if (pair.decodedName() == QLatin1String("pin"))
            return pair.decodedValue();
    }
    return std::nullopt;
}

// The form of a protected item, read whole (it is small) before the PIN is checked.
class PinForm : public BodyReceiver {
public:
    using Unlock = std::function<DeferredWork(std::optional<QString> pin, bool tooLarge)>;
    explicit PinForm(Unlock unlock) : unlock_(std::move(unlock)) {}

    void append(QByteArrayView data) override {
        // Checked before appending, so body_ never outgrows the limit: 1000 bytes held plus 30
        // more is refused, while exactly 1024 in all still fits. Once set, tooLarge_ stays set.
        if (body_.size() + data.size() > PageRoutes::maxFormBytes)
            tooLarge_ = true;
        else
            body_.append(data);
    }
    // The connection asks this before finish(), and the work returned is what answers the request.
    // An oversized form passes no PIN, since body_ may lack a part of it.
    DeferredWork finishLater() override { return unlock_(tooLarge_ ? std::nullopt : pinOfForm(body_), tooLarge_); }
    Response finish() override { return Response::error(500, QStringLiteral("Not reached")); }

private:
    Unlock unlock_;
    QByteArray body_;
    bool tooLarge_ = false;
};

} // namespace

QString browserName(const QByteArray &userAgent) {
    // Most browsers name others for compatibility: the most specific marks come first.
    const QList<QPair<QByteArray, QString>> marks{
        {"Edg/", QStringLiteral("Edge")},        {"EdgA/", QStringLiteral("Edge")},
        {"EdgiOS/", QStringLiteral("Edge")},     {"Edge/", QStringLiteral("Edge")},
        {"Firefox/", QStringLiteral("Firefox")}, {"FxiOS/", QStringLiteral("Firefox")},
        {"Chrome/", QStringLiteral("Chrome")},   {"CriOS/", QStringLiteral("Chrome")},
        {"Chromium/", QStringLiteral("Chrome")}, {"Safari/", QStringLiteral("Safari")},
    };
    // The first mark found decides, so the order of the list matters. Chrome's header also holds
    // "Safari/", and Edge's holds "Chrome/" and "Safari/" besides "Edg/"; with Safari first, all
    // three would be called Safari.
    for (const auto &[mark, name] : marks) {
        if (userAgent.contains(mark))
            return name;
    }
    return QStringLiteral("Browser");
}

// The three arguments are kept as references and must outlive this object. catalogues_ has to stay
// declared before renderer_ in the class, because members are built in that order and the renderer
// is given the catalogues.
PageRoutes::PageRoutes(const FileServerSnapshotSlot &snapshots, SharedItemRoutes &shared, const UploadReceiver &uploads)
    : snapshots_(snapshots), shared_(shared), uploads_(uploads), renderer_(catalogues_),
      css_(resource(QStringLiteral(":/page/page.css"))), script_(resource(QStringLiteral(":/page/page.js"))) {}

Response PageRoutes::page(const Request &request) const {
    try {
        // Fetched once and held, so the failure check and the rendering see the same state even if
        // a newer snapshot is published meanwhile.
        const FileServerSnapshotPtr snapshot = snapshots_.current();
        if (snapshot->sharedFilesFailure)
            return htmlResponse(500, renderer_.notice(*snapshot, localeOf(request),
                                                      catalogues_.texts(localeOf(request)).error(),
                                                      *snapshot->sharedFilesFailure));
        return htmlResponse(200, renderer_.render(snapshot, localeOf(request), pageNumber(request)).html);
    } catch (...) {
        return Response::error(500, Logger::describe(std::current_exception()));
    }
}

std::optional<Response> PageRoutes::asset(const QString &name) const {
    Response response;
    if (name == QLatin1String("page.css")) {
        response.setHeader("Content-Type", "text/css; charset=utf-8");
        response.body = css_;
    } else if (name == QLatin1String("page.js")) {
        response.setHeader("Content-Type", "text/javascript; charset=utf-8");
        response.body = script_;
    } else {
        return std::nullopt;
    }
    response.setHeader("X-Content-Type-Options", "nosniff");
    // Unlike the pages, these may be stored by the browser, but it must ask again before using its
    // copy.
    response.setHeader("Cache-Control", "no-cache");
    return response;
}

Response PageRoutes::noticePage(const Request &request, int status, const QString &title,
                                const QString &message) const {
    return htmlResponse(status, renderer_.notice(*snapshots_.current(), localeOf(request), title, message));
}

Response PageRoutes::refusalPage(const Request &request, Response refusal) const {
    // The unlock succeeded: whole or partial content goes to the browser as it is, without being
    // wrapped in a page.
    if (refusal.status == 200 || refusal.status == 206) {
        // The answer of a POST is never kept.
        refusal.setHeader("Cache-Control", "no-store");
        return refusal;
    }
    const AppLocalizations &texts = catalogues_.texts(localeOf(request));
    Response page;
    switch (refusal.status) {
    case 401: page = noticePage(request, 401, texts.pinRequired(), texts.enterPinToAccess()); break;
    case 403: page = noticePage(request, 403, texts.incorrectPin(), texts.incorrectPin()); break;
    case 404: page = noticePage(request, 404, texts.error(), texts.pageItemGone()); break;
    case 413: page = noticePage(request, 413, texts.error(), texts.pinRequired()); break;
    case 429: page = noticePage(request, 429, texts.error(), texts.pageTooManyAttempts()); break;
    // Other statuses keep their number and show the refusal's own text as the message.
    default: page = noticePage(request, refusal.status, texts.error(), QString::fromUtf8(refusal.body)); break;
    }
    // The page is a new response, so headers of the refusal are lost unless copied. This one tells
    // the client how long to wait.
    if (const auto retry = std::find_if(refusal.headers.cbegin(), refusal.headers.cend(),
                                        [](const auto &h) { return h.first == "Retry-After"; });
        retry != refusal.headers.cend())
        page.setHeader("Retry-After", retry->second);
    return page;
}

// Works in three stages: the form is received, the deferred work starts the PIN check, and asPage
// turns its answer into a page. The lambdas copy the request and id because they run after this
// call has returned; `this` is captured bare and must still exist then. A form without a PIN is
// checked as an empty one.
Dispatch PageRoutes::unlock(const Request &request, const QString &id) {
    return Dispatch::receive(std::make_unique<PinForm>([this, request, id](std::optional<QString> pin, bool tooLarge) {
        return DeferredWork([this, request, id, pin, tooLarge](const Completion &complete) {
            // Answered before shared_ is asked, so an oversized form starts no PIN check.
            if (tooLarge) {
                complete(refusalPage(request, Response::text(413, QStringLiteral("Form too large"))));
                return;
            }
            // The PIN goes the way of a peer's: same limiter, same checks, same file answer.
            Dispatch dispatch = shared_.unlock(request, id, pin.value_or(QString()));
            const Completion asPage = [this, request, complete](Response response) {
                complete(refusalPage(request, std::move(response)));
            };
            // The shared route may answer at once or later. Both ways end in asPage, so `complete`
            // is reached through the same conversion.
            if (dispatch.kind == Dispatch::Kind::deferred)
                dispatch.work(asPage);
            else
                asPage(std::move(dispatch.response));
        });
    }));
}

Dispatch PageRoutes::upload(const Request &request) const {
    // A header no plain form of another site can send: only this page's script sends here.
    const std::optional<QString> name = percentDecodedHeader(request, "x-page-name");
    if (!name || name->isEmpty()) {
        Response refused = Response::text(400, QStringLiteral("Missing file name"));
        // The refusal comes before the body is read. On a connection kept open, those unread bytes
        // would be taken for the next request.
        refused.closeAfter = true;
        return Dispatch::reply(std::move(refused));
    }
    UploadHeaders headers;
    headers.fileName = *name;
    // Who sends is the server's to say: a browser cannot name itself a trusted device.
    const QString browser = browserName(request.header("User-Agent").value_or(QByteArray()));
    headers.senderName = QStringLiteral("Browser on ") + request.remoteAddress;
    if (browser != QLatin1String("Browser"))
        headers.senderName += QStringLiteral(" (") + browser + QLatin1Char(')');
    // Built from the address alone, so all browsers at one address share a sender id.
    headers.senderId = QStringLiteral("browser@") + request.remoteAddress;
    if (const auto transfer = request.header("x-page-transfer");
        transfer && !transfer->isEmpty() && transfer->size() <= maxTransferId) {
        // Only ASCII letters, digits and hyphens are accepted. An id with any other character is
        // dropped, not refused. The emptiness test above is needed because all_of is true for an
        // empty range.
        const bool plain = std::all_of(transfer->begin(), transfer->end(), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
        });
        if (plain)
            headers.transferId = QString::fromLatin1(*transfer);
    }
    headers.textPreview = percentDecodedHeader(request, "x-page-preview");
    return uploads_.dispatchAsked(request, std::move(headers));
}

} // namespace qf::http
