/*
 * Drives a file server over HTTP and compares status, headers and body with exact expected values.
 * A typical test builds a local FileServerFixture, shares files into it, connects a RawClient to
 * its port and exchanges requests built by get(). Where a test alters the fixture by hand, such as
 * its shared list, bandwidth limit or failure switch, it calls publish() before the request that
 * depends on the change. Functions ending in _data fill a table, and Qt Test runs the function of
 * the same name without that suffix once per row, so rows start from a new fixture. The log tests
 * at the end call the http helpers directly and need no server.
 */
#include "FileServerFixture.h"
#include "features/transfer/data/server/ContentDisposition.h"
#include "features/transfer/data/server/RequestLog.h"

#include <QElapsedTimer>
#include <QTest>
#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace qf;
using namespace qf::test;
using namespace Qt::StringLiterals;

using Headers = QList<QPair<QByteArray, QByteArray>>;

namespace {

// Opens a FIFO for writing after a while, so that a server stuck opening it for reading comes
// free and the test fails instead of hanging.
class FifoRescue {
public:
    // The path is encoded and copied into the lambda, so the thread does not depend on the
    // caller's string. It does use stop_ through this, so the object must stay in place until the
    // thread has been joined.
    explicit FifoRescue(const QString &fifo)
        : thread_([this, path = QFile::encodeName(fifo)] {
              // Waits at most 250 x 20 ms = 5 s in short steps, so that a set stop_ is noticed
              // within about 20 ms. Five seconds is longer than the 3000 ms the test allows, so a
              // server that needed the rescue still fails the time check.
              for (int i = 0; i < 250 && !stop_; ++i)
                  std::this_thread::sleep_for(std::chrono::milliseconds(20));
              // With O_NONBLOCK, opening a FIFO for writing fails at once when nobody is reading,
              // so the rescue cannot get stuck itself. If a reader is blocked in open(), this open
              // succeeds and wakes it, and closing again gives that reader end of file.
              const int fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK);
              if (fd >= 0)
                  ::close(fd);
          }) {}
    ~FifoRescue() {
        // Must come before join(), or the destructor would sit out the rest of the five seconds.
        // The join is required too: destroying a std::thread that is still joinable terminates the
        // program.
        stop_ = true;
        thread_.join();
    }

private:
    // Declared before thread_ because members are initialised in declaration order, and the thread
    // reads this flag as soon as it starts.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace

// Fixtures and clients are locals of the slots, so no test leaves state behind for the next one
// and each can be run alone.
class TestFileServerDownloads : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The bodies tell two kinds of 404 apart: a path that matches no route gets a plain "Route not
    // found", while a matched route with no such file gets its own message.
    void routes_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");

        QTest::newRow("health") << get("/healthz") << 200 << "OK"_ba;
        QTest::newRow("unknown path") << get("/nowhere") << 404 << "Route not found"_ba;
        QTest::newRow("empty id") << get("/shared/") << 404 << "Route not found"_ba;
        QTest::newRow("too many segments") << get("/shared/a/b") << 404 << "Route not found"_ba;
        // A known path with an unsupported method is treated as no route at all, so 404 is
        // expected here and not 405.
        QTest::newRow("wrong method") << get("/shared", {}, "DELETE") << 404 << "Route not found"_ba;
        // Under /shared a missing item is reported as JSON, whereas the legacy path below answers
        // in plain text.
        QTest::newRow("unknown item") << get("/shared/nope") << 404
                                      << "{\"status\":\"error\",\"message\":\"File not found\"}"_ba;
        QTest::newRow("legacy path") << get("/download/x/y%20z.txt") << 404 << "File not found"_ba;
        QTest::newRow("legacy path without name") << get("/download/x/") << 404 << "Route not found"_ba;
        // The query takes no part in choosing the route, and a new fixture shares nothing, so the
        // list is empty.
        QTest::newRow("empty listing") << get("/shared?x=1") << 200 << "{\"files\":[],\"count\":0}"_ba;
    }
    void routes() {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        FileServerFixture fixture;
        RawClient client(fixture.port());
        const RawReply reply = client.exchange(request);
        QCOMPARE(reply.status, status);
        QCOMPARE(reply.body, body);
    }

    void listingSkipsVanishedFilesAndKeepsMemberOrder() {
        FileServerFixture fixture;
        const SharedFile open = fixture.share(u"a \"b\".txt"_s, "hello");
        const SharedFile gone = fixture.share(u"gone.txt"_s, "x");
        // This is a copy of the stored entry. Its changed type and MIME type reach the server only
        // because it is written back to index 2, the third share, and then published.
        SharedFile text = fixture.share(u"text_1.txt"_s, "note", u"1234"_s);
        text.type = SharedFileType::text;
        text.mimeType = u"text/plain"_s;
        fixture.shared[2] = text;
        fixture.publish();
        // Removed after publish(), so the server's list still names the file and the listing has
        // to find out from the disk that it is gone.
        QFile::remove(gone.path);

        RawClient client(fixture.port());
        const RawReply reply = client.exchange(get("/shared"));
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.header("Content-Type"), "application/json"_ba);
        // The whole body is compared as one string, which fixes member order, spacing and the
        // escaping of quotes in names. An unset MIME type is written as null, and "protected" only
        // says that a PIN exists, without showing it. Three files were shared but the count is 2,
        // as the vanished one is left out of it too.
        const QByteArray expected =
            "{\"files\":[{\"id\":\"" + open.id.toUtf8() +
            "\",\"name\":\"a \\\"b\\\".txt\",\"size\":5,\"mimeType\":null,\"sharedAt\":\"" +
            open.sharedAt.toString().toUtf8() + "\",\"type\":\"file\",\"protected\":false},{\"id\":\"" +
            text.id.toUtf8() + "\",\"name\":\"text_1.txt\",\"size\":4,\"mimeType\":\"text/plain\",\"sharedAt\":\"" +
            text.sharedAt.toString().toUtf8() + "\",\"type\":\"text\",\"protected\":true}],\"count\":2}";
        QCOMPARE(reply.body, expected);
    }

    void listingFollowsFilesComingAndGoing() {
        FileServerFixture fixture;
        fixture.share(u"a.txt"_s, "a");
        const SharedFile b = fixture.share(u"b.txt"_s, "bb");
        RawClient client(fixture.port());
        // Every call sends a new request on the same connection. QTRY_COMPARE evaluates its
        // expression repeatedly, so passing count() to it polls the server until the number fits
        // or the time runs out.
        const auto count = [&] { return json::parse(client.exchange(get("/shared")).body)["count"].get<int>(); };
        QCOMPARE(count(), 2);
        QVERIFY(QFile::remove(b.path));
        // A change on disk may take a moment to show in the listing, hence the retry here and
        // after the file is written again. The change to the stored list further down is compared
        // without one.
        QTRY_COMPARE(count(), 1);
        QFile again(b.path);
        QVERIFY(again.open(QIODevice::WriteOnly));
        again.write("bb");
        again.close();
        QTRY_COMPARE(count(), 2);
        fixture.shared.removeLast(); // the stored list changes: seen at once
        fixture.publish();
        QCOMPARE(count(), 1);
    }

    // A missing or empty PIN gives 401, a wrong one 403. The code column is left empty in rows
    // answered with 200, where it is not used.
    void pinRules_data() {
        QTest::addColumn<QByteArray>("query");
        QTest::addColumn<QByteArray>("headers");
        QTest::addColumn<bool>("protectedItem");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("code");

        QTest::newRow("no PIN") << ""_ba
                                << ""_ba << true << 401 << "PIN_REQUIRED"_ba;
        QTest::newRow("empty header") << ""_ba
                                      << "x-pin: \r\n"_ba << true << 401 << "PIN_REQUIRED"_ba;
        // A pin parameter in the query decides alone, even when it is empty. The header is
        // consulted only when the query has no such parameter.
        QTest::newRow("empty query wins over right header") << "?pin="_ba
                                                            << "x-pin: 4321\r\n"_ba << true << 401 << "PIN_REQUIRED"_ba;
        QTest::newRow("wrong query") << "?pin=1234"_ba
                                     << ""_ba << true << 403 << "INVALID_PIN"_ba;
        QTest::newRow("wrong query wins over right header") << "?pin=0000"_ba
                                                            << "X-Pin: 4321\r\n"_ba << true << 403 << "INVALID_PIN"_ba;
        // The right PIN is a prefix of this one, so a comparison that stopped after four
        // characters would wrongly let it through.
        QTest::newRow("wrong header") << ""_ba
                                      << "x-pin: 43210\r\n"_ba << true << 403 << "INVALID_PIN"_ba;
        QTest::newRow("right header") << ""_ba
                                      << "X-PIN: 4321\r\n"_ba << true << 200 << ""_ba;
        QTest::newRow("right query") << "?a=1&pin=4321"_ba
                                     << ""_ba << true << 200 << ""_ba;
        // %34 is the character 4, so the value decodes to 4321 before it is compared.
        QTest::newRow("encoded query") << "?pin=%34321"_ba
                                       << ""_ba << true << 200 << ""_ba;
        QTest::newRow("unprotected ignores a PIN") << "?pin=9"_ba
                                                   << ""_ba << false << 200 << ""_ba;
        // Peers send "pin" in lower case; a name in another case is some other parameter.
        QTest::newRow("query name in capitals") << "?PIN=4321"_ba
                                                << ""_ba << true << 401 << "PIN_REQUIRED"_ba;
        // PIN is not the pin parameter, so the query does not decide and the right header is
        // accepted.
        QTest::newRow("query name in capitals, right header") << "?PIN=0000"_ba
                                                              << "x-pin: 4321\r\n"_ba << true << 200 << ""_ba;
        QTest::newRow("plus decodes to a space") << "?pin=43+21"_ba
                                                 << ""_ba << true << 403 << "INVALID_PIN"_ba;
    }
    void pinRules() {
        QFETCH(QByteArray, query);
        QFETCH(QByteArray, headers);
        QFETCH(bool, protectedItem);
        QFETCH(int, status);
        QFETCH(QByteArray, code);
        FileServerFixture fixture;
        // The PIN is always 4321 when there is one. With std::nullopt the item has none, and
        // whatever the client sends must be ignored.
        const SharedFile item =
            fixture.share(u"secret.txt"_s, "top secret", protectedItem ? std::optional(u"4321"_s) : std::nullopt);
        RawClient client(fixture.port());
        const RawReply reply = client.exchange(get("/shared/" + item.id.toUtf8() + query, headers));
        QCOMPARE(reply.status, status);
        if (status == 200) {
            QCOMPARE(reply.body, "top secret"_ba);
        } else {
            // The message follows from the status, so the table carries only the machine-readable
            // code.
            const QByteArray message = status == 401 ? "PIN required" : "Incorrect PIN";
            QCOMPARE(reply.body, "{\"status\":\"error\",\"message\":\"" + message + "\",\"code\":\"" + code + "\"}");
        }
    }

    void onlyRegularFilesAreServed_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("FIFO") << u"fifo"_s;
        QTest::newRow("symlink to a FIFO") << u"link"_s;
        QTest::newRow("directory") << u"directory"_s;
        QTest::newRow("character device") << u"device"_s;
    }
    void onlyRegularFilesAreServed() {
        QFETCH(QString, kind);
        FileServerFixture fixture;
        SharedFile item = fixture.share(u"pipe"_s, {});
        // share() has put a regular file at this path. It has to go first, because QFile::link()
        // does not replace an existing file.
        QFile::remove(item.path);
        const QString fifo = fixture.dir.filePath(u"fifo"_s);
        // The FIFO is made for all rows, not only the two that serve it, since the rescue below is
        // given its path each time.
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        if (kind == u"fifo"_s)
            item.path = fifo;
        else if (kind == u"link"_s)
            QVERIFY(QFile::link(fifo, item.path));
        else if (kind == u"directory"_s)
            item.path = fixture.dir.path();
        else
            item.path = u"/dev/zero"_s;
        // item is a copy, so the changed path must be stored back and published before the server
        // can see it.
        fixture.shared[0] = item;
        fixture.publish();
        // Needs a name so that it lives through the requests. An unnamed temporary would be
        // destroyed, and its thread stopped, before the first one was sent.
        const FifoRescue rescue(fifo);

        RawClient client(fixture.port());
        QElapsedTimer clock;
        clock.start();
        const RawReply reply = client.exchange(get("/shared/" + item.id.toUtf8()));
        qInfo("GET of a %s answered in %lld ms", qPrintable(kind), clock.elapsed());
        QCOMPARE(reply.status, 404);
        // The id is still in the list, so the answer differs from the "File not found" given for
        // an unknown id.
        QCOMPARE(reply.body, "{\"status\":\"error\",\"message\":\"File no longer exists\"}"_ba);
        QVERIFY2(clock.elapsed() < 3000, "opening the shared item blocked the server");
        // The listing applies the same rule as the download: what cannot be served is not listed.
        QCOMPARE(client.exchange(get("/shared")).body, "{\"files\":[],\"count\":0}"_ba);
        // A second connection shows that the server as a whole still answers, not just the
        // connection that asked for the odd item.
        RawClient other(fixture.port());
        QCOMPARE(other.exchange(get("/healthz")).status, 200);
    }

    void listingGivesTheSizeOfTheFileNow() {
        FileServerFixture fixture;
        const SharedFile item = fixture.share(u"log.txt"_s, "abc");
        RawClient client(fixture.port());
        const auto listedSize = [&] {
            return json::parse(client.exchange(get("/shared")).body)["files"][0]["size"].get<qint64>();
        };
        // Asking once before the change matters: it gives the server the chance to remember a size
        // of 3, which must not survive the append of seven bytes that makes it 10.
        QCOMPARE(listedSize(), 3);
        QFile file(item.path);
        QVERIFY(file.open(QIODevice::Append));
        file.write("defghij");
        file.close();
        // The stored size stays that of sharing time; the listing follows the file.
        QTRY_COMPARE(listedSize(), 10);
        QCOMPARE(fixture.shared[0].size, 3);
    }

    // "<etag>" stands for the file's current tag.
    void validators_data() {
        QTest::addColumn<QByteArray>("headers");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        const QByteArray ten = "0123456789";
        QTest::newRow("plain") << ""_ba << 200 << ten;
        QTest::newRow("if-none-match, same") << "If-None-Match: <etag>\r\n"_ba << 304 << ""_ba;
        // If-None-Match compares weakly, so W/ in front of the current tag still counts as a
        // match, and one match anywhere in the list is enough.
        QTest::newRow("if-none-match, weak form in a list") << "If-None-Match: \"x\", W/<etag>\r\n"_ba << 304 << ""_ba;
        QTest::newRow("if-none-match, any") << "If-None-Match: *\r\n"_ba << 304 << ""_ba;
        QTest::newRow("if-none-match, other") << "If-None-Match: \"x\"\r\n"_ba << 200 << ten;
        // The tag matches, so the range is honoured: from offset 4 to the end of ten bytes is
        // 456789. In the If-Range rows that follow the condition fails, and the whole file comes
        // with 200 instead.
        QTest::newRow("if-range, same") << "Range: bytes=4-\r\nIf-Range: <etag>\r\n"_ba << 206 << "456789"_ba;
        QTest::newRow("if-range, other") << "Range: bytes=4-\r\nIf-Range: \"x\"\r\n"_ba << 200 << ten;
        // If-Range needs a strong match, so the same weak form that satisfies If-None-Match is
        // refused here.
        QTest::newRow("if-range, weak") << "Range: bytes=4-\r\nIf-Range: W/<etag>\r\n"_ba << 200 << ten;
        // A date does not count as a match, even one far in the future.
        QTest::newRow("if-range, a date")
            << "Range: bytes=4-\r\nIf-Range: Thu, 01 Jan 2099 00:00:00 GMT\r\n"_ba << 200 << ten;
    }
    void validators() {
        QFETCH(QByteArray, headers);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        FileServerFixture fixture;
        const SharedFile item = fixture.share(u"digits.txt"_s, "0123456789");
        RawClient client(fixture.port());
        const QByteArray target = "/shared/" + item.id.toUtf8();
        const RawReply first = client.exchange(get(target));
        const QByteArray etag = first.header("ETag");
        QVERIFY(etag.size() > 2 && etag.startsWith('"') && etag.endsWith('"'));
        QVERIFY(first.header("Last-Modified").endsWith(" GMT"));

        QByteArray withTag = headers;
        // The tag includes its quotes, so W/<etag> turns into a well-formed weak tag.
        withTag.replace("<etag>", etag);
        // The second argument is true where the reply ends after its headers, as for 304 here and
        // for HEAD elsewhere, so the client does not wait for a body.
        const RawReply reply = client.exchange(get(target, withTag), status == 304);
        QCOMPARE(reply.status, status);
        QCOMPARE(reply.body, body);
        QCOMPARE(reply.header("ETag"), etag);
        if (status == 304)
            QVERIFY(!reply.hasHeader("Content-Length"));
        // The connection stays usable after a bodiless answer.
        QCOMPARE(client.exchange(get(target)).body, "0123456789"_ba);
    }

    void theValidatorFollowsTheFile() {
        FileServerFixture fixture;
        const SharedFile item = fixture.share(u"a.txt"_s, "first");
        RawClient client(fixture.port());
        const QByteArray target = "/shared/" + item.id.toUtf8();
        const QByteArray before = client.exchange(get(target)).header("ETag");

        // Rewritten in place with the same size.
        QFile file(item.path);
        // Opened without Truncate, so the same file is overwritten in place. "first" and "other"
        // both have five bytes, which means a tag built from the size alone would not change.
        QVERIFY(file.open(QIODevice::ReadWrite));
        file.write("other");
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
        file.close();

        // The old tag no longer matches, so the range must be dropped. Honouring it would give
        // "her", which a client would join to the first two bytes of the old content.
        const RawReply reply = client.exchange(get(target, "Range: bytes=2-\r\nIf-Range: " + before + "\r\n"));
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.body, "other"_ba);
        QVERIFY(reply.header("ETag") != before);
    }

    void ranges_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("range");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentRange");
        QTest::addColumn<QByteArray>("body");

        const QByteArray ten = "0123456789";
        QTest::newRow("no range") << ten << ""_ba << 200 << ""_ba << ten;
        QTest::newRow("first byte") << ten << "bytes=0-0"_ba << 206 << "bytes 0-0/10"_ba
                                    << "0"_ba;
        QTest::newRow("middle") << ten << "bytes=3-7"_ba << 206 << "bytes 3-7/10"_ba
                                << "34567"_ba;
        QTest::newRow("open end") << ten << "bytes=4-"_ba << 206 << "bytes 4-9/10"_ba
                                  << "456789"_ba;
        // A start without a dash is read as open-ended, the same as "bytes=5-".
        QTest::newRow("no dash") << ten << "bytes=5"_ba << 206 << "bytes 5-9/10"_ba
                                 << "56789"_ba;
        // A leading dash leaves the start at 0 and takes the number as the inclusive end, so this
        // gives six bytes, 0 to 5, and not the last five.
        QTest::newRow("leading dash is from 0") << ten << "bytes=-5"_ba << 206 << "bytes 0-5/10"_ba
                                                << "012345"_ba;
        QTest::newRow("last byte") << ten << "bytes=9-9"_ba << 206 << "bytes 9-9/10"_ba
                                   << "9"_ba;
        QTest::newRow("start past end") << ten << "bytes=10-"_ba << 416 << "bytes */10"_ba
                                        << "Invalid range"_ba;
        // The last valid offset of ten bytes is 9. An end of 10 is refused and not cut back to 9,
        // so clients must know the size or leave the end open.
        QTest::newRow("end not clamped") << ten << "bytes=0-10"_ba << 416 << "bytes */10"_ba
                                         << "Invalid range"_ba;
        QTest::newRow("end before start") << ten << "bytes=5-4"_ba << 416 << "bytes */10"_ba
                                          << "Invalid range"_ba;
        // A unit other than bytes makes the server ignore the header and send the whole file,
        // where a bad byte range would give 416.
        QTest::newRow("other unit ignored") << ten << "items=0-5"_ba << 200 << ""_ba << ten;
        // Even offset 0 lies past the end of an empty file, so any start is out of range. Without
        // a Range header the same file is a normal 200 with no body.
        QTest::newRow("empty file") << ""_ba
                                    << "bytes=0-"_ba << 416 << "bytes */0"_ba
                                    << "Invalid range"_ba;
        QTest::newRow("empty file whole") << ""_ba
                                          << ""_ba << 200 << ""_ba
                                          << ""_ba;
    }
    void ranges() {
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, range);
        QFETCH(int, status);
        QFETCH(QByteArray, contentRange);
        QFETCH(QByteArray, body);
        FileServerFixture fixture;
        const SharedFile item = fixture.share(u"digits.txt"_s, content);
        RawClient client(fixture.port());
        // An empty range column means that no Range header is sent at all, which is not the same
        // as sending an empty one.
        const QByteArray header = range.isEmpty() ? QByteArray() : "Range: " + range + "\r\n";
        const RawReply reply = client.exchange(get("/shared/" + item.id.toUtf8(), header));
        QCOMPARE(reply.status, status);
        QCOMPARE(reply.body, body);
        // Holds for the error rows as well, where the body is the message and not file content.
        QCOMPARE(reply.header("Content-Length"), QByteArray::number(body.size()));
        QCOMPARE(reply.header("Content-Range"), contentRange);
        // A 416 carries an error text in place of the file, so the file's own headers are not
        // checked on it.
        if (status != 416) {
            QCOMPARE(reply.header("Accept-Ranges"), "bytes"_ba);
            QCOMPARE(reply.header("Content-Type"), "text/plain"_ba);
        }
    }

    void badRangeNumberIsAServerError() {
        FileServerFixture fixture;
        const SharedFile item = fixture.share(u"digits.txt"_s, "0123456789");
        RawClient client(fixture.port());
        // A start that is not a number ends as 500 with a JSON error, unlike numbers that parse
        // but do not fit the file, which give 416. Only the beginning of the body is compared, so
        // the wording of the message is free to change.
        const RawReply reply = client.exchange(get("/shared/" + item.id.toUtf8(), "Range: bytes=abc-\r\n"));
        QCOMPARE(reply.status, 500);
        QVERIFY(reply.body.startsWith("{\"status\":\"error\",\"message\":\""));
        // The connection still serves the next request.
        QCOMPARE(client.exchange(get("/healthz")).status, 200);
    }

    void failingCallbacksBecomeErrorReplies_data() {
        QTest::addColumn<QByteArray>("target");
        QTest::newRow("listing") << "/shared"_ba;
        QTest::newRow("download") << "/shared/x"_ba;
    }
    // Nothing is shared, so a failure that got swallowed would show up as an empty list or a 404.
    // Expecting 500 with the callback's message proves that it was passed on, and the health check
    // proves that the connection survived it.
    void failingCallbacksBecomeErrorReplies() {
        QFETCH(QByteArray, target);
        FileServerFixture fixture;
        fixture.listsFail = true;
        fixture.publish();
        RawClient client(fixture.port());
        const RawReply reply = client.exchange(get(target));
        QCOMPARE(reply.status, 500);
        QCOMPARE(reply.body, "{\"status\":\"error\",\"message\":\"store unavailable\"}"_ba);
        QCOMPARE(client.exchange(get("/healthz")).status, 200);
    }

    void headGivesTheHeadersOfGet() {
        FileServerFixture fixture;
        // The extension is in capitals on purpose: the MIME type must be found regardless of case.
        const SharedFile item = fixture.share(u"photo.JPG"_s, QByteArray(100000, 'p'));
        RawClient client(fixture.port());
        const RawReply head = client.exchange(get("/shared/" + item.id.toUtf8(), "Range: bytes=10-\r\n", "HEAD"), true);
        QCOMPARE(head.status, 206);
        // The length is that of the body a GET would have sent: 100000 - 10 = 99990.
        QCOMPARE(head.header("Content-Length"), "99990"_ba);
        QCOMPARE(head.header("Content-Type"), "image/jpeg"_ba);
        // Nothing but the head came: the next answer on the connection is the health check.
        const RawReply next = client.exchange(get("/healthz"));
        QCOMPARE(next.status, 200);
        QCOMPARE(next.body, "OK"_ba);
        QCOMPARE(client.exchange(get("/healthz", {}, "HEAD"), true).header("Content-Length"), "2"_ba);
    }

    void contentDisposition_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("expected");
        // Each non-ASCII character becomes one underscore in the plain name, although é takes two
        // bytes in UTF-8, as %C3%A9 in the extended form shows.
        QTest::newRow("non-ASCII")
            << u"Résumé 1.pdf"_s
            << "attachment; filename=\"R_sum_ 1.pdf\"; filename*=UTF-8''R%C3%A9sum%C3%A9%201.pdf"_ba;
        QTest::newRow("plain ASCII")
            << u"report-v2_final.txt"_s
            << "attachment; filename=\"report-v2_final.txt\"; filename*=UTF-8''report-v2_final.txt"_ba;
        // In the quoted form a quote and a backslash each get a backslash in front. The extended
        // form percent-encodes them instead, but leaves the parentheses and the exclamation mark
        // as they are.
        QTest::newRow("quote and backslash")
            << u"a\"b\\c (1)!.txt"_s
            << "attachment; filename=\"a\\\"b\\\\c (1)!.txt\"; filename*=UTF-8''a%22b%5Cc%20(1)!.txt"_ba;
        // The emoji is two UTF-16 units in a QString and four bytes in UTF-8, yet gives a single
        // underscore. Replacing unit by unit would give two.
        QTest::newRow("emoji is one character")
            << u"🎉;x.txt"_s << "attachment; filename=\"_;x.txt\"; filename*=UTF-8''%F0%9F%8E%89%3Bx.txt"_ba;
    }
    void contentDisposition() {
        QFETCH(QString, name);
        QFETCH(QByteArray, expected);
        // Checked on the function first and then in a real reply, so a failure tells whether the
        // encoding or the server's use of it is at fault.
        QCOMPARE(http::encodeFilenameForHeader(name), expected);
        FileServerFixture fixture;
        const SharedFile item = fixture.share(name, "x");
        RawClient client(fixture.port());
        QCOMPARE(client.exchange(get("/shared/" + item.id.toUtf8())).header("Content-Disposition"), expected);
    }

    // A limit of 0 means unlimited. With a limit the body is copied instead of being sent by
    // reference to the file's pages, so the two rows cover both ways of sending.
    void largeBodiesStreamWholeAndInPart_data() {
        QTest::addColumn<qint64>("limit");
        QTest::newRow("unlimited") << qint64(0);
        QTest::newRow("limited") << qint64(200 * 1024 * 1024);
    }
    void largeBodiesStreamWholeAndInPart() {
        QFETCH(qint64, limit);
        FileServerFixture fixture;
        fixture.bandwidthLimit = limit;
        fixture.publish();
        // The 17 extra bytes keep the size from being a multiple of any likely block size, so a
        // short last piece is sent too. The content may start uninitialised because the loop fills
        // every byte.
        QByteArray content(3 * 1024 * 1024 + 17, Qt::Uninitialized);
        // i * 7 alone repeats every 256 bytes. Adding i / 65536 shifts the pattern in each 64 KiB
        // block, for example 0 at offset 0 and 1 at offset 65536, so a block sent twice or out of
        // order is noticed.
        for (qsizetype i = 0; i < content.size(); ++i)
            content[i] = char((i * 7 + i / 65536) & 0xFF);
        const SharedFile item = fixture.share(u"big.bin"_s, content);
        RawClient client(fixture.port());
        const RawReply whole = client.exchange(get("/shared/" + item.id.toUtf8()));
        QCOMPARE(whole.status, 200);
        QCOMPARE(whole.header("Content-Type"), "application/octet-stream"_ba);
        QVERIFY(whole.body == content);
        // Starts six bytes before the 64 KiB boundary and ends inside a block. Both ends are
        // inclusive, hence the + 1 below: 1934471 bytes.
        const RawReply part = client.exchange(get("/shared/" + item.id.toUtf8(), "Range: bytes=65530-2000000\r\n"));
        QCOMPARE(part.status, 206);
        QVERIFY(part.body == content.mid(65530, 2000000 - 65530 + 1));
    }

    // A file cut short under a response: the answer never arrives complete. A copied body holds
    // only bytes that were in the file; a body sent by reference to the file's pages may carry
    // what the kernel zeroed in the last page, so its connection is reset instead.
    void fileThatShrinksNeverCompletesItsAnswer_data() {
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<qint64>("shrinkTo");
        QTest::addColumn<bool>("copied");
        QTest::newRow("by reference, before what the client read") << qint64(0) << qint64(1000) << false;
        // The extra 100 bytes put the new end inside a page, so the rest of that page is what the
        // kernel zeroes.
        QTest::newRow("by reference, inside what is queued") << qint64(0) << qint64(1024 * 1024 + 100) << false;
        QTest::newRow("copied under a limit") << qint64(4 * 1024 * 1024) << qint64(1024 * 1024 + 100) << true;
    }
    void fileThatShrinksNeverCompletesItsAnswer() {
        QFETCH(qint64, limit);
        QFETCH(qint64, shrinkTo);
        QFETCH(bool, copied);
        // Far more than the client's 64 KiB read buffer, so that much of the answer is still
        // unsent when the file is cut.
        const qint64 size = 32 * 1024 * 1024;
        FileServerFixture fixture;
        fixture.bandwidthLimit = limit;
        fixture.publish();
        const SharedFile item = fixture.share(u"big.bin"_s, QByteArray(size, 'a'));
        RawClient client(fixture.port());
        client.socket.setReadBufferSize(64 * 1024); // keep the server waiting on us
        client.send(get("/shared/" + item.id.toUtf8()));
        // Waits until the answer has begun, so the server has already promised the full length
        // before the file shrinks.
        QTRY_VERIFY(client.socket.bytesAvailable() > 0);
        QVERIFY(QFile::resize(item.path, shrinkTo));
        // Zero removes the limit. Without this the client would stop reading at 64 KiB and might
        // never see the connection end.
        client.socket.setReadBufferSize(0);
        QVERIFY(client.waitClosed());
        const qsizetype bodyStart = client.buffer.indexOf("\r\n\r\n") + 4;
        const QByteArray body = client.buffer.mid(bodyStart);
        QVERIFY(body.size() < size);
        // Only the part within the file's new length must be original content. For example, if 2
        // MiB arrived and the file was cut to 1000 bytes, the first 1000 are checked; left() takes
        // the whole body when it is shorter.
        const QByteArray inFile = body.left(shrinkTo);
        QCOMPARE(inFile.count('a'), inFile.size());
        if (copied)
            QVERIFY(body.size() <= shrinkTo); // nothing invented past the file's new end
    }

    // A file once served is kept open for the next requests; a change to it must still show.
    void changedFileIsServedAsItIsNow_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("rewritten longer") << u"rewrite"_s << 206 << "second version"_ba;
        QTest::newRow("cut short") << u"truncate"_s << 206 << "fir"_ba;
        QTest::newRow("replaced by a rename") << u"rename"_s << 206 << "other"_ba;
        QTest::newRow("removed") << u"remove"_s << 404 << ""_ba;
    }
    void changedFileIsServedAsItIsNow() {
        QFETCH(QString, change);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        FileServerFixture fixture;
        const SharedFile item = fixture.share(u"a.txt"_s, "first");
        // A new connection each time: one that received a stale length ends early.
        const auto fetch = [&] {
            RawClient client(fixture.port());
            return client.exchange(get("/shared/" + item.id.toUtf8(), "Range: bytes=0-\r\n"));
        };
        // This first request makes the server open the file and keep it, which is the state the
        // change below has to break through.
        QCOMPARE(fetch().body, "first"_ba);
        if (change == u"rewrite"_s) {
            QFile file(item.path);
            // Truncates and rewrites the same file, so a handle kept open still points to it but a
            // remembered length of 5 would be wrong. The QFile closes at the end of this block,
            // which flushes the data before the next fetch.
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(body);
        } else if (change == u"truncate"_s) {
            QVERIFY(QFile::resize(item.path, 3));
        } else if (change == u"rename"_s) {
            // The path then leads to a different file, while a handle kept from before still reads
            // the old one. The new file is closed first so that its content is complete when it
            // appears under the shared name.
            const QString other = fixture.dir.filePath(u"other"_s);
            QFile file(other);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(body);
            file.close();
            // The system call is used because it replaces an existing target in one step, which
            // QFile::rename() refuses to do.
            QCOMPARE(::rename(QFile::encodeName(other).constData(), QFile::encodeName(item.path).constData()), 0);
        } else {
            QVERIFY(QFile::remove(item.path));
        }
        if (status == 404) {
            QTRY_COMPARE(fetch().status, status);
        } else {
            // Polls until the new content shows, since the change may be noticed with a delay. The
            // status is 206 even for a whole file, because fetch() always sends a Range header.
            QTRY_COMPARE(fetch().body, body);
            QCOMPARE(fetch().status, status);
        }
    }

    void logMasksPins_data() {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QString>("logged");
        QTest::newRow("no query") << "/shared/a"_ba << u"/shared/a"_s;
        QTest::newRow("pin only") << "/shared/a?pin=1234"_ba << u"/shared/a?pin=****"_s;
        QTest::newRow("pin among others") << "/x?a=1&pin=99&b=2"_ba << u"/x?a=1&pin=****&b=2"_s;
        // %69 is the letter i, so the name decodes to pin and its value is hidden, while the name
        // is logged as it was sent.
        QTest::newRow("encoded name") << "/x?p%69n=55"_ba << u"/x?p%69n=****"_s;
        QTest::newRow("repeated") << "/x?pin=1&b=&pin=2"_ba << u"/x?pin=****&b=&pin=****"_s;
        // Only what the server reads as the PIN: names keep their case.
        QTest::newRow("other case") << "/x?PIN=2&Pin=3"_ba << u"/x?PIN=2&Pin=3"_s;
        QTest::newRow("empty query") << "/x?"_ba << u"/x?"_s;
        // The mask has the same four stars whatever the value, even when there is none, so the log
        // does not give away a PIN's length.
        QTest::newRow("no value") << "/x?pin"_ba << u"/x?pin=****"_s;
    }
    void logMasksPins() {
        QFETCH(QByteArray, target);
        QFETCH(QString, logged);
        QCOMPARE(http::maskedTarget(target), logged);
        // The duration is in microseconds: 1500 is logged as 0.001500s. The method is padded with
        // spaces, so the status starts in the same column for short and longer names.
        const QString line = http::requestLogLine(QDateTime::currentDateTime(), 1500, "GET", 200, target);
        QVERIFY(line.endsWith(u" GET     [200] "_s + logged));
        QVERIFY(line.contains(u" 0.001500s "_s));
    }

    // The server's lines take the time as milliseconds and keep the date of each second.
    void logTimeFromMillisecondsMatchesTheDate() {
        // Rounds down to a whole second, so that the offsets below fall exactly where intended
        // within it.
        const qint64 base = QDateTime::currentMSecsSinceEpoch() / 1000 * 1000;
        // The order matters to a date that is kept between calls: two times in one second, two in
        // the next, then a jump back by a day. The last one fails if the kept date is replaced
        // only when time moves forward.
        for (const qint64 at : {base + 7, base + 999, base + 1000, base + 1042, base - 86400 * 1000 + 5}) {
            const QString expected = http::requestLogLine(QDateTime::fromMSecsSinceEpoch(at), 1, "GET", 200, "/");
            QCOMPARE(http::requestLogLine(at, 1, "GET", 200, "/"), expected);
        }
    }
};

// Supplies a main() with a QCoreApplication, so the tests run without a display. The .moc include
// after it is needed because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestFileServerDownloads)
#include "tst_file_server_downloads.moc"
