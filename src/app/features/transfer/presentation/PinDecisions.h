#pragma once

#include "features/downloads/domain/DownloadTask.h"

#include <QString>
#include <optional>

namespace qf::pins {

// A PIN as typed, without the white space around it; nothing when that leaves it empty.
std::optional<QString> typed(const QString &text);

// The share-with-PIN dialog's Continue: nothing keeps the dialog open (protection on, PIN
// blank); otherwise the trimmed PIN, or "" for sharing without one.
std::optional<QString> shareChoice(bool protect, const QString &text);

// The question a batch of downloads asks before it starts: none, the PIN of the one protected
// item (by its name), or one PIN for several protected items.
enum class PinQuestion { none, oneItem, manyItems };
PinQuestion questionFor(int protectedCount);

// A retry of a download that failed on its PIN asks for the PIN again; any other retries at once.
bool retryAsksPin(const DownloadTask &task);

} // namespace qf::pins
