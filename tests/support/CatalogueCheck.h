#pragma once

#include "l10n/Catalogue.h"

#include <QStringList>

namespace qf {

// The faults of a translated catalogue measured against the reference (English) one: missing or
// unknown keys, texts that do not parse, arguments lost, added or changed in kind, plural texts
// without every CLDR category of the language, plural forms used for several counts that do not
// show the count, and the product name translated. Empty when the catalogue is sound. Only the
// catalogue's own texts count, not its fallback's.
QStringList checkCatalogue(const Catalogue &candidate, const Catalogue &reference);

} // namespace qf
