#pragma once

#include "l10n/LocaleId.h"

#include <QStringList>

namespace qf {

// The font family for an interface language, the first of its preferred faces that is
// installed; empty to keep the toolkit's default. Chosen rather than left to fallback, which
// breaks Urdu joining (faces without U+06C1/U+06D2) and picks the wrong Han variants.
QString interfaceFontFamily(const LocaleId &locale, const QStringList &installedFamilies);

// The face for the locale among those installed on this system.
QString installedInterfaceFontFamily(const LocaleId &locale);

} // namespace qf
