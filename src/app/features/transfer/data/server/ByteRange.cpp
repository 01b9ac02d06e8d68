/*
 * Turns the text of a byte range into inclusive offsets checked against a file's size.
 */
#include "features/transfer/data/server/ByteRange.h"

#include "common/utils/Json.h"

#include <QList>

namespace qf::http {

namespace {

qint64 parseDecimal(const QByteArray &text) {
    const QByteArray trimmed = text.trimmed();
    bool ok = false;
    const qint64 value = trimmed.toLongLong(&ok, 10);
    if (!ok)
        throw FormatError(QStringLiteral("Invalid range number: ") + QString::fromUtf8(text));
    return value;
}

} // namespace

std::optional<ByteRange> parseByteRange(const QByteArray &afterBytesPrefix, qint64 size) {
    const QList<QByteArray> parts = afterBytesPrefix.split('-');
    ByteRange range;
    range.start = parts[0].isEmpty() ? 0 : parseDecimal(parts[0]);
    range.end = parts.size() > 1 && !parts[1].isEmpty() ? parseDecimal(parts[1]) : size - 1;
    // An end past the last byte is refused, not clamped: 0-99 of 50 bytes gives nothing. With size
    // 0 no range passes, as start is either negative or >= size.
    if (range.start >= size || range.start < 0 || range.end >= size || range.end < range.start)
        return std::nullopt;
    return range;
}

} // namespace qf::http
