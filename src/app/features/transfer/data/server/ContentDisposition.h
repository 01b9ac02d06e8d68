#pragma once

#include <QByteArray>
#include <QString>

namespace qf::http {

// "attachment; filename=\"<ASCII fallback>\"; filename*=UTF-8''<percent-encoded name>".
// The fallback replaces every character outside printable ASCII with "_" and escapes quotes
// and backslashes as a quoted string must.
QByteArray encodeFilenameForHeader(const QString &name);

// The media type for a file name by its extension; "application/octet-stream" when unknown.
QByteArray mediaTypeForName(const QString &name);

} // namespace qf::http
