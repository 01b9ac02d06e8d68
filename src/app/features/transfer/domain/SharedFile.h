#pragma once

#include "common/utils/Json.h"
#include "common/utils/LocalDateTime.h"

#include <QString>
#include <optional>

namespace qf {

enum class SharedFileType { file, text };

// One item this device offers to the others: a file, or a typed text saved as a file.
// A PIN is never held in the clear: pinHash is a salted Argon2id hash of it.
struct SharedFile {
    QString id;
    QString name;
    QString path;
    qint64 size = 0;
    std::optional<QString> mimeType;
    LocalDateTime sharedAt;
    SharedFileType type = SharedFileType::file;
    std::optional<QString> textContent;
    std::optional<QString> pinHash;

    bool isProtected() const { return pinHash.has_value() && !pinHash->isEmpty(); }

    // A legacy plain "pin" member is left to the caller (see SharedFilesRepository), which hashes it.
    static SharedFile fromJson(const Json &object);
    Json toJson() const;

    friend bool operator==(const SharedFile &, const SharedFile &) = default;
};

QString sharedFileTypeName(SharedFileType type);

} // namespace qf
