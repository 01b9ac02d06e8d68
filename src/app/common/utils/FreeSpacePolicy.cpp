#include "common/utils/FreeSpacePolicy.h"

#include <algorithm>
#include <limits>

namespace qf {

qint64 FreeSpacePolicy::keptBytes(qint64 totalBytes) {
    return std::max(minimumKeptBytes, std::max<qint64>(0, totalBytes) / 100 * keptPercent);
}

qint64 FreeSpacePolicy::neededBytes(const FileSystemSpace &space, qint64 bytes) {
    const qint64 kept = keptBytes(space.totalBytes);
    const qint64 wanted = std::max<qint64>(0, bytes);
    // A size near the top of the range (a made-up length) must not wrap around.
    if (wanted > std::numeric_limits<qint64>::max() - kept)
        return std::numeric_limits<qint64>::max();
    return wanted + kept;
}

bool FreeSpacePolicy::allows(const FileSystemSpace &space, qint64 bytes) {
    const qint64 kept = keptBytes(space.totalBytes);
    return space.availableBytes >= kept && space.availableBytes - kept >= std::max<qint64>(0, bytes);
}

} // namespace qf
