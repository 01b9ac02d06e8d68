#pragma once

#include "l10n/LocaleResolution.h"
#include "l10n/LocalizationLookup.h"

#include <algorithm>

namespace qf::test {

// What the interface asks of the catalogues: which locales have one, and loading it.
class AppLocalizationsDelegate {
public:
    // True for the catalogue languages, whatever the script or country.
    bool isSupported(const LocaleId &locale) const {
        const QString language = locale.canonical().languageCode;
        const QList<LocaleId> supported = supportedLocales();
        return std::any_of(supported.cbegin(), supported.cend(), [&](const LocaleId &candidate) {
            return candidate.scriptCode.isEmpty() && candidate.languageCode == language;
        });
    }
    // The catalogue of the locale, ready at once. Throws UnsupportedLocaleError.
    AppLocalizations load(const LocaleId &locale) const { return lookupAppLocalizations(locale); }
};

} // namespace qf::test
