/*
 * Builds a download header value that carries the file name in two forms, and picks a media type
 * from the name alone.
 */
#include "features/transfer/data/server/ContentDisposition.h"

#include <QMimeDatabase>

namespace qf::http {

namespace {

bool isUnreserved(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           QByteArrayView("-_.!~*'()").contains(c);
}

} // namespace

QByteArray encodeFilenameForHeader(const QString &name) {
    QByteArray fallback;
    // Walks whole code points, not UTF-16 units, so an emoji becomes one underscore instead of
    // two.
    for (const char32_t codePoint : name.toUcs4()) {
        if (codePoint < 0x20 || codePoint > 0x7E) {
            fallback += '_';
            continue;
        }
        const char c = char(codePoint);
        if (c == '"' || c == '\\')
            fallback += '\\';
        fallback += c;
    }
    static const char hex[] = "0123456789ABCDEF";
    QByteArray encoded;
    for (const char c : name.toUtf8()) {
        if (isUnreserved(c)) {
            encoded += c;
        } else {
            // Where char is signed, a byte such as 0xC3 would be negative and index before hex;
            // unsigned, it gives %C3.
            const auto byte = static_cast<unsigned char>(c);
            encoded += '%';
            encoded += hex[byte >> 4];
            encoded += hex[byte & 0x0F];
        }
    }
    return "attachment; filename=\"" + fallback + "\"; filename*=UTF-8''" + encoded;
}

QByteArray mediaTypeForName(const QString &name) {
    static const QMimeDatabase database;
    // MatchExtension looks only at the name, so the file need not exist.
    const QMimeType type = database.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault())
        return "application/octet-stream";
    return type.name().toLatin1();
}

} // namespace qf::http
