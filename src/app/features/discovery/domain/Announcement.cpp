/*
 * Builds the TXT attribute list that describes this device in its announcement, mixing fixed
 * protocol values with the device's own fields.
 */
#include "features/discovery/domain/Announcement.h"

namespace qf::mdns {

using namespace Qt::StringLiterals;

TxtAttributes announcementAttributes(const AnnouncedDevice &device, const std::optional<QString> &address) {
    TxtAttributes attributes{
        {u"id"_s, device.id},
        {u"v"_s, u"1"_s},
        {u"ws"_s, QString::number(webSocketPort)},
        {u"http"_s, QString::number(device.httpPort)},
        {u"fp"_s, device.fingerprint},
        {u"name"_s, device.name},
        {u"resume"_s, u"1"_s},
        {u"encrypt"_s, u"1"_s},
        {u"chunk"_s, QString::number(maxChunkSize)},
        {u"pairing"_s, u"1"_s},
    };
    // A missing and an empty address are treated alike, so "address" is never sent blank.
    if (address && !address->isEmpty())
        attributes.append({u"address"_s, *address});
    attributes.append({u"pk"_s, device.publicKeyBase64});
    return attributes;
}

} // namespace qf::mdns
