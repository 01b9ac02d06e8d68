#pragma once

#include "features/discovery/domain/Announcement.h"
#include "features/transfer/data/server/HttpMessage.h"

#include <optional>

namespace qf::http {

// GET "/device": the attributes this device announces over DNS-SD, as one JSON object of texts
// in the announcement's order, so that a device reached by its address alone can be listed like
// a discovered one. Only what every announcement already tells the network; nothing secret.
Response deviceDescription(const std::optional<mdns::AnnouncedDevice> &device);

} // namespace qf::http
