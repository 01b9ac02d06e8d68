#include "features/transfer/data/SharedFileAccess.h"

#include "common/crypto/PinHash.h"

#include <QFile>
#include <sys/stat.h>

namespace qf::sharedfiles {

std::optional<QString> hashPinIfGiven(const std::optional<QString> &pin) {
    if (!pin || pin->isEmpty())
        return std::nullopt;
    return pinhash::hash(*pin);
}

bool acceptsPin(const SharedFile &item, const QString &presentedPin) {
    return !item.isProtected() || pinhash::verify(*item.pinHash, presentedPin);
}

bool existsOnDisk(const SharedFile &item) { return currentSize(item).has_value(); }

std::optional<qint64> currentSize(const SharedFile &item) {
    // One stat: the listing asks this for every item it lists.
    struct stat status {};
    // Only regular files count: a FIFO or device cannot be served.
    if (::stat(QFile::encodeName(item.path).constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    return qint64(status.st_size);
}

} // namespace qf::sharedfiles
