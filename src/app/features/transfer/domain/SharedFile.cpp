/*
 * Converts shared items to and from JSON. Reading is strict: a member of the wrong shape or an
 * unknown type name ends it with an exception, so no half-filled item is returned. The names
 * written for the type are the ones the reader accepts.
 */
#include "features/transfer/domain/SharedFile.h"

namespace qf {

QString sharedFileTypeName(SharedFileType type) {
    return type == SharedFileType::text ? QStringLiteral("text") : QStringLiteral("file");
}

namespace {

SharedFileType sharedFileTypeFromName(const QString &name) {
    if (name == QLatin1String("file"))
        return SharedFileType::file;
    if (name == QLatin1String("text"))
        return SharedFileType::text;
    // Falling back to `file` would silently turn a text item into something else when it is next
    // saved.
    throw FormatError(QStringLiteral("unknown shared item type: ") + name);
}

} // namespace

SharedFile SharedFile::fromJson(const Json &object) {
    json::requireObject(object, "shared item");
    SharedFile item;
    item.id = json::requireString(object, "id");
    item.name = json::requireString(object, "name");
    item.path = json::requireString(object, "path");
    item.size = json::requireInt(object, "size");
    item.mimeType = json::optionalString(object, "mimeType");
    item.sharedAt = LocalDateTime::parse(json::requireString(object, "sharedAt"));
    item.type = sharedFileTypeFromName(json::requireString(object, "type"));
    item.textContent = json::optionalString(object, "textContent");
    // An object with only the older "pin" member comes back with no hash, and isProtected() is
    // false until the caller sets one.
    item.pinHash = json::optionalString(object, "pinHash");
    return item;
}

Json SharedFile::toJson() const {
    Json object = Json::object();
    object["id"] = json::string(id);
    object["name"] = json::string(name);
    object["path"] = json::string(path);
    object["size"] = size;
    // Optional members that are unset are written as null, not left out.
    object["mimeType"] = json::stringOrNull(mimeType);
    object["sharedAt"] = json::string(sharedAt.toString());
    object["type"] = json::string(sharedFileTypeName(type));
    object["textContent"] = json::stringOrNull(textContent);
    object["pinHash"] = json::stringOrNull(pinHash);
    return object;
}

} // namespace qf
