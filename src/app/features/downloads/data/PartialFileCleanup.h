#pragma once

#include "platform/ConfinedDirectory.h"

#include <QDateTime>
#include <QSet>
#include <QStringList>
#include <optional>

namespace qf {

// The name of the partial file `partialPath` in `folder`; nothing when it is not directly in it.
std::optional<QString> partialFileName(const QString &folder, const QString &partialPath);

// Removes the partial file at `partialPath` beneath its folder; a link of that name goes, never
// what it points at. Touches the disk: never call it on the window's thread.
void removePartialFile(ConfinedFileSystem &files, const QString &partialPath);

// Removes the partial files ("<name>.<task id>.part") in `folders` that are not in `ownedPaths`
// and were last written before `olderThan`; other files, links and folders stay. Touches the
// disk: never call it on the window's thread. Returns the removed paths.
QStringList removeOrphanedPartialFiles(ConfinedFileSystem &files, const QStringList &folders,
                                       const QSet<QString> &ownedPaths, const QDateTime &olderThan);

} // namespace qf
