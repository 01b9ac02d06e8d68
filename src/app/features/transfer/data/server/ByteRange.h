#pragma once

#include <QByteArray>
#include <optional>

namespace qf::http {

struct ByteRange {
    qint64 start = 0;
    qint64 end = 0; // inclusive
    qint64 length() const { return end - start + 1; }
};

// The range of a "Range" header value that starts with "bytes=". The text after "bytes=" is
// split at every "-": the first part is the start (empty: 0), the second the inclusive end
// (absent or empty: the last byte); further parts are ignored. So "-500" is 0..500, not a
// suffix. Returns nothing when the range does not fit the file; throws FormatError when a
// number is not a decimal integer.
std::optional<ByteRange> parseByteRange(const QByteArray &afterBytesPrefix, qint64 size);

} // namespace qf::http
