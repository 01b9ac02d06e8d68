/*
 * Builds a shared item from one JSON object sent by another device, checking each member as it is
 * read, so a bad one throws before an item is returned.
 */
#include "features/downloads/domain/RemoteFile.h"

#include "features/downloads/domain/ByteSize.h"

namespace qf {

QString RemoteFile::sizeFormatted() const { return formatByteSize(size); }

RemoteFile RemoteFile::fromJson(const Json &object) {
    json::requireObject(object, "shared item");
    RemoteFile file;
    file.id = json::requireString(object, "id");
    file.name = json::requireString(object, "name");
    file.size = json::requireInt(object, "size");
    // A 64-bit integer can be negative, which no file size is.
    if (file.size < 0)
        throw FormatError(QStringLiteral("member \"size\" must not be negative"));
    file.sharedAt = LocalDateTime::parse(json::requireString(object, "sharedAt"));
    file.type = json::requireString(object, "type");
    // An item that does not say whether it is protected counts as unprotected.
    file.isProtected = json::optionalBool(object, "protected").value_or(false);
    // Accepted when text or null, not kept.
    json::optionalString(object, "mimeType");
    return file;
}

} // namespace qf
