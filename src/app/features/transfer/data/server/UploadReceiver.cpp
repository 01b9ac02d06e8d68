#include "features/transfer/data/server/UploadReceiver.h"

#include "common/utils/Ids.h"
#include "common/utils/UnsafeText.h"
#include "features/transfer/data/server/UploadSpool.h"
#include "main/Logger.h"

#include <limits>

namespace qf::http {

namespace {

struct UploadHeaders {
    std::optional<QString> fileName;
    QString senderName;
    std::optional<QString> senderId;
    std::optional<QString> transferId;
};

std::optional<QString> textHeader(const Request &request, const QByteArray &name) {
    const auto value = request.header(name);
    return value ? std::optional<QString>(QString::fromUtf8(*value)) : std::nullopt;
}

// One plain decimal number that fits in qint64; nullopt for anything else, which must never
// pass for 0 or for some other length. An absent header counts as 0.
std::optional<qint64> declaredLength(const Request &request) {
    std::optional<QByteArray> text;
    for (const auto &[name, value] : request.headers) {
        if (name.compare("content-length", Qt::CaseInsensitive) != 0)
            continue;
        if (text)
            return std::nullopt;
        text = value;
    }
    if (!text)
        return 0;
    if (text->isEmpty())
        return std::nullopt;
    qint64 length = 0;
    for (const char c : *text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const int digit = c - '0';
        if (length > (std::numeric_limits<qint64>::max() - digit) / 10)
            return std::nullopt;
        length = length * 10 + digit;
    }
    return length;
}

// An answer given before the body: the connection closes after it instead of reading on.
Dispatch answerAtOnce(Response response) {
    response.closeAfter = true;
    return Dispatch::reply(std::move(response));
}

Response rejection() {
    Json rejected = Json::object();
    rejected["status"] = "rejected";
    rejected["message"] = "Auto-accept from trusted devices is disabled. Please enable it in settings.";
    return Response::json(403, json::dump(rejected));
}

// The body of an accepted upload, on its way into the download folder.
class UploadBody : public BodyReceiver {
public:
    UploadBody(const FileServerCallbacks &callbacks, UploadHeaders headers, std::unique_ptr<UploadSpool> spool)
        : callbacks_(callbacks), headers_(std::move(headers)), spool_(std::move(spool)) {}

    void append(QByteArrayView data) override {
        received_ += data.size();
        if (failure_)
            return;
        try {
            spool_->write(data.data(), data.size());
        } catch (...) {
            // The rest of the body is still read, so that the sender gets the answer.
            failure_ = std::current_exception();
        }
    }

    Response finish() override {
        const QString defaultName = QStringLiteral("received_file_") + newMillisecondsId();
        const QString fileName = headers_.fileName.value_or(defaultName);
        // One arg() call: a "%2" inside a sent name is not filled in.
        logger(lcServer())
            .info(QStringLiteral("✅ Received upload: %1 (%2 bytes) from %3")
                      .arg(fileName, QString::number(received_), headers_.senderName));
        if (failure_)
            std::rethrow_exception(failure_);
        const QString fullPath = spool_->commit(UploadReceiver::savedName(headers_.fileName, defaultName));
        logger(lcServer()).info(QStringLiteral("💾 Saved file to: ") + fullPath);
        const QString savedName = fullPath.mid(fullPath.lastIndexOf(QLatin1Char('/')) + 1);
        const TransferJob job = TransferJob::received(headers_.transferId, headers_.senderId, savedName, fullPath,
                                                      received_, LocalDateTime::now());
        try {
            if (callbacks_.onTransferReceived)
                callbacks_.onTransferReceived(job);
        } catch (...) {
            logger(lcServer())
                .warning(QStringLiteral("⚠️ Reporting a received transfer failed"), std::current_exception());
        }
        Json reply = Json::object();
        reply["status"] = "ok";
        reply["received"] = received_;
        reply["saved_to"] = json::string(fullPath);
        return Response::json(200, json::dump(reply));
    }

private:
    const FileServerCallbacks &callbacks_;
    UploadHeaders headers_;
    std::unique_ptr<UploadSpool> spool_;
    qint64 received_ = 0;
    std::exception_ptr failure_;
};

} // namespace

UploadReceiver::UploadReceiver(const FileServerSnapshotSlot &snapshots, const FileServerCallbacks &callbacks,
                               ServerSystemCalls &system)
    : snapshots_(snapshots), callbacks_(callbacks), system_(system) {
    try {
        const QString downloadPath = snapshots_.current()->downloadPath;
        if (downloadPath.isEmpty())
            return;
        if (const int removed = UploadSpool::removeStaleFiles(downloadPath))
            logger(lcServer())
                .info(QStringLiteral("Removed %1 unfinished upload(s) from %2")
                          .arg(QString::number(removed), downloadPath));
    } catch (...) {
        logger(lcServer())
            .warning(QStringLiteral("⚠️ Could not clear unfinished uploads"), std::current_exception());
    }
}

Dispatch UploadReceiver::dispatch(const Request &request) const {
    try {
        return decide(request);
    } catch (...) {
        return answerAtOnce(Response::error(500, Logger::describe(std::current_exception())));
    }
}

// Everything is decided from the head; the body is read only for an upload that is stored.
Dispatch UploadReceiver::decide(const Request &request) const {
    const std::optional<qint64> length = declaredLength(request);
    if (!length)
        return answerAtOnce(invalidLength());
    if (*length == 0)
        return answerAtOnce(Response::text(400, QStringLiteral("No content")));
    UploadHeaders headers;
    headers.fileName = textHeader(request, "x-filename");
    headers.senderName = textHeader(request, "x-sender-name").value_or(QStringLiteral("Unknown Device"));
    headers.senderId = textHeader(request, "x-sender-id");
    headers.transferId = textHeader(request, "x-transfer-id");
    const QString senderId = headers.senderId.value_or(QStringLiteral("unknown"));
    const FileServerSnapshotPtr snapshot = snapshots_.current();
    if (!callbacks_.shouldAutoAccept ||
        !callbacks_.shouldAutoAccept(snapshot->autoAccept, senderId, request.remoteAddress)) {
        logger(lcServer())
            .info(QStringLiteral("❌ Refused upload: %1 (%2 bytes announced) from %3 (%4 at %5)")
                      .arg(headers.fileName.value_or(QStringLiteral("(unnamed)")), QString::number(*length),
                           headers.senderName, senderId, request.remoteAddress));
        return answerAtOnce(rejection());
    }
    const QString &downloadPath = snapshot->downloadPath;
    if (downloadPath.isEmpty())
        return answerAtOnce(Response::text(500, QStringLiteral("Download path not configured")));
    auto spool = std::make_unique<UploadSpool>(downloadPath, system_);
    return Dispatch::receive(std::make_unique<UploadBody>(callbacks_, std::move(headers), std::move(spool)));
}

Response UploadReceiver::invalidLength() { return Response::error(500, QStringLiteral("Invalid content-length")); }

QString UploadReceiver::savedName(const std::optional<QString> &requested, const QString &defaultName) {
    if (!requested)
        return defaultName;
    const QString last = requested->mid(requested->lastIndexOf(QLatin1Char('/')) + 1);
    if (last.isEmpty() || last == QLatin1String(".") || last == QLatin1String(".."))
        return defaultName;
    // Controls and direction overrides would make the saved name read as another one.
    return replaceUnsafeCharacters(last, QLatin1Char('_'));
}

} // namespace qf::http
