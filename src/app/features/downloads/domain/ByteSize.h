#pragma once

#include <QString>

namespace qf {

// A byte count as people read it: "512 B", "1.5 KB", "1024.0 MB", "1.0 GB" (powers of 1024,
// one decimal above bytes).
QString formatByteSize(qint64 bytes);

} // namespace qf
