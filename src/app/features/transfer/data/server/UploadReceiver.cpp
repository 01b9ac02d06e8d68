#include "features/transfer/data/server/UploadReceiver.h"

#include "common/utils/Ids.h"
#include "features/transfer/data/server/UploadSpool.h"
#include "main/Logger.h"

namespace qf::http {

namespace {

struct UploadHeaders {
    std::optional<QString> fileName;
    QString senderName;
    std::optional<QString> senderId;
    std::optional<QString> transferId;
    QString remoteAddress;
};

std::optional<QString> textHeader(const Request &request, const QByteArray &name) {
    const auto value = request.header(name);
    return value ? std::optional<QString>(QString::fromUtf8(*value)) : std::nullopt;
}

class UploadBody : public BodyReceiver {
public:
    UploadBody(const FileServerCallbacks &callbacks, UploadHeaders headers, QString downloadPath)
        : callbacks_(callbacks), headers_(std::move(headers)), downloadPath_(std::move(downloadPath)) {
        if (!downloadPath_.isEmpty())
            spool_ = std::make_unique<UploadSpool>(downloadPath_);
    }

    void append(QByteArrayView data) override {
        received_ += data.size();
        if (!spool_ || failure_)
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
        logger(lcServer()).info(QStringLiteral("✅ Received upload: %1 (%2 bytes) from %3")
                          .arg(fileName)
                          .arg(received_)
                          .arg(headers_.senderName));
        const QString senderId = headers_.senderId.value_or(QStringLiteral("unknown"));
        if (!callbacks_.shouldAutoAccept(senderId, headers_.remoteAddress)) {
            Json rejected = Json::object();
            rejected["status"] = "rejected";
            rejected["message"] = "Auto-accept from trusted devices is disabled. Please enable it in settings.";
            return Response::json(403, json::dump(rejected));
        }
        if (downloadPath_.isEmpty())
            return Response::text(500, QStringLiteral("Download path not configured"));
        if (failure_)
            std::rethrow_exception(failure_);
        const QString name = UploadReceiver::savedName(headers_.fileName, defaultName);
        const QString fullPath = spool_->commit(name);
        logger(lcServer()).info(QStringLiteral("💾 Saved file to: ") + fullPath);
        const QString savedName = fullPath.mid(fullPath.lastIndexOf(QLatin1Char('/')) + 1);
        const TransferJob job = TransferJob::received(headers_.transferId, headers_.senderId, savedName, fullPath,
                                                      received_, LocalDateTime::now());
        try {
            callbacks_.onTransferReceived(job);
        } catch (...) {
            logger(lcServer()).warning(QStringLiteral("⚠️ Reporting a received transfer failed"), std::current_exception());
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
    QString downloadPath_;
    std::unique_ptr<UploadSpool> spool_;
    qint64 received_ = 0;
    std::exception_ptr failure_;
};

} // namespace

Dispatch UploadReceiver::dispatch(const Request &request) const {
    // The parser has already refused a length that is not a decimal number.
    const qint64 length = request.header("content-length").value_or("0").toLongLong();
    if (length == 0) {
        Response response = Response::text(400, QStringLiteral("No content"));
        response.closeAfter = true; // whatever follows is not read
        return Dispatch::reply(std::move(response));
    }
    UploadHeaders headers;
    headers.fileName = textHeader(request, "x-filename");
    headers.senderName = textHeader(request, "x-sender-name").value_or(QStringLiteral("Unknown Device"));
    headers.senderId = textHeader(request, "x-sender-id");
    headers.transferId = textHeader(request, "x-transfer-id");
    headers.remoteAddress = request.remoteAddress;
    try {
        const QString downloadPath = callbacks_.getDownloadPath();
        return Dispatch::receive(std::make_unique<UploadBody>(callbacks_, std::move(headers), downloadPath));
    } catch (...) {
        Response response = Response::error(500, Logger::describe(std::current_exception()));
        response.closeAfter = true;
        return Dispatch::reply(std::move(response));
    }
}

QString UploadReceiver::savedName(const std::optional<QString> &requested, const QString &defaultName) {
    if (!requested)
        return defaultName;
    const QString last = requested->mid(requested->lastIndexOf(QLatin1Char('/')) + 1);
    if (last.isEmpty() || last == QLatin1String(".") || last == QLatin1String(".."))
        return defaultName;
    return last;
}

} // namespace qf::http
