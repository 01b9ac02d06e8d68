#include "features/transfer/data/server/SharedItemRoutes.h"

#include "features/transfer/data/server/ByteRange.h"
#include "features/transfer/data/server/ContentDisposition.h"
#include "main/Logger.h"

#include <QFileInfo>

namespace qf::http {

Response SharedItemRoutes::health() const { return Response::text(200, QStringLiteral("OK")); }

Response SharedItemRoutes::listing() const {
    try {
        Json files = Json::array();
        for (const SharedFile &item : callbacks_.getSharedFiles()) {
            if (!item.exists()) {
                logger(lcServer()).warning(QStringLiteral("   File no longer exists: ") + item.name);
                continue;
            }
            Json entry = Json::object();
            entry["id"] = json::string(item.id);
            entry["name"] = json::string(item.name);
            entry["size"] = item.size;
            entry["mimeType"] = json::stringOrNull(item.mimeType);
            entry["sharedAt"] = json::string(item.sharedAt.toString());
            entry["type"] = json::string(sharedFileTypeName(item.type));
            entry["protected"] = item.isProtected();
            files.push_back(std::move(entry));
        }
        Json body = Json::object();
        const auto count = files.size();
        body["files"] = std::move(files);
        body["count"] = count;
        return Response::json(200, json::dump(body));
    } catch (...) {
        return Response::error(500, Logger::describe(std::current_exception()));
    }
}

Response SharedItemRoutes::download(const Request &request, const QString &id) const {
    try {
        const QList<SharedFile> items = callbacks_.getSharedFiles();
        const auto item = std::find_if(items.begin(), items.end(), [&](const SharedFile &f) { return f.id == id; });
        if (item == items.end())
            return Response::error(404, QStringLiteral("File not found"));
        if (item->isProtected()) {
            // The query parameter wins whenever it is present, even empty.
            std::optional<QString> pin = request.queryParameter(QStringLiteral("pin"));
            if (!pin) {
                if (const auto header = request.header("x-pin"))
                    pin = QString::fromUtf8(*header);
            }
            if (!pin || pin->isEmpty())
                return Response::error(401, QStringLiteral("PIN required"), QStringLiteral("PIN_REQUIRED"));
            if (!item->acceptsPin(*pin))
                return Response::error(403, QStringLiteral("Incorrect PIN"), QStringLiteral("INVALID_PIN"));
        }
        if (!item->exists())
            return Response::error(404, QStringLiteral("File no longer exists"));
        return serveItem(request, *item);
    } catch (...) {
        return Response::error(500, Logger::describe(std::current_exception()));
    }
}

Response SharedItemRoutes::serveItem(const Request &request, const SharedFile &item) const {
    auto file = std::make_shared<QFile>(item.path);
    if (!file->open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw std::runtime_error((QStringLiteral("Cannot open file: ") + file->errorString()).toStdString());
    const qint64 size = file->size();
    const QByteArray mediaType = item.mimeType ? item.mimeType->toUtf8() : mediaTypeForName(item.name);
    const qint64 limit = callbacks_.getBandwidthLimit();

    Response response;
    response.setHeader("Content-Type", mediaType);
    response.setHeader("Content-Disposition", encodeFilenameForHeader(item.name));
    FileBody body{file, 0, size, limit};

    const auto rangeHeader = request.header("Range");
    if (rangeHeader && rangeHeader->startsWith("bytes=")) {
        const auto range = parseByteRange(rangeHeader->mid(6), size);
        if (!range) {
            Response refused = Response::text(416, QStringLiteral("Invalid range"));
            refused.setHeader("Content-Range", "bytes */" + QByteArray::number(size));
            return refused;
        }
        response.status = 206;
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

Response SharedItemRoutes::legacyDownload(const QString &id, const QString &name) const {
    try {
        logger(lcServer()).info(QStringLiteral("Download requested: ") + id + QStringLiteral(" / ") + name);
        return Response::text(404, QStringLiteral("File not found"));
    } catch (...) {
        return Response::text(500, QStringLiteral("Download failed"));
    }
}

} // namespace qf::http
