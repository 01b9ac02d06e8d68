#pragma once

#include "features/downloads/domain/RemoteFile.h"

#include <QByteArray>
#include <QList>
#include <optional>

namespace qf {

// Reads another device's list of shared files without building the document: each item is
// checked as soon as it closes, values nobody reads are skipped, and the nesting depth and the
// number of items are bounded. A body that goes wrong is refused at the first wrong shape.
class ListingReader {
public:
    static constexpr qint64 maxBytes = 8 * 1024 * 1024;
    static constexpr int maxDepth = 16;
    static constexpr int maxItems = 10000;

    // The whole body; throws FormatError when it is not a listing.
    static QList<RemoteFile> read(const QByteArray &body);

    // The start of a body still arriving: why it can no longer become a listing, or null while it
    // still can.
    static std::optional<QString> refusal(const QByteArray &start);
};

} // namespace qf
