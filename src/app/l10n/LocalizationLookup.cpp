/*
 * Finds the catalogue for a locale and gives out its texts. lookupAppLocalizations() picks a
 * bundled catalogue, and the AppLocalizations it returns shares ownership of it. A plain lookup is
 * a format() without arguments, so both go through the same message formatter and fall back to the
 * raw pattern in the same way.
 */
#include "l10n/LocalizationLookup.h"

#include "l10n/LocaleResolution.h"
#include "main/Logger.h"

namespace qf {
namespace {

bool hasCatalogueFor(const QString &languageCode) {
    for (const LocaleId &supported : supportedLocales()) {
        // Entries with a script do not count: they have a branch of their own in the lookup, and
        // only a plain entry stands for a catalogue named after the language alone.
        if (supported.scriptCode.isEmpty() && supported.languageCode == languageCode)
            return true;
    }
    return false;
}

} // namespace

AppLocalizations::AppLocalizations(std::shared_ptr<const Catalogue> catalogue) : catalogue_(std::move(catalogue)) {}

QString AppLocalizations::localeName() const { return catalogue_->localeName(); }

QString AppLocalizations::lookup(const QString &key) const { return format(key, {}); }

QString AppLocalizations::format(const QString &key, const MessageArguments &arguments) const {
    const QString pattern = catalogue_->text(key);
    try {
        return formatMessage(pattern, localeName(), arguments);
    } catch (const MessageSyntaxError &) {
        // Catalogue tests keep this from happening; show the raw text rather than nothing.
        logger(lcL10n()).warning(QStringLiteral("unreadable text %1 in catalogue %2").arg(key, localeName()),
                                 std::current_exception());
        return pattern;
    }
}

AppLocalizations lookupAppLocalizations(const LocaleId &locale) {
    const LocaleId canonical = locale.canonical();
    // Must come before the language test, which zh_Hant would also pass and so get the plain zh
    // catalogue. The country plays no part: pt_BR gets pt.
    if (canonical.languageCode == QStringLiteral("zh") && canonical.scriptCode == QStringLiteral("Hant"))
        return AppLocalizations(Catalogue::bundled(QStringLiteral("zh_Hant")));
    if (hasCatalogueFor(canonical.languageCode))
        return AppLocalizations(Catalogue::bundled(canonical.languageCode));
    throw UnsupportedLocaleError("AppLocalizations.delegate failed to load unsupported locale \"" +
                                 locale.name().toStdString() +
                                 "\". This points to a fault in how the localization catalogues were generated: "
                                 "every supported locale must have one.");
}

} // namespace qf
