#include "features/transfer/domain/SharedFile.h"

#include "common/crypto/PinHash.h"

#include <QFile>
#include <sys/stat.h>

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
    throw FormatError(QStringLiteral("unknown shared item type: ") + name);
}

} // namespace

std::optional<QString> SharedFile::hashPinIfGiven(const std::optional<QString> &pin) {
    if (!pin || pin->isEmpty())
        return std::nullopt;
    return pinhash::hash(*pin);
}

bool SharedFile::acceptsPin(const QString &presentedPin) const {
    return !isProtected() || pinhash::verify(*pinHash, presentedPin);
}

bool SharedFile::exists() const {
    // One stat: the listing asks this for every item on every request.
    struct stat status {};
    // Only regular files count: a FIFO or device cannot be served.
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 && S_ISREG(status.st_mode);
}

SharedFile SharedFile::fromJson(const Json &object, bool *hadPlainPin) {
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
    item.pinHash = json::optionalString(object, "pinHash");
    if (!item.pinHash) {
        const auto plainPin = json::optionalString(object, "pin");
        if (plainPin && !plainPin->isEmpty()) {
            item.pinHash = pinhash::hash(*plainPin);
            if (hadPlainPin)
                *hadPlainPin = true;
        }
    }
    return item;
}

Json SharedFile::toJson() const {
    Json object = Json::object();
    object["id"] = json::string(id);
    object["name"] = json::string(name);
    object["path"] = json::string(path);
    object["size"] = size;
    object["mimeType"] = json::stringOrNull(mimeType);
    object["sharedAt"] = json::string(sharedAt.toString());
    object["type"] = json::string(sharedFileTypeName(type));
    object["textContent"] = json::stringOrNull(textContent);
    object["pinHash"] = json::stringOrNull(pinHash);
    return object;
}

} // namespace qf
