#pragma once

#include "common/utils/LocalDateTime.h"
#include "features/transfer/domain/TransferJob.h"
#include "l10n/AppLocalizations.h"

#include <QString>

namespace qf::display {

// Whole bytes + " B" below 1024, else one decimal with " KB", " MB" or " GB" (1024-based).
QString byteSize(qint64 bytes);

// In a right-to-left interface, the part (a size with its unit, a name in another script) inside
// a first-strong isolate (U+2068 ... U+2069): it keeps its own order and does not decide the
// direction of the line around it. Unchanged in a left-to-right interface.
QString isolated(const AppLocalizations &texts, const QString &part);

// "Just now", "5m ago", "3h ago", "2d ago", then day/month/year without leading zeros.
// A time in the future counts as just now.
QString sharedAgo(const AppLocalizations &texts, const LocalDateTime &then, const LocalDateTime &now);

// The icon name of a shared item's card, from the extension after the last "." (lower case).
// The name of its asset: file_image, file_pdf, file_doc, file_archive, file_audio, file_video
// or file_generic.
QString sharedFileIcon(const QString &name);

// The letter in a peer's avatar: the first character in upper case, "?" for an empty name.
QString avatarLetter(const QString &name);

// Texts of a transfer job for its row and its details screen.
QString transferTitle(const AppLocalizations &texts, const TransferJob &job);
// Recipients, " • ", then the creation time as "MMM d, h:mm AP" in the interface locale.
QString transferSubtitle(const AppLocalizations &texts, const TransferJob &job);
QString transferChipLabel(const AppLocalizations &texts, TransferState state);
// orange, blue, grey, red or green.
QString transferChipTone(TransferState state);
// The state's name on the details screen: like the chip, except "In Progress" for a running job.
QString transferStateName(const AppLocalizations &texts, TransferState state);
QString transferTypeName(const AppLocalizations &texts, TransferType type);
// "MMM d, yyyy h:mm AP" in the interface locale.
QString longDateTime(const AppLocalizations &texts, const LocalDateTime &at);
// progress x 100 with one decimal and "%"; a job without bytes reads "0.0%".
QString progressPercent(double progress);
// sent / size x 100, no decimals, "%"; 0% for an empty item.
QString itemPercent(qint64 sentBytes, qint64 size);
// The bar's fill: 0..1 whatever the job reports.
double barFill(double progress);

} // namespace qf::display
