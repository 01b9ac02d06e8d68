/*
 * Converts a finished download to and from its JSON record; DownloadTask::toHistoryJson writes the
 * same four members, so a change to the keys here must be made there too.
 */
#include "features/downloads/domain/DownloadHistoryItem.h"

#include "features/downloads/domain/ByteSize.h"

namespace qf {

QString DownloadHistoryItem::sizeFormatted() const { return formatByteSize(totalBytes); }

Json DownloadHistoryItem::toJson() const {
    Json object = Json::object();
    object["fileName"] = json::string(fileName);
    object["totalBytes"] = totalBytes;
    object["completedAt"] = json::string(completedAt.toString());
    object["savedPath"] = json::stringOrNull(savedPath);
    return object;
}

DownloadHistoryItem DownloadHistoryItem::fromJson(const Json &object) {
    json::requireObject(object, "history entry");
    DownloadHistoryItem item;
    item.fileName = json::requireString(object, "fileName");
    item.totalBytes = json::requireInt(object, "totalBytes");
    item.completedAt = LocalDateTime::parse(json::requireString(object, "completedAt"));
    // The saved path is the one member that may have no value; toJson then writes null instead of
    // leaving the key out.
    item.savedPath = json::optionalString(object, "savedPath");
    return item;
}

} // namespace qf
