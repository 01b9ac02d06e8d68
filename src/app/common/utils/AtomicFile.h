#pragma once

#include <QByteArray>
#include <QString>

namespace qf {

// Replaces a file's whole content atomically: the bytes are written beside the file and renamed
// over it, so a crash mid-write leaves either the old or the new content, never a torn file.
// Creates missing parent folders. Throws PlatformError on failure.
void writeFileAtomically(const QString &path, const QByteArray &content);

// Reads a whole file; throws PlatformError when it exists but cannot be read.
QByteArray readWholeFile(const QString &path);

} // namespace qf
