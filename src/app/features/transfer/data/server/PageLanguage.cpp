/*
 * Chooses the page language from a browser's header and holds the texts for each supported locale.
 * Header parts become weighted ranges, which are sorted by weight and tried in turn until one
 * resolves to a supported locale. The catalogue object loads its texts in its constructor and
 * afterwards only looks them up by locale.
 */
#include "features/transfer/data/server/PageLanguage.h"

#include "l10n/LocaleResolution.h"
#include "l10n/LocalizationLookup.h"

#include <algorithm>

namespace qf::http {

namespace {

// Limits the ranges kept; a part that is skipped takes no place.
constexpr int maxRanges = 32;

struct LanguageRange {
    LocaleId locale;
    int weight = 1000; // q in thousandths
    int order = 0;
};

// "q=0.8" as thousandths; nullopt when malformed.
std::optional<int> weightOf(QByteArrayView parameter) {
    const QByteArray text = parameter.toByteArray().trimmed();
    if (!text.startsWith("q=") && !text.startsWith("Q="))
        return std::nullopt;
    bool ok = false;
    const double q = text.mid(2).toDouble(&ok);
    if (!ok || q < 0 || q > 1)
        return std::nullopt;
    // Adding a half rounds to the nearest thousandth: 0.8 gives 800.5, cut to 800. Plain cutting
    // could lose one when the product lands just below a whole number.
    return int(q * 1000 + 0.5);
}

std::optional<LocaleId> supportedMatch(LocaleId wanted) {
    const LocaleId english{QStringLiteral("en"), {}, {}};
    // Browsers name Traditional Chinese by its regions.
    static const QStringList traditionalRegions{QStringLiteral("TW"), QStringLiteral("HK"), QStringLiteral("MO")};
    // Only a tag without a script is filled in: "zh-TW" is treated as "zh-Hant-TW", while
    // "zh-Hans-TW" keeps the script it asks for.
    if (wanted.languageCode == QLatin1String("zh") && wanted.scriptCode.isEmpty() &&
        traditionalRegions.contains(wanted.countryCode))
        wanted.scriptCode = QStringLiteral("Hant");
    const LocaleId resolved = resolveLocale(wanted, supportedLocales());
    // resolveLocale falls back to English; only a real match counts here.
    if (resolved == english && wanted.canonical().languageCode != english.languageCode)
        return std::nullopt;
    return resolved;
}

} // namespace

LocaleId pageLocaleFor(QByteArrayView acceptLanguage) {
    QList<LanguageRange> ranges;
    int order = 0;
    for (const QByteArray &part : acceptLanguage.toByteArray().split(',')) {
        if (ranges.size() >= maxRanges)
            break;
        const QList<QByteArray> pieces = part.split(';');
        const QByteArray tag = pieces.first().trimmed();
        // A wildcard names no language to match, so it is passed over and the English fallback
        // covers it.
        if (tag.isEmpty() || tag == "*" || tag.size() > 35)
            continue;
        LanguageRange range;
        range.locale = LocaleId::parse(QString::fromLatin1(tag));
        range.order = order++;
        bool malformed = false;
        for (qsizetype i = 1; i < pieces.size(); ++i) {
            // An unknown parameter is ignored, but a bad weight drops the whole range: "de;x=1"
            // stays at 1000, "de;q=2" is left out.
            if (const auto weight = weightOf(pieces[i]))
                range.weight = *weight;
            else if (pieces[i].trimmed().startsWith("q=") || pieces[i].trimmed().startsWith("Q="))
                malformed = true;
        }
        if (!malformed && range.weight > 0 && !range.locale.isEmpty())
            ranges.append(range);
    }
    // The sort is stable, so ranges of equal weight keep the header's order. For "de;q=0.5,fr,it"
    // the order tried is fr, it, de.
    std::stable_sort(ranges.begin(), ranges.end(),
                     [](const LanguageRange &a, const LanguageRange &b) { return a.weight > b.weight; });
    for (const LanguageRange &range : ranges) {
        if (const auto match = supportedMatch(range.locale))
            return *match;
    }
    return LocaleId{QStringLiteral("en"), {}, {}};
}

PageCatalogues::PageCatalogues() {
    // Both lists are filled in step, so one index serves a locale and its texts.
    for (const LocaleId &locale : supportedLocales()) {
        locales_.append(locale);
        texts_.append(lookupAppLocalizations(locale));
    }
}

const AppLocalizations &PageCatalogues::texts(const LocaleId &locale) const {
    const qsizetype index = locales_.indexOf(locale);
    if (index >= 0)
        return texts_[index];
    // Relies on English being among the supported locales; otherwise the index would be -1.
    return texts_[locales_.indexOf(LocaleId{QStringLiteral("en"), {}, {}})];
}

} // namespace qf::http
