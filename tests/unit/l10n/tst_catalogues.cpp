/*
 * Holds the message catalogues to fixed rules and pins what callers read out of them. Each bundled
 * catalogue must pass checkCatalogue against the bundled English, while small catalogues with one
 * planted fault must yield exactly the expected problem against fixtureReference. Other tests
 * cover input that fromJson refuses, the key-by-key fallback of Traditional Chinese, finished
 * English texts, and the plural forms picked for real counts. The slots ending in _data supply the
 * rows that Qt Test feeds to the slot of the same name.
 */
#include "CatalogueCheck.h"
#include "l10n/LocaleResolution.h"
#include "l10n/LocalizationLookup.h"

#include <QTest>

using namespace qf;
using namespace Qt::StringLiterals;

namespace {

std::shared_ptr<const Catalogue> english() { return Catalogue::bundled(u"en"_s); }

AppLocalizations englishTexts() { return AppLocalizations(english()); }

// A small reference catalogue for the checks below.
std::shared_ptr<const Catalogue> fixtureReference() {
    // Three keys, one for each kind of rule: title carries the product name, from carries an
    // argument, and found is a plural that shows its count. A faulty catalogue below must satisfy
    // the other rules, or it would report more than its one planted problem.
    return Catalogue::fromJson(u"en"_s, "{\"title\": \"QuillFerry\", \"from\": \"Files from {deviceName}\","
                                        " \"found\": \"{count, plural, one {{count} device found}"
                                        " other {{count} devices found}}\"}");
}

} // namespace

class TestCatalogues : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Every key present, every argument kept, every plural category of the language present,
    // every text parseable, the product name untouched.
    void everyCatalogueIsComplete_data() {
        QTest::addColumn<QString>("locale");
        // The rows come from supportedLocales(), so a newly supported language is checked without
        // a change here. English is among them and is then measured against itself.
        for (const LocaleId &locale : supportedLocales())
            QTest::newRow(qPrintable(locale.name())) << locale.name();
    }
    void everyCatalogueIsComplete() {
        QFETCH(QString, locale);
        const auto catalogue = Catalogue::bundled(locale);
        const QStringList problems = checkCatalogue(*catalogue, *english());
        // All problems are joined into the failure message, so one run shows everything wrong with
        // a language and not just the first finding.
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
        // The expected value is a filled optional, so a catalogue without appTitle fails here
        // instead of passing as an empty text.
        QCOMPARE(catalogue->ownText(u"appTitle"_s), std::optional(u"QuillFerry"_s));
    }

    // Equality works both ways: an accessor whose key English lacks fails, and so does an English
    // key that no accessor reads.
    void englishCatalogueDeclaresEveryAccessorKey() { QCOMPARE(english()->ownKeys(), AppLocalizations::keys()); }

    void checkFindsFaults_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QByteArray>("catalogue");
        QTest::addColumn<QString>("problem");

        // A found text with all four Russian plural categories, shared by the rows whose fault
        // lies elsewhere, so that the plural check adds no second problem to them.
        const QByteArray found = "\"found\": \"{count, plural, one {{count} f} few {{count} f} many {{count} f} "
                                 "other {{count} f}}\"";
        QTest::newRow("missing key") << u"ru"_s << QByteArray("{\"title\": \"QuillFerry\", " + found + "}")
                                     << u"ru.from: missing"_s;
        QTest::newRow("unknown key") << u"ru"_s
                                     << QByteArray("{\"title\": \"QuillFerry\", \"from\": \"{deviceName}\", " + found +
                                                   ", \"extra\": \"x\"}")
                                     << u"ru.extra: unknown key"_s;
        // A renamed argument is one problem that names both sets, not one for the lost name and
        // another for the new one.
        QTest::newRow("argument lost") << u"ru"_s
                                       << QByteArray("{\"title\": \"QuillFerry\", \"from\": \"{device}\", " + found +
                                                     "}")
                                       << u"ru.from: arguments {device}, expected {deviceName}"_s;
        // In ICU message syntax an apostrophe directly before a brace starts quoted text. In
        // d'{deviceName} the braces therefore become literal characters and no argument is left,
        // which is why the reported set is empty.
        QTest::newRow("argument swallowed by an apostrophe")
            << u"fr"_s
            << QByteArray("{\"title\": \"QuillFerry\", \"from\": \"Fichiers d'{deviceName}\", \"found\": "
                          "\"{count, plural, one {{count} f} many {{count} f} other {{count} f}}\"}")
            << u"fr.from: arguments {}, expected {deviceName}"_s;
        // Russian uses few for counts such as 2, 3 and 22. The text has one, many and other, so
        // exactly that form is lacking.
        QTest::newRow("plural category missing")
            << u"ru"_s
            << QByteArray("{\"title\": \"QuillFerry\", \"from\": \"{deviceName}\", \"found\": "
                          "\"{count, plural, one {{count} f} many {{count} f} other {{count} f}}\"}")
            << u"ru.found: plural lacks the form few"_s;
        // Japanese has the single category other, yet the message must remain a plural because the
        // reference has one. The count argument is still there, so the argument check alone would
        // let this pass.
        QTest::newRow("plural turned into plain text")
            << u"ja"_s << QByteArray("{\"title\": \"QuillFerry\", \"from\": \"{deviceName}\", \"found\": \"{count}\"}")
            << u"ja.found: count is not a plural"_s;
        // German plural rules know only one and other. A count of 0 takes other, so the zero text
        // could never appear.
        QTest::newRow("form never chosen")
            << u"de"_s
            << QByteArray("{\"title\": \"QuillFerry\", \"from\": \"{deviceName}\", \"found\": "
                          "\"{count, plural, zero {keine} one {{count} G} other {{count} G}}\"}")
            << u"de.found: plural form zero is never used"_s;
        // The Russian form one serves 1, 21, 31, 101 and so on. With a fixed "1 f", a count of 21
        // would be shown as 1.
        QTest::newRow("one form of 21 without the count")
            << u"ru"_s
            << QByteArray("{\"title\": \"QuillFerry\", \"from\": \"{deviceName}\", \"found\": "
                          "\"{count, plural, one {1 f} few {{count} f} many {{count} f} other {{count} f}}\"}")
            << u"ru.found: plural form one serves several counts but does not show the count"_s;
        // The closing brace of deviceName is missing, but the JSON around it is valid. fromJson
        // therefore accepts the catalogue, and the fault surfaces only when checkCatalogue parses
        // the message.
        QTest::newRow("syntax error") << u"de"_s
                                      << QByteArray("{\"title\": \"QuillFerry\", \"from\": \"{deviceName\", \"found\": "
                                                    "\"{count, plural, one {{count} G} other {{count} G}}\"}")
                                      << u"de.from: message syntax error"_s;
        QTest::newRow("product name translated")
            << u"de"_s
            << QByteArray("{\"title\": \"Federkiel\", \"from\": \"{deviceName}\", \"found\": "
                          "\"{count, plural, one {{count} G} other {{count} G}}\"}")
            << u"de.title: the product name is missing"_s;
    }
    void checkFindsFaults() {
        QFETCH(QString, locale);
        QFETCH(QByteArray, catalogue);
        QFETCH(QString, problem);
        const QStringList problems = checkCatalogue(*Catalogue::fromJson(locale, catalogue), *fixtureReference());
        // Exactly one problem shows that the fault has no side effects in other checks. QCOMPARE
        // leaves the slot on failure, so first() below is never called on an empty list.
        QCOMPARE(problems.size(), 1);
        // Only the start is compared, which leaves room for details after it, such as where a
        // syntax error lies.
        QVERIFY2(problems.first().startsWith(problem), qPrintable(problems.first()));
    }

    // The counterpart of the Russian row above: leaving out the count is a fault only where a form
    // serves several counts. Arabic few and many do serve several, so they keep {count} here.
    void singleValueFormsMayOmitTheCount() {
        // Arabic zero and two, and English one, each serve a single count.
        const auto arabic = Catalogue::fromJson(
            u"ar"_s, "{\"title\": \"QuillFerry\", \"from\": \"{deviceName}\", \"found\": \"{count, plural, zero {x} "
                     "one {x} two {x} few {{count} x} many {{count} x} other {{count} x}}\"}");
        QCOMPARE(checkCatalogue(*arabic, *fixtureReference()), QStringList());
    }

    // Three ways to miss the required shape: text that breaks off, valid JSON whose top level is
    // an array, and an object with a value that is not a string. The number 3 must not be turned
    // into the text "3".
    void notAJsonObjectOfTexts_data() {
        QTest::addColumn<QByteArray>("catalogue");
        QTest::newRow("not JSON") << QByteArray("{\"title\": ");
        QTest::newRow("array") << QByteArray("[\"title\"]");
        QTest::newRow("number value") << QByteArray("{\"title\": 3}");
    }
    void notAJsonObjectOfTexts() {
        QFETCH(QByteArray, catalogue);
        QVERIFY_THROWS_EXCEPTION(CatalogueError, Catalogue::fromJson(u"de"_s, catalogue));
    }

    // A key is looked up in the catalogue itself first, then in its fallback. Here a is found in
    // both and the Traditional text wins, b comes from Simplified, and c is in neither and gives
    // an empty text instead of an exception.
    void traditionalChineseFallsBackKeyByKey() {
        const auto simplified = Catalogue::fromJson(u"zh"_s, "{\"a\": \"简体 a\", \"b\": \"简体 b\"}");
        const auto traditional = Catalogue::fromJson(u"zh_Hant"_s, "{\"a\": \"繁體 a\"}", simplified);
        QCOMPARE(traditional->text(u"a"_s), u"繁體 a"_s);
        QCOMPARE(traditional->text(u"b"_s), u"简体 b"_s);
        QCOMPARE(traditional->text(u"c"_s), QString());

        const auto bundled = Catalogue::bundled(u"zh_Hant"_s);
        // The bundled catalogue must come with its fallback already linked, and the link is
        // checked before the next line follows it.
        QVERIFY(bundled->fallback());
        QCOMPARE(bundled->fallback()->localeName(), u"zh"_s);
    }

    void englishTextsWithArguments_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        const AppLocalizations en = englishTexts();
        // English uses the plural form for 0 as well, so only a count of 1 gives "device".
        QTest::newRow("devicesFound 0") << en.devicesFound(0) << u"0 devices found"_s;
        QTest::newRow("devicesFound 1") << en.devicesFound(1) << u"1 device found"_s;
        QTest::newRow("devicesFound 2") << en.devicesFound(2) << u"2 devices found"_s;
        QTest::newRow("filesSharedSuccess 3")
            << en.filesSharedSuccess(3) << u"Shared 3 files successfully! Other devices can now download them."_s;
        QTest::newRow("filesSharedSuccess 1")
            << en.filesSharedSuccess(1) << u"Shared 1 file successfully! Other devices can now download them."_s;
        QTest::newRow("moreDownloads 4") << en.moreDownloads(4) << u"+4 more downloads"_s;
        QTest::newRow("itemsWithCount") << en.itemsWithCount(12) << u"Items (12)"_s;
        // The number is written without a thousands separator, so 12500 does not become 12,500.
        QTest::newRow("kbPerSecond no grouping") << en.kbPerSecond(12500) << u"12500 KB/s"_s;
        QTest::newRow("serverError") << en.serverError(503) << u"Server error: 503"_s;
        QTest::newRow("daysAgo") << en.daysAgo(3) << u"3d ago"_s;
        QTest::newRow("pageNotFound") << en.pageNotFound(u"/nowhere"_s) << u"Page not found: /nowhere"_s;
        QTest::newRow("deviceNameUpdated") << en.deviceNameUpdated(u"Desk"_s) << u"Device name updated to \"Desk\""_s;
        QTest::newRow("describeInDetail")
            << en.describeInDetail(u"bug report"_s) << u"Please describe your bug report in detail..."_s;
        QTest::newRow("pausedDownloaded") << en.pausedDownloaded(u"1.5 MB"_s) << u"Paused - 1.5 MB downloaded"_s;
        // Braces inside an argument are plain text: the inserted value must not be parsed as a
        // message again, or {x} would be taken for an argument.
        QTest::newRow("error text with braces")
            << en.failedToShareText(u"bad {x}"_s) << u"Failed to share text: bad {x}"_s;
        QTest::newRow("apostrophe") << en.reestablishTrustWarning()
                                    << u"You'll need to re-establish trust to enable auto-accept"_s;
        QTest::newRow("line break") << en.ensureDevicesOnNetwork()
                                    << u"Make sure devices are on the same network\nand have QuillFerry running"_s;
        QTest::newRow("quoted words") << en.sharedFilesInfo()
                                      << u"These files are available for other devices on your local network to "
                                         "download.\n\nThey will appear in the \"Available Files\" list on other "
                                         "devices running QuillFerry."_s;
    }
    void englishTextsWithArguments() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(text, expected);
    }

    void pluralsOfTranslatedCatalogues_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QList<qint64>>("sameForm");  // counts that must share one form
        QTest::addColumn<QList<qint64>>("otherForm"); // counts whose form differs from the first group
        // Polish few takes numbers ending in 2 to 4 except 12 to 14. Unlike in Russian, 21 does
        // not share a form with 1: it goes with 5, 11 and 25.
        QTest::newRow("pl few") << u"pl"_s << QList<qint64>{2, 3, 22} << QList<qint64>{5, 11, 21, 25, 1};
        // Russian one takes numbers ending in 1, except those ending in 11.
        QTest::newRow("ru one") << u"ru"_s << QList<qint64>{1, 21, 101} << QList<qint64>{2, 5, 11};
        // Arabic many takes counts whose last two digits are 11 to 99, while 0, 1, 2 and 3 fall
        // into zero, one, two and few.
        QTest::newRow("ar many") << u"ar"_s << QList<qint64>{11, 21, 22, 25} << QList<qint64>{0, 1, 2, 3};
    }
    void pluralsOfTranslatedCatalogues() {
        QFETCH(QString, locale);
        QFETCH(QList<qint64>, sameForm);
        QFETCH(QList<qint64>, otherForm);
        const AppLocalizations texts = lookupAppLocalizations(LocaleId::parse(locale));
        // Replace the count by a marker to compare the forms themselves.
        const auto form = [&](qint64 count) {
            // For Polish, 2 and 22 both become the same text around "#". This relies on the count
            // being written with the digits QString::number gives, in Arabic too.
            return texts.devicesFound(count).replace(QString::number(count), u"#"_s);
        };
        const QString shared = form(sameForm.first());
        for (qint64 count : sameForm)
            QCOMPARE(form(count), shared);
        // Each count is compared with the shared form only. The counts of this group may differ
        // among themselves, as Polish 5 and 1 do.
        for (qint64 count : otherForm)
            QVERIFY2(form(count) != shared, qPrintable(QString::number(count)));
    }
};

QTEST_GUILESS_MAIN(TestCatalogues)
#include "tst_catalogues.moc"
