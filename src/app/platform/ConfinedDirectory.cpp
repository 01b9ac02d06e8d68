/*
 * Checks names by their text alone, without touching the disk: "a/b.txt" passes, while "a//b",
 * "a/" and "a/../b" are refused.
 */
#include "platform/ConfinedDirectory.h"

namespace qf {

bool ConfinedDirectory::isAcceptedName(const QString &name) {
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QChar(0)))
        return false;
    for (const QStringView component : QStringView(name).split(QLatin1Char('/'))) {
        if (component.isEmpty() || component == u"." || component == u"..")
            return false;
    }
    return true;
}

} // namespace qf
