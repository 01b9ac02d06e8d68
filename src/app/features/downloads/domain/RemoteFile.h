#pragma once

#include "common/utils/Json.h"
#include "common/utils/LocalDateTime.h"

#include <QString>

namespace qf {

// One item that another device's file server lists.
struct RemoteFile {
    QString id;
    QString name;
    qint64 size = 0;
    LocalDateTime sharedAt;
    QString type;
    bool isProtected = false;

    QString sizeFormatted() const;

    // Throws FormatError when a required member is missing or of another type.
    static RemoteFile fromJson(const Json &object);

    friend bool operator==(const RemoteFile &, const RemoteFile &) = default;
};

} // namespace qf
