#pragma once

#include <QString>
#include <QStringView>

namespace qf::http {

// Text from another device made safe inside HTML text and double- or single-quoted attribute
// values: & < > " ' become entities, and controls (NUL included) and bidirectional overrides
// and isolates become U+FFFD, so a name can neither end its element nor read as another name.
// A multi-line text keeps its line breaks and tabs.
enum class LineBreaks { replace, keep };
QString escapeHtml(QStringView text, LineBreaks lineBreaks = LineBreaks::replace);

} // namespace qf::http
