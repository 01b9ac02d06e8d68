#pragma once

#include "features/transfer/domain/SharedFile.h"

#include <QString>
#include <optional>

namespace qf::sharedfiles {

// The hash kept for a PIN given when sharing; an empty or absent PIN protects nothing.
std::optional<QString> hashPinIfGiven(const std::optional<QString> &pin);
// Whether the presented PIN opens the item; an unprotected item opens for anything.
bool acceptsPin(const SharedFile &item, const QString &presentedPin);
// Whether a regular file is at the item's path now.
bool existsOnDisk(const SharedFile &item);
// The length of the regular file at the item's path now; nothing when there is none.
std::optional<qint64> currentSize(const SharedFile &item);

} // namespace qf::sharedfiles
