/*
 * Tests single UTF-16 code units and rewrites text by that test. Replacing keeps the length of the
 * text, one unit for one, while escaping lengthens it.
 */
#include "common/utils/UnsafeText.h"

#include <algorithm>

namespace qf {

bool isUnsafeTextCharacter(char16_t c) {
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
}

QString replaceUnsafeCharacters(const QString &text, QChar replacement) {
    QString result = text;
    for (QChar &c : result)
        if (isUnsafeTextCharacter(c.unicode()))
            c = replacement;
    return result;
}

// Backslashes already in the text pass unchanged, so the result is meant for reading and cannot be
// turned back reliably.
QString escapeUnsafeCharacters(const QString &text) {
    // Text that needs no escape is returned as the same implicitly shared string.
    if (std::none_of(text.begin(), text.end(), [](QChar c) { return isUnsafeTextCharacter(c.unicode()); }))
        return text;
    QString result;
    result.reserve(text.size() + 16);
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (!isUnsafeTextCharacter(u))
            result += c;
        else if (u < 0x100)
            result += QStringLiteral("\\x%1").arg(uint(u), 2, 16, QLatin1Char('0'));
        else
            result += QStringLiteral("\\u%1").arg(uint(u), 4, 16, QLatin1Char('0'));
    }
    return result;
}

} // namespace qf
