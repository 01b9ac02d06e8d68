/*
 * Answers health checks, listings and downloads from whichever snapshot is current when each
 * request arrives. Both download entry points meet in one lookup by id, which serves an open item
 * at once and sends a protected one through the limiter and then the verifier before its file is
 * opened. The answer carries an open file with an offset and a length, not the bytes themselves.
 * Pending PIN checks hold a pointer to this object, so it must outlive them.
 */
#include "features/transfer/data/server/SharedItemRoutes.h"

#include "features/transfer/data/server/ByteRange.h"
#include "features/transfer/data/server/ContentDisposition.h"
#include "main/Logger.h"

#include <QDateTime>
#include <QLocale>

namespace qf::http {

namespace {

// The wait is rounded up to whole seconds, since Retry-After has no fractions, and is at least 1:
// 1500 ms gives 2499 / 1000 = 2, and 0 ms still gives 1.
Dispatch tooManyAttempts(qint64 waitMs) {
    Response refused = Response::error(429, QStringLiteral("Too many attempts"), QStringLiteral("TOO_MANY_ATTEMPTS"));
    refused.setHeader("Retry-After", QByteArray::number(std::max<qint64>(1, (waitMs + 999) / 1000)));
    return Dispatch::reply(std::move(refused));
}

// The C locale keeps the day and month names English whatever the system's language, as HTTP dates
// require.
QByteArray httpDate(qint64 secondsSinceEpoch) {
    return QLocale::c()
        .toString(QDateTime::fromSecsSinceEpoch(secondsSinceEpoch, Qt::UTC),
                  QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"))
        .toLatin1();
}

// "If-None-Match": "*" or a list of tags, compared weakly (a "W/" prefix does not matter).
bool anyTagMatches(const QByteArray &list, const QByteArray &etag) {
    for (QByteArray tag : list.split(',')) {
        tag = tag.trimmed();
        if (tag == "*")
            return true;
        // Only the client's tag loses its prefix, so `etag` itself must be passed in its strong
        // form.
        if (tag.startsWith("W/"))
            tag = tag.mid(2);
        if (tag == etag)
            return true;
    }
    return false;
}

} // namespace

Response SharedItemRoutes::health() const { return Response::text(200, QStringLiteral("OK")); }

Response SharedItemRoutes::listing() {
    try {
        const FileServerSnapshotPtr snapshot = snapshots_.current();
        // A failure to load the shared files is answered as an error, so that a client does not
        // take it for an empty list.
        if (snapshot->sharedFilesFailure)
            return Response::error(500, *snapshot->sharedFilesFailure);
        return Response::json(200, listing_.body(snapshot->sharedFiles));
    } catch (...) {
        return Response::error(500, Logger::describe(std::current_exception()));
    }
}

Dispatch SharedItemRoutes::download(const Request &request, const QString &id) {
    // The query parameter wins whenever it is present, even empty.
    std::optional<QString> pin = request.queryParameter(QStringLiteral("pin"));
    // With `?pin=` in the address the header is not consulted, and the empty value is later
    // refused as a missing PIN.
    if (!pin) {
        if (const auto header = request.header("x-pin"))
            pin = QString::fromUtf8(*header);
    }
    return downloadWithPin(request, id, pin);
}

Dispatch SharedItemRoutes::unlock(const Request &request, const QString &id, const QString &pin) {
    return downloadWithPin(request, id, pin);
}

Dispatch SharedItemRoutes::downloadWithPin(const Request &request, const QString &id,
                                           const std::optional<QString> &pin) {
    try {
        const FileServerSnapshotPtr snapshot = snapshots_.current();
        if (snapshot->sharedFilesFailure)
            return Dispatch::reply(Response::error(500, *snapshot->sharedFilesFailure));
        const QList<SharedFile> &items = snapshot->sharedFiles;
        // The iterator points into the snapshot's list, which stays alive through the local
        // `snapshot`. Should two items have the same id, the first one is served.
        const auto item = std::find_if(items.begin(), items.end(), [&](const SharedFile &f) { return f.id == id; });
        if (item == items.end())
            return Dispatch::reply(Response::error(404, QStringLiteral("File not found")));
        if (item->isProtected()) {
            // A missing or empty PIN is turned away before the limiter is reached, so opening a
            // protected link without one costs no attempt.
            if (!pin || pin->isEmpty())
                return Dispatch::reply(
                    Response::error(401, QStringLiteral("PIN required"), QStringLiteral("PIN_REQUIRED")));
            return checkPinThenServe(request, *item, *pin);
        }
        return Dispatch::reply(serveItem(request, *item, snapshot->bandwidthLimit));
    } catch (...) {
        return Dispatch::reply(Response::error(500, Logger::describe(std::current_exception())));
    }
}

// Expects an item that has a PIN hash, because the hash is dereferenced without a check. The order
// matters: asking the limiter first would count an attempt that the full queue then refuses.
Dispatch SharedItemRoutes::checkPinThenServe(const Request &request, const SharedFile &item, const QString &pin) {
    // A refusal for a full queue is not counted as an attempt; an admitted one is.
    if (verifier_.isBusy(request.remoteAddress))
        return tooManyAttempts(1000);
    const PinAttemptLimiter::Admission admission = limiter_.tryAttempt(request.remoteAddress);
    if (!admission.admitted)
        return tooManyAttempts(admission.retryAfterMs);
    // Request, item and PIN are captured by value because the check runs after this method has
    // returned and the snapshot holding the item may be gone.
    return Dispatch::defer([this, request, item, pin](const Completion &complete) {
        verifier_.verify(request.remoteAddress, *item.pinHash, pin, [this, request, item, complete](bool matches) {
            // The limiter is not told about a wrong PIN here: the attempt was counted on admission
            // and simply stays counted.
            if (!matches) {
                complete(Response::error(403, QStringLiteral("Incorrect PIN"), QStringLiteral("INVALID_PIN")));
                return;
            }
            limiter_.succeeded(request.remoteAddress);
            Response response;
            // The try block in downloadWithPin has been left by the time this runs, so errors are
            // turned into an answer here and `complete` is still called.
            try {
                // The bandwidth limit is read afresh and may have changed during the check, while
                // the item is the one found before it.
                response = serveItem(request, item, snapshots_.current()->bandwidthLimit);
            } catch (...) {
                response = Response::error(500, Logger::describe(std::current_exception()));
            }
            complete(std::move(response));
        });
    });
}

// Builds the answer in a fixed order: open the file, set the validators, settle a 304, then choose
// between a part and the whole. Size, tag and date come from the same open result, so they
// describe the same file.
Response SharedItemRoutes::serveItem(const Request &request, const SharedFile &item, qint64 bandwidthLimit) {
    const OpenFileCache::OpenFile opened = files_.open(item.path);
    if (!opened.file)
        return Response::error(404, QStringLiteral("File no longer exists"));
    const qint64 size = opened.size;

    Response response;
    // The reference points into the cache and may dangle after another headersOf call, so it is
    // used up within this method.
    const ItemHeaders &headers = headersOf(item);
    // The validator lets a client continue a download only while the file is unchanged.
    response.setHeader("ETag", opened.etag);
    response.setHeader("Last-Modified", httpDate(opened.modifiedAt));
    // The client's copy is still good: the answer keeps the two validators but has no file
    // attached.
    if (const auto noneMatch = request.header("If-None-Match"); noneMatch && anyTagMatches(*noneMatch, opened.etag)) {
        response.status = 304;
        return response;
    }
    response.setHeader("Content-Type", headers.contentType);
    response.setHeader("Content-Disposition", headers.contentDisposition);
    // A browser that opens the link never renders the file in the page's origin, whatever it holds.
    response.setHeader("X-Content-Type-Options", "nosniff");
    response.setHeader("Content-Security-Policy", "sandbox; default-src 'none'");
    FileBody body{opened.file, 0, size, bandwidthLimit};

    // A part is sent only of the version the client already holds (strong comparison); a date
    // or another tag gets the whole file.
    const auto ifRange = request.header("If-Range");
    // Without If-Range a range is honoured as it stands. A weak tag such as W/"a" never equals the
    // strong one, so it gets the whole file.
    const bool rangeApplies = !ifRange || ifRange->trimmed() == opened.etag;
    const auto rangeHeader = request.header("Range");
    if (rangeApplies && rangeHeader && rangeHeader->startsWith("bytes=")) {
        const auto range = parseByteRange(rangeHeader->mid(6), size);
        // A fresh response is built, so the headers already set for the file do not go out with
        // the refusal. It states the size for the client to correct its range.
        if (!range) {
            Response refused = Response::text(416, QStringLiteral("Invalid range"));
            refused.setHeader("Content-Range", "bytes */" + QByteArray::number(size));
            return refused;
        }
        response.status = 206;
        // Both ends are inclusive in HTTP: bytes=0-99 of a 1000-byte file is announced as "bytes
        // 0-99/1000".
        response.setHeader("Content-Range", "bytes " + QByteArray::number(range->start) + '-' +
                                                QByteArray::number(range->end) + '/' + QByteArray::number(size));
        body.offset = range->start;
        body.length = range->length();
    } else {
        response.status = 200;
    }
    response.setHeader("Accept-Ranges", "bytes");
    response.file = std::move(body);
    return response;
}

// The NUL between name and type keeps different pairs from running together into one key.
const SharedItemRoutes::ItemHeaders &SharedItemRoutes::headersOf(const SharedFile &item) {
    // Looking the type up in the system's database costs more than sending a small range.
    const QString key = item.name + QChar(0) + item.mimeType.value_or(QString());
    auto found = headers_.constFind(key);
    if (found != headers_.constEnd())
        return *found;
    // Dropping everything at the limit bounds the memory without tracking which entries are in
    // use; later requests fill the cache again.
    if (headers_.size() >= maxCachedHeaders)
        headers_.clear();
    return *headers_.insert(key, {item.mimeType ? item.mimeType->toUtf8() : mediaTypeForName(item.name),
                                  encodeFilenameForHeader(item.name)});
}

// Looks nothing up: both values are only logged, and the normal answer is 404.
Response SharedItemRoutes::legacyDownload(const QString &id, const QString &name) const {
    try {
        logger(lcServer()).info(QStringLiteral("Download requested: ") + id + QStringLiteral(" / ") + name);
        return Response::text(404, QStringLiteral("File not found"));
    } catch (...) {
        return Response::text(500, QStringLiteral("Download failed"));
    }
}

} // namespace qf::http
