// Input checks, the request body and the reading of the service's answers.
#include "features/feedback/domain/Feedback.h"

#include <QTest>

using namespace qf;
using namespace Qt::StringLiterals;

// Three table-driven tests cover the feedback values without any network: the input check, the
// JSON written for a submission, and the reading of an answer. Each slot ending in "_data" fills a
// table, and Qt Test runs the slot of the same name once per row, where QFETCH takes the columns
// by name and type. The rows share no state, so a new case needs only a new row.
class FeedbackTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void validation_data() {
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("message"); // empty: passes

        const QString ok = u"The list stays empty."_s;
        // "Too short" has 9 units and the two spaces make 11, so a length check before trimming
        // would let it pass.
        const QString shortText = u"Too short"_s + u"  "_s; // nine characters and spaces
        QTest::newRow("empty") << QString() << QString() << u"Please provide a description"_s;
        QTest::newRow("only spaces") << u" \t\n "_s << QString() << u"Please provide a description"_s;
        // 15 units in all, but only the 9 left after trimming count towards the minimum of 10.
        QTest::newRow("nine and spaces") << u"   123456789   "_s << QString()
                                         << u"Description must be at least 10 characters"_s;
        QTest::newRow("ten") << u"1234567890"_s << QString() << QString();
        // The upper limit is inclusive: 5000 units pass and 5001 do not.
        QTest::newRow("5000") << QString(5000, u'x') << QString() << QString();
        QTest::newRow("5001") << QString(5001, u'x') << QString() << u"Description cannot exceed 5000 characters"_s;
        // Counted in UTF-16 code units: five emoji are ten units.
        QTest::newRow("surrogate pairs") << u"😀😀😀😀😀"_s << QString() << QString();
        // Both fields are wrong here, yet only one message comes back, so the description has to
        // be checked before the address.
        QTest::newRow("short text wins over bad e-mail")
            << shortText << u"abc"_s << u"Description must be at least 10 characters"_s;
        QTest::newRow("no e-mail") << ok << QString() << QString();
        QTest::newRow("plain e-mail") << ok << u"ann@example.com"_s << QString();
        QTest::newRow("points on both sides") << ok << u"ann.lee-x_y@mail.eu.example.org"_s << QString();
        // The last part of the domain has a length range: "com" and "org" pass, while one letter
        // is too short and, in the next row, five are too long.
        QTest::newRow("one letter ending") << ok << u"ann@example.c"_s << u"Please enter a valid email address"_s;
        QTest::newRow("five letter ending") << ok << u"ann@example.comma"_s << u"Please enter a valid email address"_s;
        QTest::newRow("no point after at") << ok << u"ann@localhost"_s << u"Please enter a valid email address"_s;
        // Unlike the description, the address is not trimmed before the check, so a space on
        // either side makes it invalid.
        QTest::newRow("space before") << ok << u" ann@example.com"_s << u"Please enter a valid email address"_s;
        QTest::newRow("space after") << ok << u"ann@example.com "_s << u"Please enter a valid email address"_s;
        // In many regular expression dialects "$" also matches before a final line break. This row
        // fails if the pattern is anchored that way.
        QTest::newRow("line break after") << ok << u"ann@example.com\n"_s << u"Please enter a valid email address"_s;
        // Only an empty address counts as not given; spaces are checked as an address and fail.
        QTest::newRow("only spaces e-mail") << ok << u"   "_s << u"Please enter a valid email address"_s;
        QTest::newRow("no at") << ok << u"abc"_s << u"Please enter a valid email address"_s;
        QTest::newRow("non-ASCII letter") << ok << u"jörg@example.com"_s << u"Please enter a valid email address"_s;
    }
    void validation() {
        QFETCH(QString, description);
        QFETCH(QString, email);
        QFETCH(QString, message);
        // No error becomes an empty string, which is how the rows mark input that passes.
        QCOMPARE(validateFeedback(description, email).value_or(QString()), message);
    }

    void bodyKeepsTheServicesOrder_data() {
        QTest::addColumn<std::optional<QString>>("email");
        QTest::addColumn<QByteArray>("expected");
        // The end of the body is the same in each row; only the e-mail key before it comes and
        // goes.
        const QByteArray tail = R"("device_info":"linux Debian 12","app_version":"0.1.0+1","platform":"linux"})";
        QTest::newRow("with e-mail") << std::optional<QString>(u"a@b.cd"_s)
                                     << R"({"type":"feature","description":"More themes","email":"a@b.cd",)" + tail;
        // An optional that holds an empty string is written like one without a value: the key is
        // missing, not "" or null.
        QTest::newRow("empty e-mail left out")
            << std::optional<QString>(QString()) << R"({"type":"feature","description":"More themes",)" + tail;
        QTest::newRow("no e-mail") << std::optional<QString>()
                                   << R"({"type":"feature","description":"More themes",)" + tail;
    }
    void bodyKeepsTheServicesOrder() {
        QFETCH(std::optional<QString>, email);
        QFETCH(QByteArray, expected);
        // The values are given by position, and four of them are plain strings in a row or close
        // to it, so a swap would compile and show only in the comparison below.
        const FeedbackSubmission submission{FeedbackType::feature, u"More themes"_s, email,
                                            u"linux Debian 12"_s,  u"0.1.0+1"_s,     u"linux"_s};
        // Comparing bytes rather than parsed objects makes the order of the keys part of the test.
        QCOMPARE(json::dump(submission.toJson()), expected);
    }

    void readsAnswers_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("firstError");

        QTest::newRow("accepted") << R"({"success":true,"message":"Thanks","data":{"id":7},"errors":null})"_ba << true
                                  << true << u"Thanks"_s << QString();
        // A missing or null "success" is readable and means false; only a value of another type is
        // a format error.
        QTest::newRow("success missing") << R"({"message":"?"})"_ba << true << false << u"?"_s << QString();
        QTest::newRow("success null") << R"({"success":null})"_ba << true << false << QString() << QString();
        // The first field in the order of the text wins: "email" gives "Bad address". Sorted keys
        // would put "description" first and give "Short".
        QTest::newRow("first error list")
            << R"({"success":false,"message":"Invalid","errors":{"email":["Bad address","x"],"description":["Short"]}})"_ba
            << true << false << u"Invalid"_s << u"Bad address"_s;
        // Only the first field is looked at. As it holds no list there is no field error, and
        // "Short" from the next field is not used instead.
        QTest::newRow("first error not a list")
            << R"({"success":false,"errors":{"email":"Bad","description":["Short"]}})"_ba << true << false << QString()
            << QString();
        QTest::newRow("first error empty list")
            << R"({"success":false,"errors":{"email":[]}})"_ba << true << false << QString() << QString();
        // For unreadable rows the last three columns are never compared; they only complete the
        // row.
        QTest::newRow("data is a string")
            << R"({"success":true,"data":"ok"})"_ba << false << false << QString() << QString();
        QTest::newRow("errors is a list")
            << R"({"success":false,"errors":["x"]})"_ba << false << false << QString() << QString();
        QTest::newRow("success is text") << R"({"success":"true"})"_ba << false << false << QString() << QString();
        QTest::newRow("message is a number")
            << R"({"success":true,"message":3})"_ba << false << false << QString() << QString();
        QTest::newRow("not an object") << R"([{"success":true}])"_ba << false << false << QString() << QString();
    }
    void readsAnswers() {
        QFETCH(QByteArray, body);
        QFETCH(bool, readable);
        QFETCH(bool, success);
        QFETCH(QString, message);
        QFETCH(QString, firstError);
        // The unreadable bodies are all well-formed JSON, so it is the check of types and shape
        // that must throw. The return keeps the unused columns from being compared.
        if (!readable) {
            QVERIFY_THROWS_EXCEPTION(FormatError, FeedbackResponse::fromJson(json::parse(body)));
            return;
        }
        const FeedbackResponse response = FeedbackResponse::fromJson(json::parse(body));
        QCOMPARE(response.success, success);
        QCOMPARE(response.message.value_or(QString()), message);
        QCOMPARE(response.firstFieldError().value_or(QString()), firstError);
    }
};

QTEST_GUILESS_MAIN(FeedbackTest)
#include "tst_feedback.moc"
