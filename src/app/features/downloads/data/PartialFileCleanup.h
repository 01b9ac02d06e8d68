#pragma once

#include <QDateTime>
#include <QSet>
#include <QStringList>

namespace qf {

// Removes the partial files ("<name>.<task id>.part") in `folders` that are not in `ownedPaths`
// and were last written before `olderThan`; other files, links and folders stay. Touches the
// disk: never call it on the window's thread. Returns the removed paths.
QStringList removeOrphanedPartialFiles(const QStringList &folders, const QSet<QString> &ownedPaths,
                                       const QDateTime &olderThan);

} // namespace qf
