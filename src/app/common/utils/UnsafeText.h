#pragma once

#include <QString>

namespace qf {

// Characters that text from another device must never carry into a terminal or a file name:
// C0 controls, DEL, C1 controls, and the bidirectional overrides and isolates that make a
// name read differently from what it is ("invoice\u202etxt.exe").
bool isUnsafeTextCharacter(char16_t c);

// `text` with every such character replaced by `replacement`.
QString replaceUnsafeCharacters(const QString &text, QChar replacement);

// `text` with every such character written out as an escape: "\x1b" below U+0100, "\u202e"
// above. What remains prints as it reads.
QString escapeUnsafeCharacters(const QString &text);

} // namespace qf
