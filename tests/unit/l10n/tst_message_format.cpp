/*
 * Turns message patterns with named arguments and plural forms into text and compares the whole
 * result, so a wrong form, a wrong digit or a stray brace each fails a check. Slots that need
 * several cases take their rows from the slot of the same name ending in _data, which Qt Test runs
 * first. One constant pattern is all the slots share, so they do not depend on their order. The
 * last slots look past the text, at syntax errors, at the category list of a language and at the
 * outline of a parsed pattern.
 */
#include "l10n/MessageFormat.h"

#include <QTest>

using namespace qf;
using namespace Qt::StringLiterals;

namespace {

// Names the form chosen, so one pattern shows the category of every count.
const QString kEveryForm = u"{count, plural, zero {zero {count}} one {one {count}} two {two {count}} few {few {count}}"
                           " many {many {count}} other {other {count}}}"_s;

} // namespace

class TestMessageFormat : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void pluralFormByLanguage_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("forms"); // for 0, 1, 2, 3, 5, 11, 21, 22, 25, 101

        // The words stand in the order of the counts list in the test slot, so the two must change
        // together. Polish and Russian differ at 21 and 101: many in Polish, one in Russian.
        // Arabic returns to other at 101, after many for 11 to 25.
        QTest::newRow("en") << u"en"_s << u"other one other other other other other other other other"_s;
        QTest::newRow("pl") << u"pl"_s << u"many one few few many many many few many many"_s;
        QTest::newRow("ru") << u"ru"_s << u"many one few few many many one few many one"_s;
        QTest::newRow("ar") << u"ar"_s << u"zero one two few few many many many many other"_s;
    }
    void pluralFormByLanguage() {
        QFETCH(QString, locale);
        QFETCH(QString, forms);
        const QList<qint64> counts{0, 1, 2, 3, 5, 11, 21, 22, 25, 101};
        const QStringList expected = forms.split(u' ');
        for (int i = 0; i < counts.size(); ++i) {
            const QString text = formatMessage(kEveryForm, locale, {{u"count"_s, counts[i]}});
            // For pl and 22 the expected text is "few 22": the form and the number are both
            // checked.
            QCOMPARE(text, expected[i] + u' ' + QString::number(counts[i]));
        }
    }

    void exactlyOneTakesTheOneFormWhereTheLanguageHasNone() {
        // Japanese has no category but other, yet a form written for one is taken when the count
        // is exactly 1.
        const QString pattern = u"{count, plural, one {single} other {{count} in all}}"_s;
        QCOMPARE(formatMessage(pattern, u"ja"_s, {{u"count"_s, 1}}), u"single"_s);
        QCOMPARE(formatMessage(pattern, u"ja"_s, {{u"count"_s, 0}}), u"0 in all"_s);
        // Without a one form, the count 1 has to end in other like the rest.
        QCOMPARE(formatMessage(u"{count, plural, other {{count} in all}}"_s, u"ja"_s, {{u"count"_s, 1}}),
                 u"1 in all"_s);
    }

    void categoryMissingFromTextFallsBackToOther() {
        const QString pattern = u"{count, plural, one {{count} plik} other {{count} pliki}}"_s;
        // Polish puts 5 in many, which this pattern does not have.
        QCOMPARE(formatMessage(pattern, u"pl"_s, {{u"count"_s, 5}}), u"5 pliki"_s);
    }

    void explicitValueWinsOverCategory() {
        // English puts 0 in other, so without the precedence of =0 the first check would give "0
        // files".
        const QString pattern = u"{count, plural, =0 {none} one {{count} file} other {{count} files}}"_s;
        QCOMPARE(formatMessage(pattern, u"en"_s, {{u"count"_s, 0}}), u"none"_s);
        QCOMPARE(formatMessage(pattern, u"en"_s, {{u"count"_s, 2}}), u"2 files"_s);
    }

    void writesArguments_data() {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<MessageArguments>("arguments");
        QTest::addColumn<QString>("expected");

        // Seven digits, so that any grouping would show; German usage would write 1.234.567.
        const MessageArguments big{{u"count"_s, 1234567}};
        QTest::newRow("no grouping, plain") << u"{count} items"_s << u"de"_s << big << u"1234567 items"_s;
        QTest::newRow("no grouping, in plural")
            << u"{count, plural, one {x} other {{count} x}}"_s << u"en"_s << big << u"1234567 x"_s;
        // Inside a plural form # stands for the count.
        QTest::newRow("no grouping, #") << u"{count, plural, one {x} other {# x}}"_s << u"en"_s << big
                                        << u"1234567 x"_s;
        QTest::newRow("Latin digits in Arabic")
            << u"{count}"_s << u"ar"_s << MessageArguments{{u"count"_s, 42}} << u"42"_s;
        // A value is inserted as it is and not parsed again, so its braces, quotes and # survive.
        QTest::newRow("text kept as it is")
            << u"Page not found: {location}"_s << u"en"_s << MessageArguments{{u"location"_s, u"/a/{b}/'c'#"_s}}
            << u"Page not found: /a/{b}/'c'#"_s;
        QTest::newRow("plain apostrophe")
            << u"You'll need it"_s << u"en"_s << MessageArguments{} << u"You'll need it"_s;
        QTest::newRow("doubled apostrophe")
            << u"it''s {name}"_s << u"en"_s << MessageArguments{{u"name"_s, u"x"_s}} << u"it's x"_s;
        // An apostrophe directly before a brace starts quoted text that runs to the next
        // apostrophe; before a letter, as in the row on You'll, it is plain text.
        QTest::newRow("quoted braces") << u"'{literal}' {name}"_s << u"en"_s << MessageArguments{{u"name"_s, u"x"_s}}
                                       << u"{literal} x"_s;
        QTest::newRow("plural inside a sentence")
            << u"Shared {count, plural, one {{count} file} other {{count} files}} successfully!"_s << u"en"_s
            << MessageArguments{{u"count"_s, 3}} << u"Shared 3 files successfully!"_s;
        QTest::newRow("missing argument stays visible")
            << u"Version {version}"_s << u"en"_s << MessageArguments{} << u"Version {version}"_s;
        QTest::newRow("negative integer")
            << u"{value} KB/s"_s << u"en"_s << MessageArguments{{u"value"_s, -5}} << u"-5 KB/s"_s;
    }
    void writesArguments() {
        QFETCH(QString, pattern);
        QFETCH(QString, locale);
        QFETCH(MessageArguments, arguments);
        QFETCH(QString, expected);
        QCOMPARE(formatMessage(pattern, locale, arguments), expected);
    }

    void rejectsBrokenPatterns_data() {
        QTest::addColumn<QString>("pattern");
        QTest::newRow("unclosed argument") << u"Files from {deviceName"_s;
        QTest::newRow("plural without other") << u"{count, plural, one {x}}"_s;
        // The one brace after y closes the form, which leaves the plural argument itself open.
        QTest::newRow("unclosed form") << u"{count, plural, one {x} other {y}"_s;
    }
    void rejectsBrokenPatterns() {
        QFETCH(QString, pattern);
        // Both names used in the rows have values here, so a pattern is refused for its shape and
        // not for want of an argument.
        QVERIFY_THROWS_EXCEPTION(MessageSyntaxError,
                                 formatMessage(pattern, u"en"_s, {{u"count"_s, 2}, {u"deviceName"_s, u"x"_s}}));
    }

    void categoriesInCldrOrder() {
        // Lists are compared by position, so the order counts as well as the members.
        QCOMPARE(pluralCategories(u"ar"_s),
                 QStringList({u"zero"_s, u"one"_s, u"two"_s, u"few"_s, u"many"_s, u"other"_s}));
        QCOMPARE(pluralCategories(u"ru"_s), QStringList({u"one"_s, u"few"_s, u"many"_s, u"other"_s}));
        QCOMPARE(pluralCategories(u"ja"_s), QStringList({u"other"_s}));
    }

    void outlineListsArgumentsAndForms() {
        const MessageOutline outline = outlineMessage(u"{name}: {count, plural, one {one} other {{count} more}}"_s);
        // Three, because {count} inside the other form is counted next to {name} and the plural
        // argument itself.
        QCOMPARE(outline.arguments.size(), 3);
        QCOMPARE(outline.arguments[0].name, u"name"_s);
        QCOMPARE(outline.arguments[1].type, u"plural"_s);
        QCOMPARE(outline.plurals.size(), 1);
        QCOMPARE(outline.plurals[0].forms.size(), 2);
        // The first form holds just the word one, the second contains {count}.
        QVERIFY(!outline.plurals[0].forms[0].showsCount);
        QVERIFY(outline.plurals[0].forms[1].showsCount);
    }
};

QTEST_GUILESS_MAIN(TestMessageFormat)
#include "tst_message_format.moc"
