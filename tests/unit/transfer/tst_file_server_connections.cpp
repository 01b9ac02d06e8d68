/*
 * Checks how the file server treats its connections: keep-alive and pipelining, time limits, caps
 * on open connections, closing, running out of descriptors, and the switch to a WebSocket. The
 * clients write raw bytes, because many requests here are malformed, half sent or sent at a chosen
 * pace, which an HTTP library would not allow. Tests about limits set them before the fixture is
 * built, as its constructor takes them, and shrink them so that a time-out or a full server comes
 * within moments. What stays undisturbed is checked along with what gets closed, often by a fresh
 * client asking for "/healthz".
 */
#include "FileServerFixture.h"
#include "LogCapture.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QWebSocket>
#include <arpa/inet.h>
#include <fcntl.h>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace qf;
using namespace qf::test;
using namespace Qt::StringLiterals;

namespace {

// Adds the blank line that ends the head, so each header passed in must bring its own line ending.
// Leaving headers out is how the rows below build incomplete handshakes.
QByteArray upgrade(const QByteArray &headers, const QByteArray &version = "HTTP/1.1") {
    return "GET /ws " + version + "\r\nHost: test\r\n" + headers + "\r\n";
}

const QByteArray upgradeHeaders = "Upgrade: websocket\r\nConnection: Upgrade\r\n";
const QByteArray key = "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";

QHostAddress local(int last) { return QHostAddress(QStringLiteral("127.0.0.%1").arg(last)); }

// Whether a fresh client from `from` gets an answer to /healthz within `withinMs`.
bool answersHealth(quint16 port, const QHostAddress &from = local(1), int withinMs = 5000) {
    // A new connection each time, so the server must have or make a place for it. False therefore
    // also means that the client was left waiting without a place.
    RawClient probe(port, from);
    probe.send(get("/healthz"));
    const auto reply = probe.read(false, withinMs);
    return reply && reply->status == 200;
}

// Process CPU time in milliseconds.
qint64 cpuMs() {
    // User and system time are added, since a busy loop around failing system calls spends much of
    // its time in the kernel. For example, 1 second and 250000 microseconds give 1250. The figure
    // covers the whole process, tests and server alike.
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return qint64(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
}

// A client on a plain socket that keeps it open after the answer, as Qt's socket would not.
class LateCloser {
public:
    // Connecting and sending block this thread and do not run Qt's event loop, so the server has
    // to do its work on another thread. If the connection fails nothing is sent, and
    // readsWholeAnswer() then reports false.
    LateCloser(quint16 port, const QByteArray &request) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0)
            ::send(fd_, request.constData(), size_t(request.size()), MSG_NOSIGNAL);
    }
    // The only place where the client closes, so a test decides by the object's lifetime how long
    // the connection stays open.
    ~LateCloser() { ::close(fd_); }

    // Reads until the server shuts its side; true for one whole 200 answer.
    bool readsWholeAnswer() {
        QByteArray answer;
        char buffer[4096];
        for (;;) {
            pollfd readable{fd_, POLLIN, 0};
            // The 20 seconds apply to each wait for more bytes, not to the answer as a whole.
            if (::poll(&readable, 1, 20000) != 1)
                return false;
            const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
            if (got < 0)
                return false;
            // Zero bytes mean that the server has ended its sending side. Only then is the answer
            // judged, and this client's own side stays open afterwards.
            if (got == 0)
                return answer.startsWith("HTTP/1.1 200");
            answer.append(buffer, got);
        }
    }

    // Whether the server closed its end: a byte sent to a closed socket comes back as a reset.
    bool serverClosed() {
        ::send(fd_, "x", 1, MSG_NOSIGNAL);
        pollfd state{fd_, 0, 0}; // only an error or a hang-up wakes it: the end of input is already there
        // No event within 200 ms counts as still open. The reset needs a moment to come back, so a
        // test that expects the close calls this repeatedly.
        return ::poll(&state, 1, 200) == 1 && (state.revents & (POLLERR | POLLHUP));
    }

private:
    // Owned by this object from constructor to destructor. Reading to the end does not close it.
    int fd_;
};

} // namespace

class TestFileServerConnections : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void keepAliveAndPipelining() {
        FileServerFixture fixture;
        const SharedFile item = fixture.share(u"a.txt"_s, "abc");
        RawClient client(fixture.port());
        // All four requests leave in one write. The answers must come back in the order of the
        // requests, and the 404 in the middle must neither end the connection nor swallow the
        // request behind it.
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
        // HTTP/1.0 closes after the answer unless the client asks otherwise, and this one does not
        // ask.
        QTest::newRow("HTTP/1.0") << "GET /healthz HTTP/1.0\r\n\r\n"_ba << 200;
        QTest::newRow("garbage") << "\x01\x02 nonsense\r\n\r\n"_ba << 400;
        QTest::newRow("bad request line") << "GET /a b c HTTP/1.1\r\n\r\n"_ba << 400;
        QTest::newRow("bad header") << "GET / HTTP/1.1\r\nNo colon here\r\n\r\n"_ba << 400;
        // With two different lengths nobody can say where the body ends, so the request is refused
        // rather than one of them chosen.
        QTest::newRow("conflicting framing")
            << "GET /healthz HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n"_ba << 400;
        QTest::newRow("oversized head") << get("/healthz", "X-Big: " + QByteArray(20000, 'a') + "\r\n") << 431;
        // The five announced bytes never come. The answer must not wait for them, and the
        // connection closes, because later bytes could be either that body or a new request.
        QTest::newRow("body on a GET") << "GET /healthz HTTP/1.1\r\nContent-Length: 5\r\n\r\n"_ba << 200;
        // A second hop could read these bodies differently, so none of them is read at all.
        QTest::newRow("chunked twice with a length")
            << "POST /upload HTTP/1.1\r\nTransfer-Encoding: chunked, chunked\r\nContent-Length: 33\r\n\r\n"
               "5\r\nhello\r\n0\r\n\r\nGET /healthz HTTP/1.1\r\n\r\n"_ba
            << 400;
        QTest::newRow("chunked and a length")
            << "POST /upload HTTP/1.1\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n"_ba << 400;
        QTest::newRow("two coding fields")
            << "POST /upload HTTP/1.1\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n"_ba
            << 400;
        // Without chunked as the last coding and without a length, the end of this body cannot be
        // found.
        QTest::newRow("unknown coding") << "POST /upload HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\nabc"_ba << 400;
    }
    void closingRequests() {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        FileServerFixture fixture;
        RawClient client(fixture.port());
        QCOMPARE(client.exchange(request).status, status);
        // Waiting for the close first makes sure that whatever the server still had to say is in
        // the buffer for the next check.
        QVERIFY(client.waitClosed());
        // The first answer has been taken out of the buffer by now. One row has a complete "GET
        // /healthz" behind its chunked body: a server that read that body and went on would answer
        // it here.
        QVERIFY2(!client.buffer.contains("HTTP/1.1"), "a second answer came after the closing one");
        // A refused request must leave no trace: no download noted, no file received.
        QCOMPARE(fixture.downloads(), QStringList());
        QCOMPARE(fixture.received.size(), 0);
        // Others are not disturbed.
        RawClient other(fixture.port());
        QCOMPARE(other.exchange(get("/healthz")).status, 200);
    }

    void idleAndStalledConnectionsAreClosed_data() {
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("nothing sent") << QByteArray();
        QTest::newRow("half a head") << "GET /heal"_ba;
        QTest::newRow("half a body") << "POST /upload HTTP/1.1\r\nContent-Length: 100\r\n\r\nabc"_ba;
        // A connection kept alive after a good answer is under the same idle limit as one that
        // never sent anything.
        QTest::newRow("after an answer") << get("/healthz");
    }
    void idleAndStalledConnectionsAreClosed() {
        QFETCH(QByteArray, sent);
        http::ConnectionLimits limits;
        // Short enough for the test to see the close, while the other limits keep their defaults.
        limits.idleTimeoutMs = 300;
        FileServerFixture fixture(limits);
        RawClient client(fixture.port());
        client.send(sent);
        QVERIFY(client.waitClosed());
        QCOMPARE(fixture.downloads(), QStringList());
    }

    void halfClosedClientGetsItsAnswer_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("plain request") << get("/healthz") << "OK"_ba;
        QTest::newRow("upload") << "POST /upload HTTP/1.1\r\nx-filename: half.txt\r\nx-sender-id: s\r\n"
                                   "Content-Length: 5\r\n\r\nhello"_ba
                                << QByteArray();
    }
    void halfClosedClientGetsItsAnswer() {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, body);
        FileServerFixture fixture;
        RawClient client(fixture.port());
        // The native call below needs a descriptor that is really connected.
        QVERIFY(client.socket.waitForConnected(5000));
        client.send(request);
        // Qt buffers what it sends. The request must have left that buffer before the sending side
        // is shut, or the server would see the end of input in mid-request.
        QVERIFY(client.socket.waitForBytesWritten(5000));
        // Ends only the sending direction; the client can still read. It works on the descriptor
        // because QTcpSocket's own way of closing ends both directions. The server must take this
        // as "no more requests", not as "client gone".
        QCOMPARE(::shutdown(int(client.socket.socketDescriptor()), SHUT_WR), 0);
        const auto reply = client.read();
        QVERIFY(reply);
        QCOMPARE(reply->status, 200);
        // The upload row leaves the body empty, which here means that only the status is checked.
        if (!body.isEmpty())
            QCOMPARE(reply->body, body);
    }

    void dripFedHeadIsCutAtItsTimeLimit() {
        http::ConnectionLimits limits;
        // Each byte that arrives is a sign of life, so an idle limit would not stop this client.
        // The limit on the head as a whole has to.
        limits.headTimeoutMs = 500;
        FileServerFixture fixture(limits);
        RawClient client(fixture.port());
        QVERIFY(client.socket.waitForConnected(5000));
        QElapsedTimer clock;
        clock.start();
        // Over 1000 bytes at one per 50 ms would take more than 50 seconds. The server should cut
        // in after about half a second, some ten bytes in.
        const QByteArray head = get("/healthz", "X-Slow: " + QByteArray(1000, 's') + "\r\n");
        for (qsizetype i = 0; i < head.size() && client.socket.state() == QAbstractSocket::ConnectedState; ++i) {
            client.send(head.mid(i, 1));
            QTest::qWait(50);
            client.buffer += client.socket.readAll();
        }
        QVERIFY(client.waitClosed(1000));
        // Well below the time the full head needs, so passing shows that the server ended it and
        // not the end of the loop.
        QVERIFY(clock.elapsed() < 20000);
        QVERIFY(!client.buffer.contains("200 OK"));
    }

    void closingConnectionReadsOnlySoMuch() {
        http::ConnectionLimits limits;
        limits.lingerTimeoutMs = 60 * 1000; // only the byte cap can end it in time
        // Four of the 16 KiB blocks sent below reach this limit. After a closing answer the server
        // goes on reading for a while, and this bounds how much it takes.
        limits.lingerLimit = 64 * 1024;
        FileServerFixture fixture(limits);
        RawClient client(fixture.port());
        client.send(get("/healthz", "Connection: close\r\n"));
        QCOMPARE(client.read()->status, 200);
        const QByteArray junk(16 * 1024, 'j');
        QElapsedTimer clock;
        clock.start();
        while (client.socket.state() == QAbstractSocket::ConnectedState && clock.elapsed() < 20000) {
            // Stops queueing at 1 MiB, so the client's own buffer does not grow without end once
            // the server no longer reads.
            if (client.socket.bytesToWrite() < 1024 * 1024)
                client.send(junk);
            QTest::qWait(5);
        }
        // The loop gives up after 20 seconds, long before the 60 seconds of lingering are over, so
        // a closed socket here points to the byte limit.
        QCOMPARE(client.socket.state(), QAbstractSocket::UnconnectedState);
    }

    void fullServerMakesRoomFromIdleConnections_data() {
        QTest::addColumn<QList<int>>("idleFrom"); // last byte of each idle client's address, oldest first
        QTest::addColumn<int>("newcomerFrom");
        QTest::addColumn<int>("evicted"); // index into idleFrom, or -1 for none
        // Limits below: 6 in all, 3 per address.
        QTest::newRow("address at its cap") << QList<int>{2, 3, 2, 2} << 2 << 0;
        // Address 2 holds its three places at indexes 2, 3 and 4, so the oldest of those goes.
        // Indexes 0 and 1 are older but belong to address 3, and with five of six places taken the
        // server as a whole is not full.
        QTest::newRow("address at its cap, others older") << QList<int>{3, 3, 2, 2, 2} << 2 << 2;
        // Six connections fill the server, while each address holds only two. The newcomer's
        // address has none of its own to give up, so the oldest of all has to go.
        QTest::newRow("server at its cap") << QList<int>{2, 3, 4, 2, 3, 4} << 5 << 0;
        // Three of six places are taken and address 2 holds one, so nobody needs to leave.
        QTest::newRow("room left") << QList<int>{2, 3, 4} << 2 << -1;
    }
    void fullServerMakesRoomFromIdleConnections() {
        QFETCH(QList<int>, idleFrom);
        QFETCH(int, newcomerFrom);
        QFETCH(int, evicted);
        http::ConnectionLimits limits;
        limits.maxConnections = 6;
        limits.maxConnectionsPerAddress = 3;
        FileServerFixture fixture(limits);
        std::vector<std::unique_ptr<RawClient>> idle;
        for (int from : idleFrom) {
            idle.push_back(std::make_unique<RawClient>(fixture.port(), local(from)));
            QVERIFY(idle.back()->socket.waitForConnected(5000));
            idle.back()->send("GET /healthz HTTP/1.1\r\nX-Half: "); // a head that never ends
            QTest::qWait(30);                                       // distinct ages
        }
        // The newcomer is answered although a cap is reached, which shows that a place was freed
        // and not merely that someone was closed.
        QVERIFY(answersHealth(fixture.port(), local(newcomerFrom)));
        if (evicted >= 0)
            QTRY_COMPARE(idle[evicted]->socket.state(), QAbstractSocket::UnconnectedState);
        for (int i = 0; i < int(idle.size()); ++i) {
            idle[i]->buffer += idle[i]->socket.readAll();
            // Compares both ways: the chosen connection must be gone and the others still there.
            // With -1 no index matches, so all must be connected.
            QCOMPARE(idle[i]->socket.state() == QAbstractSocket::ConnectedState, i != evicted);
        }
    }

    void newcomerWaitsForABusyConnectionToEnd() {
        http::ConnectionLimits limits;
        limits.maxConnections = 3;
        FileServerFixture fixture(limits);
        // At this rate the 512 KiB bodies take far longer than the 300 ms the newcomer is watched,
        // so the three places stay busy meanwhile.
        fixture.bandwidthLimit = 256 * 1024;
        fixture.publish();
        const SharedFile item = fixture.share(u"big.bin"_s, QByteArray(512 * 1024, 'b'));
        std::vector<std::unique_ptr<RawClient>> busy;
        for (int i = 0; i < 3; ++i) {
            busy.push_back(std::make_unique<RawClient>(fixture.port()));
            busy.back()->send(get("/shared/" + item.id.toUtf8(), "Connection: close\r\n"));
            // Reads the head only. Once it is here the server is surely busy with this client, so
            // the three places are taken before the newcomer connects.
            QVERIFY(busy.back()->read(true));
        }
        RawClient newcomer(fixture.port());
        newcomer.send(get("/healthz"));
        QVERIFY(!newcomer.read(false, 300)); // no place while every connection is busy
        for (auto &client : busy) {
            // The head was taken; the whole body follows, undisturbed.
            QVERIFY(client->waitClosed());
            QCOMPARE(client->buffer.size(), 512 * 1024);
        }
        // The request was sent once, long ago, and is not repeated: a waiting client is kept and
        // answered as soon as a place is free.
        const auto reply = newcomer.read();
        QVERIFY(reply);
        QCOMPARE(reply->status, 200);
    }

    void burstFromOneAddressIsServedWhole() {
        http::ConnectionLimits limits;
        // A hundred connections for eight places: those over the cap have to wait for their turn
        // rather than be turned away.
        limits.maxConnectionsPerAddress = 8;
        FileServerFixture fixture(limits);
        std::vector<std::unique_ptr<RawClient>> burst;
        for (int i = 0; i < 100; ++i) {
            burst.push_back(std::make_unique<RawClient>(fixture.port()));
            burst.back()->send(get("/healthz", "Connection: close\r\n"));
        }
        // Read in the order of connecting. Each answer closes its connection, which gives the
        // place to one still waiting.
        for (auto &client : burst) {
            const auto reply = client->read();
            QVERIFY(reply);
            QCOMPARE(reply->status, 200);
        }
    }

    // A client that reads each answer but closes its sockets only at the end: answered
    // connections give their places back, and those it leaves open are closed beyond a cap.
    void answeredConnectionsClosedLateHoldNoPlace() {
        http::ConnectionLimits limits;
        limits.maxConnections = 4;
        limits.maxConnectionsPerAddress = 2;
        limits.maxDrainingConnections = 3;
        limits.lingerTimeoutMs = 60 * 1000; // only giving the place back lets the burst through
        FileServerFixture fixture(limits);
        std::vector<std::unique_ptr<LateCloser>> burst;
        for (int i = 0; i < 6; ++i)
            burst.push_back(std::make_unique<LateCloser>(fixture.port(), get("/healthz", "Connection: close\r\n")));
        // The six share one address with two places and none of them closes. The later ones get an
        // answer only if an answered connection stops counting against the limit.
        for (size_t i = 0; i < burst.size(); ++i)
            QVERIFY2(burst[i]->readsWholeAnswer(),
                     qPrintable(QString::number(i) + QString::fromLatin1(strerror(errno))));
        // Six answered and left open, three drained at most: the server let the oldest go.
        for (int i = 0; i < 3; ++i)
            QTRY_VERIFY(burst[i]->serverClosed());
        // The last one is among the three that may drain. That it is still open shows that the
        // first three fell to the cap and not to a time-out that would hit all.
        QVERIFY(!burst[5]->serverClosed());
        QVERIFY(answersHealth(fixture.port()));
    }

    void slowHeadsFromManyConnectionsDoNotStarveOthers_data() {
        QTest::addColumn<int>("probeFrom");
        QTest::newRow("probes from the attacking address") << 2;
        QTest::newRow("probes from another address") << 3;
    }
    void slowHeadsFromManyConnectionsDoNotStarveOthers() {
        QFETCH(int, probeFrom);
        http::ConnectionLimits limits;
        // One address can take 16 of the 24 places, so 8 remain for others. Probes from address 3
        // can use those, while probes from address 2 must get past that address's own full share.
        limits.maxConnections = 24;
        limits.maxConnectionsPerAddress = 16;
        FileServerFixture fixture(limits);
        // 200 connections from one address, each sending one byte of a head now and then and
        // coming back as soon as it is closed.
        std::vector<std::unique_ptr<RawClient>> attackers;
        const auto attack = [&] {
            for (auto &attacker : attackers) {
                // Closed clients are replaced by new ones and connected ones send a byte. Those
                // still connecting are left alone, so waiting clients keep their turn.
                if (attacker->socket.state() == QAbstractSocket::UnconnectedState)
                    attacker = std::make_unique<RawClient>(fixture.port(), local(2));
                else if (attacker->socket.state() == QAbstractSocket::ConnectedState)
                    attacker->send("X");
            }
        };
        for (int i = 0; i < 200; ++i)
            attackers.push_back(std::make_unique<RawClient>(fixture.port(), local(2)));
        int answered = 0;
        for (int round = 0; round < 20; ++round) {
            attack();
            QTest::qWait(20);
            if (answersHealth(fixture.port(), local(probeFrom), 1000))
                ++answered;
        }
        // Every round must succeed within its second; a single missed probe fails the test.
        QCOMPARE(answered, 20);
    }

    void controlChannelsCountAgainstTheLimit() {
        http::ConnectionLimits limits;
        limits.maxConnections = 8;
        FileServerFixture fixture(limits);
        std::vector<std::unique_ptr<QWebSocket>> sockets;
        int connected = 0;
        for (int i = 0; i < 40; ++i) {
            auto socket = std::make_unique<QWebSocket>();
            QObject::connect(socket.get(), &QWebSocket::connected, [&connected] { ++connected; });
            socket->open(QUrl(u"ws://127.0.0.1:%1/ws"_s.arg(fixture.port())));
            sockets.push_back(std::move(socket));
        }
        // A fixed wait, because the point is that the count stops at eight: waiting until eight
        // are connected would not notice a ninth.
        QTest::qWait(1000);
        // Open channels are quiet, yet they must not be closed as idle to make room. The 32 others
        // therefore wait without a handshake.
        QCOMPARE(connected, 8);
        // Full of channels, the server has no place for a plain request either.
        QVERIFY(!answersHealth(fixture.port(), local(1), 1000));
        sockets.clear(); // all leave
        // The server needs time to notice that the sockets have gone, so fresh clients keep trying
        // until one is answered.
        QTRY_VERIFY_WITH_TIMEOUT(answersHealth(fixture.port(), local(1), 1000), 10000);
    }

    void runningOutOfDescriptorsPausesAccepting() {
        FileServerFixture fixture;
        rlimit saved{};
        QVERIFY(::getrlimit(RLIMIT_NOFILE, &saved) == 0);
        std::vector<std::unique_ptr<RawClient>> clients;
        {
            // Leave room for a handful of descriptors only, then use them up with clients whose
            // server side cannot be accepted.
            int open = 0;
            // Asking for a descriptor's flags fails when the number is not in use, which makes
            // this a count of what the process has open now.
            for (int fd = 0; fd < int(saved.rlim_cur); ++fd)
                open += ::fcntl(fd, F_GETFD) != -1 ? 1 : 0;
            rlimit tight = saved;
            tight.rlim_cur = rlim_t(open + 12);
            QVERIFY(::setrlimit(RLIMIT_NOFILE, &tight) == 0);
            // Puts the old limit back however the block is left, including the early return of a
            // failed check. Otherwise the following tests would run short of descriptors.
            const auto restore = qScopeGuard([&] { ::setrlimit(RLIMIT_NOFILE, &saved); });
            for (int i = 0; i < 12; ++i) {
                auto client = std::make_unique<RawClient>(fixture.port());
                // The client itself could not get a descriptor, so the process has run out and
                // more attempts would add nothing.
                if (client->socket.state() == QAbstractSocket::UnconnectedState)
                    break;
                clients.push_back(std::move(client));
            }
            // Lets the burst of connecting settle, so that only the steady state is measured.
            QTest::qWait(300);
            const qint64 before = cpuMs();
            QTest::qWait(1000);
            const qint64 spent = cpuMs() - before;
            // A waiting connection that cannot be accepted keeps the listening socket ready. A
            // server that simply tried again would burn close to 1000 ms in this second.
            QVERIFY2(spent < 500, qPrintable(u"%1 ms of CPU in one second while out of descriptors"_s.arg(spent)));
        }
        // The limit is restored by now and the clients' descriptors are freed. The server has to
        // take up accepting again by itself.
        clients.clear();
        QTRY_VERIFY_WITH_TIMEOUT(answersHealth(fixture.port(), local(1), 1000), 10000);
    }

    void slowReaderIsNotClosedWhileReading() {
        http::ConnectionLimits limits;
        limits.idleTimeoutMs = 500;
        FileServerFixture fixture(limits);
        fixture.bandwidthLimit = 64 * 1024; // one chunk a second: longer than the time-out
        fixture.publish();
        // At 64 KiB a second this goes out in three pieces of 64, 64 and 22 KiB. The pauses
        // between them are twice the idle limit, so a pause the server makes itself must not count
        // as idleness.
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
        // The client takes in 16 KiB and then stops reading, so the 16 MiB answer is still
        // unfinished when the client leaves.
        leaving.socket.setReadBufferSize(16 * 1024);
        leaving.send(get("/shared/" + item.id.toUtf8()));
        QTRY_VERIFY(leaving.socket.bytesAvailable() > 0);
        RawClient staying(fixture.port());
        staying.send(get("/shared/" + item.id.toUtf8()));
        QTRY_VERIFY(staying.socket.bytesAvailable() > 0); // both answers under way
        // Drops the connection at once, without a regular close, while the server is still writing
        // to it.
        leaving.socket.abort();
        const auto reply = staying.read();
        QVERIFY(reply);
        // The other download must arrive to the last byte, although both answers read the same
        // shared file.
        QCOMPARE(reply->body.size(), 16 * 1024 * 1024);
    }

    void longPipelineIsAnsweredWhileTheClientReadsSlowly() {
        FileServerFixture fixture;
        RawClient client(fixture.port());
        // Qt stops reading from the system once 1024 bytes are waiting, so the answers pile up
        // towards the server while requests keep coming.
        client.socket.setReadBufferSize(1024);
        QByteArray flood;
        for (int i = 0; i < 20000; ++i)
            flood += get("/healthz");
        client.send(flood);
        QTest::qWait(300);
        // Zero means no limit: from here on the client reads as fast as it can.
        client.socket.setReadBufferSize(0);
        int answered = 0;
        // The server must have held back, not dropped requests or closed: all 20000 answers have
        // to come, each with status 200.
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
        // Without the upgrade headers "/ws" is like a path that does not exist.
        QTest::newRow("plain GET") << get("/ws") << 404;
        QTest::newRow("HEAD") << get("/ws", upgradeHeaders + key + "Sec-WebSocket-Version: 13\r\n", "HEAD") << 404;
        // A version other than 13 gets 404, but a missing version, in the next row, makes the
        // handshake incomplete and gets 400.
        QTest::newRow("other version") << upgrade(upgradeHeaders + key + "Sec-WebSocket-Version: 8\r\n") << 404;
        QTest::newRow("no version") << upgrade(upgradeHeaders + key) << 400;
        QTest::newRow("no key") << upgrade(upgradeHeaders + "Sec-WebSocket-Version: 13\r\n") << 400;
        QTest::newRow("HTTP/1.0") << upgrade(upgradeHeaders + key + "Sec-WebSocket-Version: 13\r\n", "HTTP/1.0") << 400;
        QTest::newRow("handshake") << upgrade(upgradeHeaders + key + "Sec-WebSocket-Version: 13\r\n") << 101;
        const QByteArray v13 = "Sec-WebSocket-Version: 13\r\n";
        // The header values are compared without regard to case, and Upgrade may be one of several
        // entries in Connection.
        QTest::newRow("keep-alive, Upgrade")
            << upgrade("Upgrade: WebSocket\r\nConnection: keep-alive, Upgrade\r\n" + key + v13) << 101;
        // Requests the WebSocket library would drop without a word get an answer.
        const auto withKey = [&](const QByteArray &value) {
            // Everything except the key is valid here, so the key alone decides the status.
            return upgrade(upgradeHeaders + "Sec-WebSocket-Key: " + value + "\r\n" + v13);
        };
        QTest::newRow("empty key") << withKey("") << 400;
        // The key must be base64 for exactly 16 bytes. This row and the next miss that by one byte
        // on either side.
        QTest::newRow("key of 15 bytes") << withKey("MTIzNDU2Nzg5MDEyMzQ1") << 400;
        QTest::newRow("key of 17 bytes") << withKey("MTIzNDU2Nzg5MDEyMzQ1Njc=") << 400;
        QTest::newRow("key not base64") << withKey("!!!!!!!!!!!!!!!!!!!!!A==") << 400;
        // The same valid key twice: repeating it is refused even though the values agree.
        QTest::newRow("two keys") << upgrade(upgradeHeaders + key + key + v13) << 400;
        QTest::newRow("no host") << "GET /ws HTTP/1.1\r\n" + upgradeHeaders + key + v13 + "\r\n" << 400;
        QTest::newRow("other upgrades offered")
            << upgrade("Upgrade: h2c, websocket\r\nConnection: Upgrade\r\n" + key + v13) << 400;
        QByteArray manyHeaders;
        for (int i = 0; i < 100; ++i)
            manyHeaders += "X-" + QByteArray::number(i) + ": a\r\n";
        QTest::newRow("100 more headers") << upgrade(manyHeaders + upgradeHeaders + key + v13) << 400;
        QTest::newRow("9 KB header") << upgrade("X-Long: " + QByteArray(9000, 'a') + "\r\n" + upgradeHeaders + key +
                                                v13)
                                     << 400;
    }
    void upgradeRules() {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        FileServerFixture fixture;
        RawClient client(fixture.port());
        // The client stops after the head, because a 101 is followed by WebSocket frames and not
        // by a body.
        const RawReply reply = client.exchange(request, true);
        QCOMPARE(reply.status, status);
        if (status == 101)
            QCOMPARE(reply.header("Upgrade").toLower(), "websocket"_ba);
    }

    void controlChannelLogsMessagesAndStaysOpen() {
        // Declared before the fixture, so it is in place for whatever the server logs and is
        // removed only after the server is gone.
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
        // One for the text that is not JSON and one for the binary message. Both are reported in
        // the log, and neither may end the channel.
        QTRY_COMPARE(log.messages().filter(u"❌"_s).size(), 2);
        QCOMPARE(socket.state(), QAbstractSocket::ConnectedState);
        // Shows that the channel still reads after the two bad messages, and that valid JSON need
        // not be an object to be accepted.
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
        // The upgrade arrives on the connection that has just served a plain request, so the
        // server must be able to hand over a connection already in use, not only a fresh one.
        QCOMPARE(client.exchange(upgrade(upgradeHeaders + key + "Sec-WebSocket-Version: 13\r\n"), true).status, 101);
    }
};

QTEST_GUILESS_MAIN(TestFileServerConnections)
#include "tst_file_server_connections.moc"
