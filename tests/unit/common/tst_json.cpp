/*
 * Checks that JSON parsing with a depth limit accepts documents up to the limit and refuses deeper
 * ones with a FormatError. A helper builds nested text, the rows state the limit and the outcome,
 * and one test body handles both outcomes through its try and catch branches. An accepted document
 * is parsed again without an explicit limit, to show that the limit does not change the value.
 */
#include "common/utils/Json.h"

#include <QTest>

using namespace qf;
using namespace Qt::StringLiterals;

namespace {

// Wraps inner in depth pairs of open and close: nested("[", "]", 3) gives [[[1]]]. For objects the
// key is part of open.
QByteArray nested(const QByteArray &open, const QByteArray &close, int depth, const QByteArray &inner = "1") {
    return open.repeated(depth) + inner + close.repeated(depth);
}

} // namespace

class TestJson : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void boundsNestingDepth_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("maxDepth");
        QTest::addColumn<bool>("accepted");
        // A bare scalar has depth 0, so it passes even when the limit is 0.
        QTest::newRow("scalar, no containers allowed") << "42"_ba << 0 << true;
        QTest::newRow("array, no containers allowed") << "[]"_ba << 0 << false;
        QTest::newRow("arrays at the limit") << nested("[", "]", 3) << 3 << true;
        QTest::newRow("arrays one over") << nested("[", "]", 4) << 3 << false;
        QTest::newRow("objects at the limit") << nested("{\"a\":", "}", 3) << 3 << true;
        QTest::newRow("objects one over") << nested("{\"a\":", "}", 4) << 3 << false;
        // Objects and arrays share one count: object, array, object, array make 4 levels.
        QTest::newRow("mixed one over") << "{\"a\":[{\"b\":[1]}]}"_ba << 3 << false;
        // Five containers are opened, but the deepest path is array, object, array, so the depth
        // is 3.
        QTest::newRow("siblings do not add up") << "[[1],[2],{\"a\":[3]}]"_ba << 3 << true;
        QTest::newRow("brackets inside strings") << "[\"[[[[{{{{\"]"_ba << 1 << true;
        QTest::newRow("100 000 levels") << nested("[", "]", 100000) << 64 << false;
        QTest::newRow("100 000 levels, never closed") << QByteArray(100000, '[') << 64 << false;
        // Depth 2 is well within 64; the trailing comma is what gets it refused.
        QTest::newRow("malformed within the limit") << "[[1,]]"_ba << 64 << false;
    }
    void boundsNestingDepth() {
        QFETCH(QByteArray, text);
        QFETCH(int, maxDepth);
        QFETCH(bool, accepted);
        try {
            const Json value = json::parse(text, maxDepth);
            QVERIFY2(accepted, "accepted a document it should refuse");
            // The bounded parse reads the same value as the plain one.
            QVERIFY(value == json::parse(text));
        } catch (const FormatError &error) {
            QVERIFY2(!accepted, error.what());
            // Syntax errors and depth errors share this prefix, so one check covers both kinds of
            // refused row.
            QVERIFY(QByteArray(error.what()).startsWith("invalid JSON"));
        }
    }

    void namesTheDepthItRefused() {
        try {
            json::parse(nested("[", "]", 65), 64);
            QFAIL("a document 65 levels deep was accepted");
        } catch (const FormatError &error) {
            // The message has to name the limit, 64, not the 65 levels of the document.
            QVERIFY2(QByteArray(error.what()).contains("64"), error.what());
        }
    }
};

QTEST_GUILESS_MAIN(TestJson)
#include "tst_json.moc"
