#pragma once

#include "l10n/AppLocalizations.h"
#include "l10n/LocaleId.h"

#include <QByteArrayView>
#include <QList>

namespace qf::http {

// The interface language a browser asks for in "Accept-Language": the supported locale of the
// highest-weighted range that has one (q=0 excludes), English when none does. Only the first
// ranges of an overlong header are read.
LocaleId pageLocaleFor(QByteArrayView acceptLanguage);

// The texts of every interface language, read once from the bundled catalogues and never
// changed afterwards, so the server thread can read them without touching the window's.
class PageCatalogues {
public:
    PageCatalogues();
    // English for a locale without a catalogue.
    const AppLocalizations &texts(const LocaleId &locale) const;

private:
    QList<LocaleId> locales_;
    QList<AppLocalizations> texts_;
};

} // namespace qf::http
