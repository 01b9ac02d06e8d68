#include "l10n/LocaleResolution.h"

#include <algorithm>
#include <functional>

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

    const auto firstWhere = [&](const std::function<bool(const LocaleId &)> &matches) -> std::optional<LocaleId> {
        for (const LocaleId &candidate : supported) {
            if (matches(candidate.canonical()))
                return candidate;
        }
        return std::nullopt;
    };
    const auto sameLanguage = [&](const LocaleId &c) { return c.languageCode == wanted.languageCode; };

    if (auto exact = firstWhere([&](const LocaleId &c) { return c == wanted; }))
        return *exact;
    if (auto script = firstWhere([&](const LocaleId &c) { return sameLanguage(c) && c.scriptCode == wanted.scriptCode; }))
        return *script;
    if (auto language = firstWhere([&](const LocaleId &c) { return sameLanguage(c) && c.scriptCode.isEmpty(); }))
        return *language;
    return english;
}

bool isRightToLeft(const LocaleId &locale) {
    static const QStringList rightToLeft{QStringLiteral("ar"), QStringLiteral("fa"), QStringLiteral("ur")};
    return rightToLeft.contains(locale.canonical().languageCode);
}

} // namespace qf
