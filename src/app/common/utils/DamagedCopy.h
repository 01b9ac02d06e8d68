#pragma once

#include <QByteArray>
#include <QString>

namespace qf {

class PreferencesStore;

// A repair of damaged stored state keeps the damaged text first, so that nothing the user had is
// destroyed by it and it can still be looked at or restored by hand.

// Writes `content` beside `path` as "<name>.damaged-<timestamp>", unless a copy with the same
// bytes is already there (a file read again before the next save). Returns the copy's path.
// Throws PlatformError when the copy cannot be written.
QString keepDamagedFileCopy(const QString &path, const QByteArray &content);

// Copies a damaged preferences value under "<key>_damaged". A different older copy there stays,
// and this one goes under "<key>_damaged-<timestamp>". Throws when the store refuses the write.
void keepDamagedValue(PreferencesStore &store, const QString &key, const QString &value);

} // namespace qf
