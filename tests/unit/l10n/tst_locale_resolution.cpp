/*
 * Follows a locale code from its raw spelling to the catalogue that serves it. LocaleId::parse
 * brings the code into canonical form, resolveLocale picks the best supported locale and ends at
 * English when nothing fits, and the delegate loads the catalogue. The delegate and
 * lookupAppLocalizations are strict where resolveLocale is lenient: they throw
 * UnsupportedLocaleError for a language without a catalogue. The tests also pin the list of
 * supported locales and its right-to-left members.
 */
#include "AppLocalizationsDelegate.h"
#include "features/settings/domain/Settings.h"
#include "l10n/LocaleResolution.h"

#include <QTest>

using namespace qf;
using namespace Qt::StringLiterals;

namespace {

// Takes the path of a stored setting: Settings splits the code, and the parts go straight into a
// LocaleId without passing through parse. The country stays empty.
std::optional<LocaleId> fromSettings(const QString &localeCode) {
    Settings settings;
    settings.localeCode = localeCode;
    const auto locale = settings.locale();
    return LocaleId{locale->languageCode, locale->scriptCode, {}};
}

} // namespace

class TestLocaleResolution : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void canonicalForm_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("canonical");
        QTest::newRow("deprecated Indonesian") << u"in"_s << u"id"_s;
        QTest::newRow("deprecated Hebrew") << u"iw_IL"_s << u"he_IL"_s;
        // Replacement covers the country as well as the language: DD becomes DE.
        QTest::newRow("deprecated country") << u"de_DD"_s << u"de_DE"_s;
        QTest::newRow("BCP 47 separators and case") << u"ZH-hant-tw"_s << u"zh_Hant_TW"_s;
        // Nothing is added to a code that lacks a part, so no script appears here.
        QTest::newRow("country without script") << u"pt_BR"_s << u"pt_BR"_s;
    }
    void canonicalForm() {
        QFETCH(QString, input);
        QFETCH(QString, canonical);
        QCOMPARE(LocaleId::parse(input).name(), canonical);
    }

    void malformedCodesAreLeftAlone() {
        // The whole text is put into the language field, which parse would have split. canonical()
        // must hand such a value back unchanged.
        const LocaleId odd{u"a_b_c"_s, {}, {}};
        QCOMPARE(odd.canonical(), odd);
    }

    void resolvesAgainstSupportedLocales_data() {
        QTest::addColumn<std::optional<LocaleId>>("requested");
        QTest::addColumn<QString>("resolved");
        QTest::newRow("no locale") << std::optional<LocaleId>() << u"en"_s;
        QTest::newRow("British English") << std::optional(LocaleId::parse(u"en_GB"_s)) << u"en"_s;
        QTest::newRow("Brazilian Portuguese") << std::optional(LocaleId::parse(u"pt_BR"_s)) << u"pt"_s;
        // The country does not imply a script: without Hant in the code, Taiwan gets zh and not
        // zh_Hant.
        QTest::newRow("Chinese of Taiwan, no script") << std::optional(LocaleId::parse(u"zh_TW"_s)) << u"zh"_s;
        // No entry has the country HK, so language and script decide together, ahead of the plain
        // zh.
        QTest::newRow("Traditional Chinese of Hong Kong")
            << std::optional(LocaleId::parse(u"zh_Hant_HK"_s)) << u"zh_Hant"_s;
        // The supported list has no zh_Hans, so the language alone matches and gives zh.
        QTest::newRow("Simplified Chinese system") << std::optional(LocaleId::parse(u"zh_Hans_CN"_s)) << u"zh"_s;
        QTest::newRow("stored zh_Hant") << fromSettings(u"zh_Hant"_s) << u"zh_Hant"_s;
        QTest::newRow("stored zh_Hans") << fromSettings(u"zh_Hans"_s) << u"zh"_s;
        // The stored form with three parts matches nothing and ends at English, although parse
        // handles zh_Hant_HK above.
        QTest::newRow("stored three-part code") << fromSettings(u"zh_Hant_TW"_s) << u"en"_s;
        QTest::newRow("deprecated in") << std::optional(LocaleId::parse(u"in"_s)) << u"id"_s;
        // This value is built without parse and still says "in", so resolveLocale has to bring it
        // into canonical form itself before matching.
        QTest::newRow("deprecated in, uncanonical value") << std::optional(LocaleId{u"in"_s, {}, u"ID"_s}) << u"id"_s;
        // The last resort is English by name, not the first supported entry, which is ar.
        QTest::newRow("Swedish") << std::optional(LocaleId::parse(u"sv_SE"_s)) << u"en"_s;
        QTest::newRow("Serbian in Latin script") << std::optional(LocaleId::parse(u"sr_Latn"_s)) << u"en"_s;
        QTest::newRow("empty language") << std::optional(LocaleId{}) << u"en"_s;
    }
    void resolvesAgainstSupportedLocales() {
        QFETCH(std::optional<LocaleId>, requested);
        QFETCH(QString, resolved);
        QCOMPARE(resolveLocale(requested, supportedLocales()).name(), resolved);
    }

    // pt stands before pt_BR in the list, so taking the first entry with the right language would
    // give pt for both requests. pt_PT has no exact entry and does fall back to pt.
    void exactMatchWinsOverLanguageMatch() {
        const QList<LocaleId> supported{LocaleId::parse(u"en"_s), LocaleId::parse(u"pt"_s),
                                        LocaleId::parse(u"pt_BR"_s)};
        QCOMPARE(resolveLocale(LocaleId::parse(u"pt_BR"_s), supported).name(), u"pt_BR"_s);
        QCOMPARE(resolveLocale(LocaleId::parse(u"pt_PT"_s), supported).name(), u"pt"_s);
    }

    void supportedLocalesInDeclarationOrder() {
        QStringList names;
        for (const LocaleId &locale : supportedLocales())
            names << locale.name();
        // Joined into one string so that a failure shows the whole list. Adding or moving a
        // language needs a change here.
        QCOMPARE(names.join(u' '), u"ar de en es fa fr hi id it ja ko pl pt ru th tr ur vi zh zh_Hant"_s);
    }

    void loaderPicksCatalogue_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<bool>("supported");
        QTest::addColumn<QString>("catalogue");
        QTest::newRow("en_GB") << u"en_GB"_s << true << u"en"_s;
        QTest::newRow("pt_BR") << u"pt_BR"_s << true << u"pt"_s;
        QTest::newRow("zh_TW") << u"zh_TW"_s << true << u"zh"_s;
        QTest::newRow("zh_Hant") << u"zh_Hant"_s << true << u"zh_Hant"_s;
        QTest::newRow("zh_Hant_TW") << u"zh_Hant_TW"_s << true << u"zh_Hant"_s;
        QTest::newRow("zh_Hans_SG") << u"zh_Hans_SG"_s << true << u"zh"_s;
        QTest::newRow("in") << u"in"_s << true << u"id"_s;
        QTest::newRow("ar_EG") << u"ar_EG"_s << true << u"ar"_s;
        QTest::newRow("nl") << u"nl"_s << false << QString();
        // parse turns iw into he, and Hebrew is not among the supported locales, so the modern
        // code does not help.
        QTest::newRow("iw") << u"iw"_s << false << QString();
    }
    void loaderPicksCatalogue() {
        QFETCH(QString, locale);
        QFETCH(bool, supported);
        QFETCH(QString, catalogue);
        const test::AppLocalizationsDelegate delegate;
        // isSupported and load must agree: the branches below expect a catalogue for each
        // supported row and an exception for the others.
        QCOMPARE(delegate.isSupported(LocaleId::parse(locale)), supported);
        if (supported) {
            const AppLocalizations loaded = delegate.load(LocaleId::parse(locale));
            QCOMPARE(loaded.localeName(), catalogue);
            // Catalogues never change while the program runs: a second load reads nothing again.
            QCOMPARE(&delegate.load(LocaleId::parse(locale)).catalogue(), &loaded.catalogue());
        } else {
            QVERIFY_THROWS_EXCEPTION(UnsupportedLocaleError, delegate.load(LocaleId::parse(locale)));
        }
    }

    void unsupportedLocaleErrorNamesTheLocale() {
        try {
            // The lookup does not fall back to English, so a caller with an arbitrary locale has
            // to resolve it first.
            lookupAppLocalizations(LocaleId::parse(u"sv_SE"_s));
            QFAIL("Swedish has no catalogue");
        } catch (const UnsupportedLocaleError &error) {
            const QString message = QString::fromUtf8(error.what());
            QVERIFY2(message.startsWith(u"AppLocalizations.delegate failed to load unsupported locale \"sv_SE\". "_s),
                     qPrintable(message));
        }
    }

    void rightToLeftLanguages() {
        QStringList rightToLeft;
        for (const LocaleId &locale : supportedLocales()) {
            if (isRightToLeft(locale))
                rightToLeft << locale.name();
        }
        // The expected order is that of supportedLocales(), which the loop follows.
        QCOMPARE(rightToLeft, QStringList({u"ar"_s, u"fa"_s, u"ur"_s}));
    }
};

QTEST_GUILESS_MAIN(TestLocaleResolution)
#include "tst_locale_resolution.moc"
