/*
 * Escapes in a single pass over the UTF-16 units, so the '&' of an entity just written is not
 * escaped again: "<&" becomes "&lt;&amp;".
 */
#include "features/transfer/data/server/HtmlEscape.h"

#include "common/utils/UnsafeText.h"

namespace qf::http {

QString escapeHtml(QStringView text, LineBreaks lineBreaks) {
    const bool keep = lineBreaks == LineBreaks::keep;
    QString escaped;
    escaped.reserve(text.size() + text.size() / 8);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'&': escaped += QLatin1String("&amp;"); break;
        case u'<': escaped += QLatin1String("&lt;"); break;
        case u'>': escaped += QLatin1String("&gt;"); break;
        case u'"': escaped += QLatin1String("&quot;"); break;
        case u'\'': escaped += QLatin1String("&#39;"); break;
        case u'\r':
            // With keep, "a\r\nb" becomes "a\nb" and a lone CR vanishes; otherwise CR and LF each
            // become U+FFFD.
            if (!keep)
                escaped += QChar(QChar::ReplacementCharacter);
            break; // a text's CRLF is one line break
        case u'\n':
        case u'\t': escaped += keep ? c : QChar(QChar::ReplacementCharacter); break;
        default: escaped += isUnsafeTextCharacter(c.unicode()) ? QChar(QChar::ReplacementCharacter) : c;
        }
    }
    return escaped;
}

} // namespace qf::http
