// Text from another device on its way to a terminal (escaped) or into a file name (replaced).
#include "common/utils/UnsafeText.h"

#include <QTest>

using namespace qf;
using namespace Qt::StringLiterals;

// Each row gives one input with both expected results, so the two functions have to agree on which
// characters are unsafe: where one escapes, the other replaces.
class TestUnsafeText : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void escapedAndReplaced_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("escaped");
        QTest::addColumn<QString>("replaced");
        QTest::newRow("plain name") << u"report 2026.pdf"_s << u"report 2026.pdf"_s << u"report 2026.pdf"_s;
        // Being outside ASCII is no reason to change a character; accented, Hebrew and Chinese
        // letters pass through as they are.
        QTest::newRow("letters of other scripts") << u"\u00e9t\u00e9 \u05e9\u05dc\u05d5\u05dd \u6587.txt"_s
                                                  << u"\u00e9t\u00e9 \u05e9\u05dc\u05d5\u05dd \u6587.txt"_s
                                                  << u"\u00e9t\u00e9 \u05e9\u05dc\u05d5\u05dd \u6587.txt"_s;
        // Only the control characters ESC and BEL change. The printable rest of the sequence
        // stays, since without them a terminal shows it as plain text.
        QTest::newRow("window title") << u"\u001b]0;pwned\u0007a"_s << u"\\x1b]0;pwned\\x07a"_s << u"_]0;pwned_a"_s;
        QTest::newRow("clear screen") << u"\u001b[2J\u001b[H"_s << u"\\x1b[2J\\x1b[H"_s << u"_[2J_[H"_s;
        // Newline and tab count as unsafe too, because they could fake an extra row or column in a
        // listing.
        QTest::newRow("forged row") << u"a\n\u2026\t1\topen\tforged.txt"_s
                                    << u"a\\x0a\u2026\\x091\\x09open\\x09forged.txt"_s
                                    << u"a_\u2026_1_open_forged.txt"_s;
        QTest::newRow("carriage return hides the start") << u"good\rbad"_s << u"good\\x0dbad"_s << u"good_bad"_s;
        // The _s literal carries its length, so the text goes on past the embedded NUL. Code
        // points below 0x100 are written as \x with two digits.
        QTest::newRow("NUL, DEL and C1") << u"a\u0000b\u007fc\u0085d\u009b"_s << u"a\\x00b\\x7fc\\x85d\\x9b"_s
                                         << u"a_b_c_d_"_s;
        QTest::newRow("direction override")
            << u"invoice\u202etxt.exe"_s << u"invoice\\u202etxt.exe"_s << u"invoice_txt.exe"_s;
        QTest::newRow("isolates and embeddings")
            << u"\u2066\u2067\u2068\u2069\u202a\u202b\u202c\u202d"_s
            << u"\\u2066\\u2067\\u2068\\u2069\\u202a\\u202b\\u202c\\u202d"_s << u"________"_s;
        // These sit just outside the unsafe ranges: U+00A0 after the C1 controls, U+2029 and
        // U+202F around U+202A to U+202E, U+2065 and U+206A around U+2066 to U+2069.
        QTest::newRow("neighbours of the ranges stay")
            << u"\u00a0\u2029\u202f\u2065\u206a"_s << u"\u00a0\u2029\u202f\u2065\u206a"_s
            << u"\u00a0\u2029\u202f\u2065\u206a"_s;
    }
    void escapedAndReplaced() {
        QFETCH(QString, text);
        QFETCH(QString, escaped);
        QFETCH(QString, replaced);
        QCOMPARE(escapeUnsafeCharacters(text), escaped);
        // Each unsafe character becomes exactly one replacement, so the length of the text stays
        // the same.
        QCOMPARE(replaceUnsafeCharacters(text, u'_'), replaced);
    }
};

QTEST_GUILESS_MAIN(TestUnsafeText)
#include "tst_unsafe_text.moc"
