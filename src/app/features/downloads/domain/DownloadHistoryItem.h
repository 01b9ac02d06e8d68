#pragma once

#include "common/utils/Json.h"
#include "common/utils/LocalDateTime.h"

#include <optional>

namespace qf {

// One finished download in the history.
struct DownloadHistoryItem {
    QString fileName;
    qint64 totalBytes = 0;
    LocalDateTime completedAt;
    std::optional<QString> savedPath;

    QString sizeFormatted() const;

    Json toJson() const;
    // Throws FormatError when a member is missing or of another type.
    static DownloadHistoryItem fromJson(const Json &object);

    friend bool operator==(const DownloadHistoryItem &, const DownloadHistoryItem &) = default;
};

} // namespace qf
