#pragma once

#include "l10n/AppLocalizations.h"
#include "l10n/LocaleId.h"

#include <stdexcept>

namespace qf {

// Asked for a locale that no catalogue covers.
class UnsupportedLocaleError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Chinese in the Traditional script, else the catalogue of the language. Throws
// UnsupportedLocaleError for a language without a catalogue.
AppLocalizations lookupAppLocalizations(const LocaleId &locale);

} // namespace qf
