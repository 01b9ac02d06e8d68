/*
 * Writes a push that awaits an answer as one JSON object. The set of members is the same for each
 * request, and an invalid expiry time becomes an empty text instead of being formatted.
 */
#include "features/transfer/domain/IncomingRequest.h"

#include "common/utils/LocalDateTime.h"

namespace qf {

Json IncomingRequest::toJson() const {
    Json object = Json::object();
    object["id"] = json::string(id);
    object["senderName"] = json::string(senderName);
    object["senderId"] = json::string(senderId);
    object["fingerprint"] = json::string(fingerprint);
    object["remoteAddress"] = json::string(remoteAddress);
    object["fileName"] = json::string(fileName);
    object["size"] = size;
    object["isText"] = isText;
    object["textPreview"] = json::string(textPreview);
    // For the first of three announced files of 10 bytes each, `size` is 10, `fileCount` 3 and
    // `totalSize` 30.
    object["fileCount"] = fileCount;
    object["totalSize"] = totalSize;
    // Local, without a zone, like every date-time the program writes.
    object["expiresAt"] =
        json::string(expiresAt.isValid() ? LocalDateTime(expiresAt.toLocalTime()).toString() : QString());
    return object;
}

} // namespace qf
