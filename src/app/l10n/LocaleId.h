#pragma once

#include <QLocale>
#include <QString>

namespace qf {

// A locale as language, script and country codes ("zh", "Hant", "TW"); empty parts are absent.
struct LocaleId {
    QString languageCode;
    QString scriptCode;
    QString countryCode;

    // Reads "pt_BR", "pt-BR", "zh_Hant_TW", "in"; the result is canonical.
    static LocaleId parse(const QString &name);
    // The locale as the platform reports it: the script only where it is not the language's
    // usual one, so zh_TW stays without a script.
    static LocaleId fromQLocale(const QLocale &locale);
    // The user's first preferred interface language.
    static LocaleId system();

    // Deprecated codes become their current ones ("in" -> "id", "iw" -> "he", "DD" -> "DE").
    // Codes that are not well-formed are left as they are.
    LocaleId canonical() const;

    bool isEmpty() const { return languageCode.isEmpty(); }
    // Parts joined with "_": "en", "zh_Hant", "pt_BR".
    QString name() const;

    friend bool operator==(const LocaleId &, const LocaleId &) = default;
};

} // namespace qf
