/*
 * Holds the list of interface languages and matches a requested locale against it. resolveLocale()
 * canonicalises both sides before comparing and returns the entry as the supported list spells it,
 * not the locale that was asked for. The list is built once, on first use, and shared by
 * reference.
 */
#include "l10n/LocaleResolution.h"

#include <algorithm>

namespace qf {

const QList<LocaleId> &supportedLocales() {
    static const QList<LocaleId> locales = [] {
        QList<LocaleId> list;
        for (const char *code : {"ar", "de", "en", "es", "fa", "fr", "hi", "id", "it", "ja", "ko", "pl", "pt", "ru",
                                 "th", "tr", "ur", "vi", "zh"})
            list.append(LocaleId{QString::fromLatin1(code), {}, {}});
        list.append(LocaleId{QStringLiteral("zh"), QStringLiteral("Hant"), {}});
        return list;
    }();
    return locales;
}

LocaleId resolveLocale(const std::optional<LocaleId> &requested, const QList<LocaleId> &supported) {
    const LocaleId english{QStringLiteral("en"), {}, {}};
    if (!requested || requested->isEmpty())
        return english;
    const LocaleId wanted = requested->canonical();

    const auto firstWhere = [&](const auto &matches) -> std::optional<LocaleId> {
        for (const LocaleId &candidate : supported) {
            if (matches(candidate.canonical()))
                return candidate;
        }
        return std::nullopt;
    };
    const auto sameAll = [&](const LocaleId &c) { return c == wanted; };
    const auto sameScript = [&](const LocaleId &c) {
        return c.languageCode == wanted.languageCode && c.scriptCode == wanted.scriptCode;
    };
    const auto languageOnly = [&](const LocaleId &c) {
        return c.languageCode == wanted.languageCode && c.scriptCode.isEmpty();
    };
    // The order here is the priority. zh_Hant_TW fails the full match because of its country and
    // takes zh_Hant by script; pt_BR takes pt in the same step, as both scripts are empty; de_Latn
    // gets down to the language alone.
    for (const auto &match : {firstWhere(sameAll), firstWhere(sameScript), firstWhere(languageOnly)}) {
        if (match)
            return *match;
    }
    return english;
}

bool isRightToLeft(const LocaleId &locale) {
    static const QStringList rightToLeft{QStringLiteral("ar"), QStringLiteral("fa"), QStringLiteral("ur")};
    return rightToLeft.contains(locale.canonical().languageCode);
}

} // namespace qf
