/*
 * Divides a byte count by the largest unit it reaches and rounds afterwards, so 1536 gives "1.5
 * KB" but 1048575 still gives "1024.0 KB"; below 1024 the count stays whole.
 */
#include "features/downloads/domain/ByteSize.h"

namespace qf {

QString formatByteSize(qint64 bytes) {
    constexpr qint64 kib = 1024;
    constexpr qint64 mib = kib * 1024;
    constexpr qint64 gib = mib * 1024;
    if (bytes < kib)
        return QString::number(bytes) + QStringLiteral(" B");
    if (bytes < mib)
        return QString::number(double(bytes) / double(kib), 'f', 1) + QStringLiteral(" KB");
    if (bytes < gib)
        return QString::number(double(bytes) / double(mib), 'f', 1) + QStringLiteral(" MB");
    return QString::number(double(bytes) / double(gib), 'f', 1) + QStringLiteral(" GB");
}

} // namespace qf
