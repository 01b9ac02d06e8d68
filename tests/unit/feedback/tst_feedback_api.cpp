// The feedback client against a local HTTPS service whose certificate only this test trusts.
#include "FakePlatform.h"
#include "TestService.h"
#include "common/utils/AppInfoService.h"
#include "features/feedback/data/FeedbackApi.h"

#include <QFile>
#include <QSignalSpy>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTest>

using namespace qf;
using qf::test::TestService;
using namespace Qt::StringLiterals;

// Each test sends feedback through a real FeedbackApi to a TestService on this machine, then looks
// at two sides: the response handed to the callback and the requests the service recorded. The
// service's fields decide its answer, so they are set before submit() runs. submit() turns the
// callback into a return value by running the event loop until it arrives. The tests share only
// the fake host information and the AppInfoService, which initTestCase() prepares before the first
// of them.
class FeedbackApiTest : public QObject {
    Q_OBJECT

    test::FakeHostInfo host_;

    FeedbackResponse submit(FeedbackApi &api, const QString &description = u"The list stays empty."_s,
                            const std::optional<QString> &email = std::nullopt) {
        // Filled by the callback through a reference while the wait below runs the event loop.
        std::optional<FeedbackResponse> result;
        api.submitFeedback(FeedbackType::bug, description, email, [&](const FeedbackResponse &r) { result = r; });
        // On failure the QTRY macro leaves its function with a plain return, which a function
        // returning a value cannot contain. The lambda takes that return, and the code goes on to
        // the next line.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 20000); }();
        // After a time-out the fallback claims success with a text no test expects, so a missing
        // answer cannot pass for one of the expected failures.
        return result.value_or(FeedbackResponse{true, u"no answer"_s, {}});
    }

    // The limit of 30 seconds is longer than the 20 seconds submit() waits, so unless a test
    // shortens it, a request that hangs is reported by the helper first.
    FeedbackApi::Options optionsFor(const TestService &service) {
        return {service.address(), std::chrono::seconds(30), TestService::certificate()};
    }

private Q_SLOTS:
    void initTestCase() {
        // A skip in initTestCase() skips all tests of the class, since each of them needs the TLS
        // service.
        if (!QSslSocket::supportsSsl())
            QSKIP("no TLS backend");
        AppInfoService::instance().init();
    }

    void sendsThePostTheServiceExpects() {
        TestService service;
        service.body = "{\"success\":true,\"message\":\"Thanks\"}";
        FeedbackApi api(&host_, optionsFor(service));
        // The response is not needed, but submit() returns only after the answer or its own
        // time-out, so the request has been recorded by then.
        submit(api, u"The list stays empty."_s, u"ann@example.com"_s);
        QCOMPARE(service.requests.size(), 1);
        const QByteArray head = service.requests[0].head;
        QVERIFY2(head.startsWith("POST /api/feedback HTTP/1.1\r\n"), head.constData());
        // Header names may come in any case, hence the lower-case copy. The line breaks on both
        // sides make sure a whole header line matches, not part of a longer one. The request line
        // above is compared as sent.
        QVERIFY(head.toLower().contains("\r\ncontent-type: application/json\r\n"));
        QVERIFY(head.toLower().contains("\r\naccept: application/json\r\n"));
        // The device_info text is built from host_; without host information it would be
        // "Unknown", as a later test shows.
        QCOMPARE(service.requests[0].body,
                 "{\"type\":\"bug\",\"description\":\"The list stays empty.\",\"email\":\"ann@example.com\","
                 "\"device_info\":\"linux Test 1.0\",\"app_version\":\"0.1.0+1\",\"platform\":\"linux\"}");
    }

    void answers_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("firstError");

        // The text for a request that got through but whose answer cannot be used.
        const QString failed = u"Failed to submit feedback. Please try again."_s;
        QTest::newRow("200") << 200 << "application/json"_ba
                             << "{\"success\":true,\"message\":\"Thanks\"}"_ba << true << u"Thanks"_s << QString();
        QTest::newRow("201") << 201 << "application/json; charset=utf-8"_ba
                             << "{\"success\":true,\"message\":\"Danke schön\",\"data\":{\"id\":1}}"_ba << true
                             << u"Danke schön"_s << QString();
        // The byte E9 is "é" in Latin-1 and not valid UTF-8 on its own, so this passes only if the
        // charset of the header is used. The escape ends at the quote; a hex digit right after it
        // would become part of it.
        QTest::newRow("latin-1 body") << 200 << "application/json; charset=ISO-8859-1"_ba
                                      << "{\"success\":true,\"message\":\"Caf\xe9\"}"_ba << true << u"Café"_s
                                      << QString();
        // The body is readable, so its own message is kept even though the missing "success"
        // counts as false.
        QTest::newRow("200 without success") << 200 << "application/json"_ba
                                             << "{\"message\":\"Hm\"}"_ba << false << u"Hm"_s << QString();
        // Of the error statuses here, 422 is the one whose body is read, because it carries the
        // messages for the form's fields.
        QTest::newRow("422 with errors")
            << 422 << "application/json"_ba
            << "{\"success\":false,\"message\":\"Invalid input\",\"errors\":{\"email\":[\"The email is invalid.\"]}}"_ba
            << false << u"Invalid input"_s << u"The email is invalid."_s;
        QTest::newRow("500") << 500 << "text/html"_ba
                             << "<h1>oops</h1>"_ba << false << u"Server error (500). Please try again later."_s
                             << QString();
        // The body is readable JSON, but for this status it is ignored and the text is made from
        // the number.
        QTest::newRow("404") << 404 << "application/json"_ba
                             << "{\"success\":false}"_ba << false << u"Server error (404). Please try again later."_s
                             << QString();
        QTest::newRow("redirect is not followed")
            << 301 << "text/plain"_ba
            << ""_ba << false << u"Server error (301). Please try again later."_s << QString();
        QTest::newRow("not JSON") << 200 << "text/html"_ba
                                  << "<html>portal login</html>"_ba << false << failed << QString();
        // The format error from reading the response must end up as a failed response and not
        // leave the client as an exception.
        QTest::newRow("data is a string") << 200 << "application/json"_ba
                                          << "{\"success\":true,\"data\":\"ok\"}"_ba << false << failed << QString();
        // The body would be readable as UTF-8; an unknown charset is refused rather than guessed.
        QTest::newRow("unknown charset") << 200 << "application/json; charset=x-nothing"_ba
                                         << "{\"success\":true}"_ba << false << failed << QString();
        // Well-formed JSON with 102 levels: the outer object, "data" and 100 lists. Only its depth
        // can make it fail.
        QTest::newRow("nested too deeply")
            << 200 << "application/json"_ba
            << "{\"success\":true,\"data\":{\"a\":"_ba + QByteArray(100, '[') + QByteArray(100, ']') + "}}" << false
            << failed << QString();
        // The message alone fills the limit, and the 29 bytes around it push the body over.
        QTest::newRow("longer than any answer")
            << 200 << "application/json"_ba
            << "{\"success\":true,\"message\":\"" + QByteArray(FeedbackApi::maxResponseBytes, 'x') + "\"}" << false
            << failed << QString();
    }
    void answers() {
        QFETCH(int, status);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(bool, success);
        QFETCH(QString, message);
        QFETCH(QString, firstError);
        TestService service;
        service.status = status;
        service.contentType = contentType;
        service.body = body;
        FeedbackApi api(&host_, optionsFor(service));
        const FeedbackResponse response = submit(api);
        QCOMPARE(response.success, success);
        QCOMPARE(response.message.value_or(QString()), message);
        QCOMPARE(response.firstFieldError().value_or(QString()), firstError);
    }

    void aServiceThatNeverAnswersEndsAtTheLimit() {
        TestService service;
        // The service records the request but sends nothing back, so only the client's own limit
        // can end the wait.
        service.answer = false;
        auto options = optionsFor(service);
        options.timeLimit = std::chrono::milliseconds(300);
        FeedbackApi api(&host_, options);
        const FeedbackResponse response = submit(api);
        QCOMPARE(service.requests.size(), 1); // it was sent, then waited for
        QCOMPARE(response.success, false);
        // Running out of time gives the general text, not the one for network errors, since the
        // connection itself worked.
        QCOMPARE(response.message, u"Failed to submit feedback. Please try again."_s);
    }

    void failuresToConnect_data() {
        QTest::addColumn<bool>("serverRuns");
        QTest::addColumn<bool>("trustTheServer");
        QTest::newRow("no server") << false << true;
        // The service's certificate is not one the client trusts: nothing is sent.
        QTest::newRow("untrusted certificate") << true << false;
    }
    void failuresToConnect() {
        QFETCH(bool, serverRuns);
        QFETCH(bool, trustTheServer);
        // Held by pointer so that it can be destroyed before the client sends.
        auto service = std::make_unique<TestService>();
        // Taken while the service still exists: the address is needed even in the row where the
        // service is gone.
        FeedbackApi::Options options = optionsFor(*service);
        if (!trustTheServer)
            options.trustedCertificates = QList<QSslCertificate>{};
        if (!serverRuns)
            service.reset();
        FeedbackApi api(&host_, options);
        const FeedbackResponse response = submit(api);
        QCOMPARE(response.success, false);
        QCOMPARE(response.message, u"Network error. Please check your internet connection."_s);
        // With an untrusted certificate the TLS handshake fails before any HTTP data is sent, so
        // the running service must have seen no request.
        if (service)
            QCOMPARE(service->requests.size(), 0);
    }

    void sendsOnlyOverHttps() {
        TestService service;
        QUrl plain = service.address();
        // Host, port and certificate stay valid, so the scheme is the only reason left for the
        // client to refuse.
        plain.setScheme(u"http"_s);
        FeedbackApi api(&host_, {plain, std::chrono::seconds(30), TestService::certificate()});
        const FeedbackResponse response = submit(api);
        QCOMPARE(response.success, false);
        QCOMPARE(response.message, u"Failed to submit feedback. Please try again."_s);
        QCOMPARE(service.requests.size(), 0);
    }

    void withoutHostInformationTheSystemIsUnknown() {
        TestService service;
        service.body = "{\"success\":true}";
        FeedbackApi api(nullptr, optionsFor(service));
        submit(api);
        QCOMPARE(service.requests.size(), 1);
        // Only one field matters here, so the body is parsed instead of compared as a whole.
        const Json body = json::parse(service.requests[0].body);
        QCOMPARE(json::requireString(body, "device_info"), u"Unknown"_s);
    }

    void anAnswerAfterTheClientIsGoneRunsNothing() {
        TestService service;
        service.body = "{\"success\":true}";
        bool called = false;
        {
            // The client is destroyed at the end of this block, before the event loop has run
            // again, so the request is still open. The service and the flag live outside the block
            // and outlast it.
            FeedbackApi api(&host_, optionsFor(service));
            api.submitFeedback(FeedbackType::other, u"The list stays empty."_s, std::nullopt,
                               [&](const FeedbackResponse &) { called = true; });
        }
        // Runs the event loop, giving a late answer the chance to reach the callback.
        QTest::qWait(200);
        QVERIFY(!called);
    }
};

QTEST_GUILESS_MAIN(FeedbackApiTest)
#include "tst_feedback_api.moc"
