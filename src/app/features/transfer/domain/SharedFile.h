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

    // A new item protected by the given PIN (an empty or absent PIN protects nothing).
    static std::optional<QString> hashPinIfGiven(const std::optional<QString> &pin);

    bool isProtected() const { return pinHash.has_value() && !pinHash->isEmpty(); }
    // Whether the presented PIN opens this item; an unprotected item opens for anything.
    bool acceptsPin(const QString &presentedPin) const;
    // Whether a regular file is at `path` now.
    bool exists() const;

    // Reading accepts a legacy plain "pin" member and hashes it; `hadPlainPin` reports that.
    static SharedFile fromJson(const Json &object, bool *hadPlainPin = nullptr);
    Json toJson() const;

    friend bool operator==(const SharedFile &, const SharedFile &) = default;
};

QString sharedFileTypeName(SharedFileType type);

} // namespace qf
