#pragma once

#include <QString>

namespace qf {

// A random version-4 UUID in its canonical 36-character form.
QString newUuid();
// The current time in milliseconds since the Unix epoch, as decimal text.
QString newMillisecondsId();

} // namespace qf
