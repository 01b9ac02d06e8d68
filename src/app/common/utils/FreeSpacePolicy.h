#pragma once

#include "platform/ConfinedDirectory.h"

#include <QtGlobal>

namespace qf {

// The one rule for everything another device makes us write (uploads and downloads): the file
// system keeps 1 GiB free, or 5 % of its size where that is more.
class FreeSpacePolicy {
public:
    static constexpr qint64 minimumKeptBytes = qint64(1) << 30;
    static constexpr int keptPercent = 5;

    static qint64 keptBytes(qint64 totalBytes);
    // What must be available for `bytes` more to be written: those and the kept part (saturating).
    static qint64 neededBytes(const FileSystemSpace &space, qint64 bytes);
    static bool allows(const FileSystemSpace &space, qint64 bytes);
};

} // namespace qf
