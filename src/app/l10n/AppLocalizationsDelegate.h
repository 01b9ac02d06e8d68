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

// Loads catalogues for the interface.
class AppLocalizationsDelegate {
public:
    // True for the nineteen catalogue languages, whatever the script or country.
    bool isSupported(const LocaleId &locale) const;
    // The catalogue of the locale, ready at once. Throws UnsupportedLocaleError.
    AppLocalizations load(const LocaleId &locale) const;
    // Catalogues never change while the program runs.
    bool shouldReload(const AppLocalizationsDelegate &) const { return false; }
};

// Chinese in the Traditional script, else the catalogue of the language. Throws
// UnsupportedLocaleError for a language without a catalogue.
AppLocalizations lookupAppLocalizations(const LocaleId &locale);

} // namespace qf
