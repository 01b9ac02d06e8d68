#include "FileServerFixture.h"
#include "LogCapture.h"

#include <QSignalSpy>
#include <QTest>
#include <QWebSocket>

using namespace qf;
using namespace qf::test;
using namespace Qt::StringLiterals;

namespace {

QByteArray upgrade(const QByteArray &headers, const QByteArray &version = "HTTP/1.1") {
    return "GET /ws " + version + "\r\nHost: test\r\n" + headers + "\r\n";
}

const QByteArray upgradeHeaders = "Upgrade: websocket\r\nConnection: Upgrade\r\n";
const QByteArray key = "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";

} // namespace

class TestFileServerConnections : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void keepAliveAndPipelining() {
        FileServerFixture fixture;
        const SharedFile item = fixture.share(u"a.txt"_s, "abc");
        RawClient client(fixture.port());
        client.send(get("/healthz") + get("/shared/" + item.id.toUtf8()) + get("/nowhere") + get("/healthz"));
        QCOMPARE(client.read()->body, "OK"_ba);
        QCOMPARE(client.read()->body, "abc"_ba);
        QCOMPARE(client.read()->status, 404);
        QCOMPARE(client.read()->body, "OK"_ba);
        QCOMPARE(client.socket.state(), QAbstractSocket::ConnectedState);
    }

    void closingRequests_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        QTest::newRow("asks to close") << get("/healthz", "Connection: close\r\n") << 200;
        QTest::newRow("HTTP/1.0") << "GET /healthz HTTP/1.0\r\n\r\n"_ba << 200;
        QTest::newRow("garbage") << "\x01\x02 nonsense\r\n\r\n"_ba << 400;
        QTest::newRow("bad request line") << "GET /a b c HTTP/1.1\r\n\r\n"_ba << 400;
        QTest::newRow("bad header") << "GET / HTTP/1.1\r\nNo colon here\r\n\r\n"_ba << 400;
        QTest::newRow("conflicting framing") << "GET /healthz HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n"_ba << 400;
        QTest::newRow("oversized head") << get("/healthz", "X-Big: " + QByteArray(20000, 'a') + "\r\n") << 431;
        QTest::newRow("body on a GET") << "GET /healthz HTTP/1.1\r\nContent-Length: 5\r\n\r\n"_ba << 200;
    }
    void closingRequests() {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        FileServerFixture fixture;
        RawClient client(fixture.port());
        QCOMPARE(client.exchange(request).status, status);
        QVERIFY(client.waitClosed());
        // Others are not disturbed.
        RawClient other(fixture.port());
        QCOMPARE(other.exchange(get("/healthz")).status, 200);
    }

    void idleAndStalledConnectionsAreClosed_data() {
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("nothing sent") << QByteArray();
        QTest::newRow("half a head") << "GET /heal"_ba;
        QTest::newRow("half a body") << "POST /upload HTTP/1.1\r\nContent-Length: 100\r\n\r\nabc"_ba;
        QTest::newRow("after an answer") << get("/healthz");
    }
    void idleAndStalledConnectionsAreClosed() {
        QFETCH(QByteArray, sent);
        http::ConnectionLimits limits;
        limits.idleTimeoutMs = 300;
        FileServerFixture fixture(limits);
        RawClient client(fixture.port());
        client.send(sent);
        QVERIFY(client.waitClosed());
        QCOMPARE(fixture.downloads(), QStringList());
    }

    void slowReaderIsNotClosedWhileReading() {
        http::ConnectionLimits limits;
        limits.idleTimeoutMs = 500;
        FileServerFixture fixture(limits);
        fixture.bandwidthLimit = 64 * 1024; // one chunk a second: longer than the time-out
        const SharedFile item = fixture.share(u"slow.bin"_s, QByteArray(150 * 1024, 's'));
        RawClient client(fixture.port());
        const RawReply reply = client.exchange(get("/shared/" + item.id.toUtf8()));
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.body.size(), 150 * 1024);
    }

    void clientLeavingMidDownloadEndsOnlyItsResponse() {
        FileServerFixture fixture;
        const SharedFile item = fixture.share(u"big.bin"_s, QByteArray(16 * 1024 * 1024, 'b'));
        RawClient leaving(fixture.port());
        leaving.socket.setReadBufferSize(16 * 1024);
        leaving.send(get("/shared/" + item.id.toUtf8()));
        QTRY_VERIFY(leaving.socket.bytesAvailable() > 0);
        RawClient staying(fixture.port());
        staying.send(get("/shared/" + item.id.toUtf8()));
        QTest::qWait(20);
        leaving.socket.abort();
        const auto reply = staying.read();
        QVERIFY(reply);
        QCOMPARE(reply->body.size(), 16 * 1024 * 1024);
    }

    void longPipelineIsAnsweredWhileTheClientReadsSlowly() {
        FileServerFixture fixture;
        RawClient client(fixture.port());
        client.socket.setReadBufferSize(1024);
        QByteArray flood;
        for (int i = 0; i < 20000; ++i)
            flood += get("/healthz");
        client.send(flood);
        QTest::qWait(300);
        client.socket.setReadBufferSize(0);
        int answered = 0;
        while (answered < 20000) {
            const auto reply = client.read();
            QVERIFY(reply);
            QCOMPARE(reply->status, 200);
            ++answered;
        }
    }

    void upgradeRules_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        QTest::newRow("plain GET") << get("/ws") << 404;
        QTest::newRow("HEAD") << get("/ws", upgradeHeaders + key + "Sec-WebSocket-Version: 13\r\n", "HEAD") << 404;
        QTest::newRow("other version") << upgrade(upgradeHeaders + key + "Sec-WebSocket-Version: 8\r\n") << 404;
        QTest::newRow("no version") << upgrade(upgradeHeaders + key) << 400;
        QTest::newRow("no key") << upgrade(upgradeHeaders + "Sec-WebSocket-Version: 13\r\n") << 400;
        QTest::newRow("HTTP/1.0") << upgrade(upgradeHeaders + key + "Sec-WebSocket-Version: 13\r\n", "HTTP/1.0") << 400;
        QTest::newRow("handshake") << upgrade(upgradeHeaders + key + "Sec-WebSocket-Version: 13\r\n") << 101;
    }
    void upgradeRules() {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        FileServerFixture fixture;
        RawClient client(fixture.port());
        const RawReply reply = client.exchange(request, true);
        QCOMPARE(reply.status, status);
        if (status == 101)
            QCOMPARE(reply.header("Upgrade").toLower(), "websocket"_ba);
    }

    void controlChannelLogsMessagesAndStaysOpen() {
        LogCapture log;
        FileServerFixture fixture;
        QWebSocket socket;
        QSignalSpy connected(&socket, &QWebSocket::connected);
        QSignalSpy disconnected(&socket, &QWebSocket::disconnected);
        socket.open(QUrl(u"ws://127.0.0.1:%1/ws"_s.arg(fixture.port())));
        QTRY_COMPARE(connected.size(), 1);
        QTRY_VERIFY(log.contains(u"WebSocket connected: "_s));

        socket.sendTextMessage(u"{\"kind\":\"ping\",\"n\":1}"_s);
        QTRY_VERIFY(log.contains(u"Received control message: {\"kind\":\"ping\",\"n\":1}"_s));
        socket.sendTextMessage(u"not json"_s);
        socket.sendBinaryMessage("\x01\x02");
        QTRY_COMPARE(log.messages.filter(u"❌"_s).size(), 2);
        QCOMPARE(socket.state(), QAbstractSocket::ConnectedState);
        socket.sendTextMessage(u"[2]"_s);
        QTRY_VERIFY(log.contains(u"Received control message: [2]"_s));

        socket.close();
        QTRY_VERIFY(log.contains(u"WebSocket disconnected: "_s));
        QVERIFY(disconnected.size() == 1);
        // The server still answers plain requests afterwards.
        RawClient client(fixture.port());
        QCOMPARE(client.exchange(get("/healthz")).status, 200);
    }

    void controlChannelAfterAKeptAliveRequest() {
        FileServerFixture fixture;
        RawClient client(fixture.port());
        QCOMPARE(client.exchange(get("/healthz")).status, 200);
        QCOMPARE(client.exchange(upgrade(upgradeHeaders + key + "Sec-WebSocket-Version: 13\r\n"), true).status, 101);
    }
};

QTEST_GUILESS_MAIN(TestFileServerConnections)
#include "tst_file_server_connections.moc"
