#include "features/transfer/data/server/DeviceDescription.h"

#include "common/utils/Json.h"

namespace qf::http {

Response deviceDescription(const std::optional<mdns::AnnouncedDevice> &device) {
    // Before start-up knows the port, the device is not described rather than described wrongly.
    if (!device || device->httpPort == 0)
        return Response::text(404, QStringLiteral("Route not found"));
    Json object = Json::object();
    // The address is the asker's own knowledge; the announcement's guess at it is left out.
    for (const TxtAttribute &attribute : mdns::announcementAttributes(*device, std::nullopt))
        object[attribute.key.toStdString()] = json::string(attribute.value);
    return Response::json(200, json::dump(object));
}

} // namespace qf::http
