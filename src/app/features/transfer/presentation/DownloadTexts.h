#pragma once

#include "features/downloads/domain/DownloadTask.h"
#include "l10n/AppLocalizations.h"

namespace qf::display {

struct FileTypeIcon {
    QString icon; // asset name
    QString tone; // red, blue, purple, orange, amber, grey or primary
};

// The icon of a download row, from the extension after the last "." (lower case).
FileTypeIcon downloadIcon(const QString &fileName);

// What the user reads for a failed download, from the failure's text.
QString localizedDownloadError(const AppLocalizations &texts, const std::optional<QString> &errorMessage);
// The same for a task: by the failure's kind when it has one, by its text only for records
// saved before failures had kinds.
QString localizedDownloadError(const AppLocalizations &texts, const DownloadTask &task);

// "12 sec left", "3 min left", "2 hr left"; empty without an estimate.
QString timeLeft(const AppLocalizations &texts, std::optional<qint64> seconds);

// The total size, " · ", then the state: queued, paused with the amount, speed and time left
// while downloading, and so on.
QString downloadStatusLine(const AppLocalizations &texts, const DownloadTask &task);

// "<received> / <total>"; both sides the total once completed.
QString downloadAmount(const DownloadTask &task);

// The relative date of a history row: minutes, hours, days, then "MMM d, yyyy".
QString historyDate(const AppLocalizations &texts, const LocalDateTime &completedAt, const LocalDateTime &now);

} // namespace qf::display
