/*
 * Picks a font family for the interface language: the first preferred family that is installed, or
 * an empty string when the language has no preference or none is installed.
 */
#include "l10n/InterfaceFont.h"

#include <QFontDatabase>

namespace qf {

namespace {

QStringList preferredFamilies(const LocaleId &locale) {
    const QString language = locale.languageCode;
    if (language == u"ar" || language == u"fa")
        return {QStringLiteral("Noto Sans Arabic"), QStringLiteral("Noto Naskh Arabic")};
    // Naskh first: Nastaliq's tall lines do not fit the fixed rows of cards and bars.
    if (language == u"ur")
        return {QStringLiteral("Noto Naskh Arabic"), QStringLiteral("Noto Nastaliq Urdu")};
    if (language == u"zh") {
        // The script or the region is enough: zh with country TW and no script gets TC, plain zh
        // gets SC.
        const bool traditional = locale.scriptCode == u"Hant" || locale.countryCode == u"TW" ||
                                 locale.countryCode == u"HK" || locale.countryCode == u"MO";
        return {traditional ? QStringLiteral("Noto Sans CJK TC") : QStringLiteral("Noto Sans CJK SC")};
    }
    if (language == u"ja")
        return {QStringLiteral("Noto Sans CJK JP")};
    if (language == u"ko")
        return {QStringLiteral("Noto Sans CJK KR")};
    return {};
}

} // namespace

QString interfaceFontFamily(const LocaleId &locale, const QStringList &installedFamilies) {
    // The match ignores case, and the name returned is spelled as in the preference list.
    for (const QString &family : preferredFamilies(locale))
        if (installedFamilies.contains(family, Qt::CaseInsensitive))
            return family;
    return {};
}

QString installedInterfaceFontFamily(const LocaleId &locale) {
    // QFontDatabase needs a QGuiApplication to exist.
    return interfaceFontFamily(locale, QFontDatabase::families());
}

} // namespace qf
