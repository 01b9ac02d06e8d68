/*
 * Turns locale names into language, script and country codes and brings them to ICU's canonical
 * form. parse() splits the text and hands the parts to canonical(), which joins them again with
 * name() for ICU; the two entry points for the platform's locales go through parse(), so their
 * results are canonical too. Codes that fail the pattern check, or that ICU marks as bogus, come
 * back unchanged rather than as an error.
 */
#include "l10n/LocaleId.h"

#include <QRegularExpression>
#include <unicode/locid.h>

namespace qf {
namespace {

bool isWellFormed(const LocaleId &locale) {
    static const QRegularExpression language(QStringLiteral("^[A-Za-z]{2,3}$|^[A-Za-z]{5,8}$"));
    static const QRegularExpression script(QStringLiteral("^([A-Za-z]{4})?$"));
    static const QRegularExpression country(QStringLiteral("^([A-Za-z]{2}|[0-9]{3})?$"));
    return language.match(locale.languageCode).hasMatch() && script.match(locale.scriptCode).hasMatch() &&
           country.match(locale.countryCode).hasMatch();
}

QString fromLatin1(const char *text) { return QString::fromLatin1(text); }

} // namespace

LocaleId LocaleId::parse(const QString &name) {
    const QStringList parts = QString(name).replace(QLatin1Char('-'), QLatin1Char('_')).split(QLatin1Char('_'));
    LocaleId locale;
    locale.languageCode = parts.value(0);
    int next = 1;
    // Only a second part of four characters is a script: "zh_Hant_TW" moves next to 2 and reads TW
    // as the country, while "pt_BR" leaves it at 1. Parts past the end read as empty.
    if (parts.value(next).size() == 4)
        locale.scriptCode = parts.value(next++);
    locale.countryCode = parts.value(next);
    return locale.canonical();
}

LocaleId LocaleId::fromQLocale(const QLocale &locale) { return parse(locale.bcp47Name()); }

LocaleId LocaleId::system() {
    const QStringList preferred = QLocale::system().uiLanguages();
    return preferred.isEmpty() ? fromQLocale(QLocale::system()) : parse(preferred.first());
}

LocaleId LocaleId::canonical() const {
    if (!isWellFormed(*this))
        return *this;
    const icu::Locale icuLocale = icu::Locale::createCanonical(name().toLatin1().constData());
    if (icuLocale.isBogus())
        return *this;
    return LocaleId{fromLatin1(icuLocale.getLanguage()), fromLatin1(icuLocale.getScript()),
                    fromLatin1(icuLocale.getCountry())};
}

QString LocaleId::name() const {
    QStringList parts{languageCode};
    if (!scriptCode.isEmpty())
        parts << scriptCode;
    if (!countryCode.isEmpty())
        parts << countryCode;
    return parts.join(QLatin1Char('_'));
}

} // namespace qf
