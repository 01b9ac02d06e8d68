#include "features/transfer/domain/IncomingRequest.h"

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
    object["fileCount"] = fileCount;
    object["totalSize"] = totalSize;
    object["expiresAt"] = json::string(expiresAt.toString(Qt::ISODate));
    return object;
}

} // namespace qf
