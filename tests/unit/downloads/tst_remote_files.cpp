/*
 * Runs the remote file listing client against loopback servers and checks the files or the error
 * it reports. Each test sets up a peer, calls fetch() with its port, and judges the variant that
 * comes back, with errorOf() and typeOf() reading its error side. The peers are a real server
 * fixture, a scripted server with fixed replies, and a paced server that controls how fast a body
 * arrives. Client and peers share one event loop, so a server answers only while fetch() or a test
 * is waiting.
 */
#include "../transfer/FileServerFixture.h"
#include "ScriptedHttpServer.h"
#include "features/downloads/data/RemoteFilesService.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

using namespace qf;
using namespace qf::test;
using namespace Qt::StringLiterals;

namespace {

// Turns the callback interface into a blocking call by running the event loop until the callback
// has stored a result. The service lives only for this call, so it is already destroyed when a
// test examines the result. totalLimitMs must stay well below waitMs, or the wait ends before the
// service's own limit can be seen.
RemoteFilesResult fetch(int port, int waitMs = 20000, int totalLimitMs = RemoteFilesService::totalTimeLimitMs) {
    RemoteFilesService service;
    service.setTotalTimeLimitMs(totalLimitMs);
    std::optional<RemoteFilesResult> result;
    service.fetchSharedFiles(u"127.0.0.1"_s, port, [&](RemoteFilesResult r) { result = std::move(r); });
    // Running out of time yields an error with a text of its own, so a service that never calls
    // back shows up in the failed check's output instead of hanging the test.
    if (!QTest::qWaitFor([&] { return result.has_value(); }, waitMs))
        return RemoteFilesError{u"<no answer>"_s};
    return *result;
}

// Empty for a successful listing, so it can be passed as the failure message of a QVERIFY2 that
// expects success.
QString errorOf(const RemoteFilesResult &result) {
    const auto *error = std::get_if<RemoteFilesError>(&result);
    return error ? error->toString() : QString();
}

// The window's text follows the type, so each failure must carry the right one.
std::optional<RemoteFilesErrorType> typeOf(const RemoteFilesResult &result) {
    const auto *error = std::get_if<RemoteFilesError>(&result);
    return error ? std::optional<RemoteFilesErrorType>(error->type) : std::nullopt;
}

// A listing with exactly one file, which also shows that a null mimeType is accepted. Rows that
// need a faulty listing alter a copy of it.
const QByteArray goodListing =
    R"({"files":[{"id":"a","name":"a.txt","size":3,"mimeType":null,"sharedAt":"2026-12-15T10:00:00.000","type":"file"}],"count":1})";

// Answers "/healthz" and "/shared" with a head and then a body that it sends `chunk` bytes at a
// time: one every `intervalMs`, or (0) each as soon as the client has taken the one before.
// `sent` counts the body bytes handed to the system.
class PacedServer : public QObject {
public:
    struct Answer {
        QByteArray head;
        // Gets the number of body bytes already handed over, so a body can be generated on the fly
        // and end at a chosen length without being held in memory.
        std::function<QByteArray(qint64 offset)> body; // the next chunk; empty: the body ends
        int intervalMs = 0;
    };

    PacedServer(Answer health, Answer listing) : health_(std::move(health)), listing_(std::move(listing)) {
        server_.listen(QHostAddress::LocalHost);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal can stand for several waiting connections, so the queue is
            // drained.
            while (QTcpSocket *socket = server_.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { onRequest(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    quint16 port() const { return server_.serverPort(); }
    qint64 sent = 0;

private:
    void onRequest(QTcpSocket *socket) {
        // A request may arrive in pieces, so the bytes are gathered per socket until the blank
        // line that ends the head.
        QByteArray &head = heads_[socket];
        head += socket->readAll();
        if (!head.contains("\r\n\r\n") || socket->property("answered").toBool())
            return;
        // Marks the connection before writing, so that bytes arriving later do not start a second
        // answer with its own timer or signal chain.
        socket->setProperty("answered", true);
        // Refers to a member, not a local copy, so the reference held by the lambda below stays
        // valid after this call returns.
        const Answer &answer = head.startsWith("GET /healthz ") ? health_ : listing_;
        socket->write(answer.head);
        // The position must outlive this call and be common to all copies of the lambda, hence the
        // shared pointer.
        auto offset = std::make_shared<qint64>(0);
        auto next = [this, socket, offset, &answer] {
            // bytesWritten may report only part of a write. Waiting for an empty buffer keeps one
            // chunk in flight at a time, so `sent` stays close to what the client has really
            // taken.
            if (socket->state() != QAbstractSocket::ConnectedState || socket->bytesToWrite() > 0)
                return;
            const QByteArray chunk = answer.body(*offset);
            if (chunk.isEmpty())
                return socket->disconnectFromHost();
            *offset += chunk.size();
            sent += chunk.size();
            socket->write(chunk);
        };
        if (answer.intervalMs > 0) {
            auto *timer = new QTimer(socket);
            connect(timer, &QTimer::timeout, socket, next);
            timer->start(answer.intervalMs);
        } else {
            // Writing the head above sets this chain going: its bytesWritten calls next, whose own
            // write causes the following signal. With a body that is empty from the start, the
            // connection closes as soon as the head is out.
            connect(socket, &QTcpSocket::bytesWritten, socket, next);
        }
    }

    Answer health_;
    Answer listing_;
    QTcpServer server_;
    QHash<QTcpSocket *, QByteArray> heads_;
};

// One byte at a time, without end.
QByteArray aSpace(qint64) { return " "_ba; }

} // namespace

class TestRemoteFiles : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void listsWhatTheRealServerShares() {
        FileServerFixture fixture;
        fixture.share(u"plain.txt"_s, "abc");
        fixture.share(u"secret.bin"_s, QByteArray(2048, 'x'), u"1234"_s);
        const RemoteFilesResult result = fetch(fixture.port());
        QVERIFY2(std::holds_alternative<QList<RemoteFile>>(result), qPrintable(errorOf(result)));
        const auto files = std::get<QList<RemoteFile>>(result);
        QCOMPARE(files.size(), 2);
        QCOMPARE(files[0].name, u"plain.txt"_s);
        QCOMPARE(files[0].id, fixture.shared[0].id);
        QCOMPARE(files[0].size, 3);
        QVERIFY(!files[0].isProtected);
        // 2048 bytes are shown as 2048 / 1024 = 2.0 KB.
        QCOMPARE(files[1].sizeFormatted(), u"2.0 KB"_s);
        QVERIFY(files[1].isProtected);
    }

    // In the type column, -1 leaves the type unchecked. The first row's 0 for type and status is
    // not compared, since a success carries neither.
    void answers_data() {
        QTest::addColumn<QByteArray>("health");  // answer to /healthz
        QTest::addColumn<QByteArray>("listing"); // answer to /shared
        QTest::addColumn<QString>("error");      // empty: one file listed
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("status");
        // The reachability check asks only whether a peer responds: a 404 there does not stop the
        // listing from being requested.
        QTest::newRow("health 404 still lists") << ScriptedHttpServer::reply(404, "no")
                                                << ScriptedHttpServer::reply(200, goodListing) << QString() << 0 << 0;
        QTest::newRow("server error") << ScriptedHttpServer::reply(200, "OK")
                                      << ScriptedHttpServer::reply(500, "broken")
                                      << u"Exception: Server returned status: 500"_s
                                      << int(RemoteFilesErrorType::badStatus) << 500;
        QTest::newRow("not found") << ScriptedHttpServer::reply(200, "OK") << ScriptedHttpServer::reply(404, "")
                                   << u"Exception: Server returned status: 404"_s
                                   << int(RemoteFilesErrorType::badStatus) << 404;
        QTest::newRow("size of the wrong type")
            << ScriptedHttpServer::reply(200, "OK")
            << ScriptedHttpServer::reply(200, QByteArray(goodListing).replace("\"size\":3", "\"size\":\"3\""))
            << u"Exception: member \"size\" must be an integer"_s << int(RemoteFilesErrorType::badListing) << 0;
        QTest::newRow("not JSON") << ScriptedHttpServer::reply(200, "OK") << ScriptedHttpServer::reply(200, "<html>")
                                  << u"Exception: invalid JSON"_s << int(RemoteFilesErrorType::badListing) << 0;
        // Announces 500 body bytes but delivers 10. Only the common prefix of the message is
        // compared, as the rest is left open.
        QTest::newRow("body cut short") << ScriptedHttpServer::reply(200, "OK")
                                        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 500\r\n\r\n{\"files\":[")
                                        << u"Exception: "_s << -1 << 0;
    }
    void answers() {
        QFETCH(QByteArray, health);
        QFETCH(QByteArray, listing);
        QFETCH(QString, error);
        QFETCH(int, type);
        QFETCH(int, status);
        ScriptedHttpServer server([&](const QByteArray &path, const QByteArray &) {
            return ScriptedHttpServer::Answer{path == "/healthz" ? health : listing};
        });
        const RemoteFilesResult result = fetch(server.port());
        // Exactly two requests, the check and then the list, whatever the replies were. The list
        // request must not mention a pin.
        QCOMPARE(server.heads.size(), 2);
        QVERIFY(!server.heads[1].contains("pin"));
        if (error.isEmpty()) {
            QVERIFY2(std::holds_alternative<QList<RemoteFile>>(result), qPrintable(errorOf(result)));
            QCOMPARE(std::get<QList<RemoteFile>>(result).size(), 1);
        } else {
            QVERIFY2(errorOf(result).startsWith(error), qPrintable(errorOf(result)));
            // Dereferencing is valid here because the check above has already established that the
            // result holds an error.
            if (type >= 0)
                QCOMPARE(int(*typeOf(result)), type);
            QCOMPARE(std::get<RemoteFilesError>(result).status, status);
        }
    }

    void anOversizedListingIsCutOff_data() {
        QTest::addColumn<QByteArray>("head");
        // The announced 20000000 bytes exceed the 9 MiB that are really sent, so the client must
        // give up before the body is complete. In the other row no length is given, and only
        // counting the received bytes can reveal the size.
        QTest::newRow("announced") << "HTTP/1.1 200 OK\r\nContent-Length: 20000000\r\n\r\n"_ba;
        QTest::newRow("until the connection closes") << "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n"_ba;
    }
    void anOversizedListingIsCutOff() {
        QFETCH(QByteArray, head);
        // Spaces are legal before a JSON value, so the parser finds nothing wrong in them and the
        // size has to be what ends the transfer.
        const QByteArray huge = head + QByteArray(9 * 1024 * 1024, ' ');
        ScriptedHttpServer server([&](const QByteArray &path, const QByteArray &) {
            return ScriptedHttpServer::Answer{path == "/healthz" ? ScriptedHttpServer::reply(200, "OK") : huge, false};
        });
        const RemoteFilesResult result = fetch(server.port());
        QVERIFY2(errorOf(result).contains(u"too large"_s), qPrintable(errorOf(result)));
        QCOMPARE(typeOf(result), RemoteFilesErrorType::tooLarge);
    }

    // A byte now and then never lets the silence limits end a listing; the total time does.
    void aTricklingPeerIsCutOff_data() {
        QTest::addColumn<bool>("duringTheCheck"); // trickles in the reachability check, else in the list
        QTest::newRow("reachability check") << true;
        QTest::newRow("list") << false;
    }
    void aTricklingPeerIsCutOff() {
        QFETCH(bool, duringTheCheck);
        // At one byte every 200 ms, about seven bytes arrive within the 1500 ms limit used below,
        // while the announced body would take over five hours.
        const PacedServer::Answer trickle{"HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n"_ba, aSpace, 200};
        // The whole reply sits in the head and the body function returns nothing, so the server
        // sends it and closes.
        const PacedServer::Answer prompt{ScriptedHttpServer::reply(200, "OK"), [](qint64) { return QByteArray(); }};
        PacedServer server(duringTheCheck ? trickle : prompt, trickle);
        const RemoteFilesResult result = fetch(server.port(), 20000, 1500);
        // The limit of 1500 ms appears in the message as 2 whole seconds. The same text and type
        // are expected when the time runs out during the check, not the error for an unreachable
        // peer.
        QVERIFY2(errorOf(result).contains(u"did not send its list within 2 seconds"_s), qPrintable(errorOf(result)));
        QCOMPARE(typeOf(result), RemoteFilesErrorType::timedOut);
    }

    // A body that goes wrong at its start is refused there, not read to its end first.
    void aWrongBodyIsRefusedWhileItArrives() {
        constexpr qint64 length = 64 * 1024 * 1024;
        const PacedServer::Answer prompt{ScriptedHttpServer::reply(200, "OK"), [](qint64) { return QByteArray(); }};
        // The head already opens the files array, and each chunk adds 20000 empty objects, 60000
        // bytes. The first object lacks an id, so the error is decided at the very start of the
        // body.
        const PacedServer::Answer endless{
            "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n{\"files\":["_ba,
            [](qint64 offset) { return offset < length ? QByteArray("{},").repeated(20000) : QByteArray(); }};
        PacedServer server(prompt, endless);
        const RemoteFilesResult result = fetch(server.port());
        QCOMPARE(errorOf(result), u"Exception: member \"id\" is missing"_s);
        QCOMPARE(typeOf(result), RemoteFilesErrorType::badListing);
        // Gives the server time to go on sending if anything were still reading. A client that
        // read to the end would bring `sent` to at least 64 MiB.
        QTest::qWait(200);
        QVERIFY2(server.sent < length, qPrintable(QString::number(server.sent)));
    }

    void unreachablePeers_data() {
        QTest::addColumn<bool>("silent"); // a server that accepts and never answers, or none at all
        QTest::newRow("nothing listening") << false;
        QTest::newRow("never answers") << true;
    }
    void unreachablePeers() {
        QFETCH(bool, silent);
        int port = 1;
        std::unique_ptr<ScriptedHttpServer> server;
        if (silent) {
            server = std::make_unique<ScriptedHttpServer>(
                [](const QByteArray &, const QByteArray &) { return ScriptedHttpServer::Answer{}; });
            port = server->port();
        } else {
            // Listening briefly makes the system choose a free port. The probe closes at the end
            // of this block, which leaves a port number where nobody answers.
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost);
            port = probe.serverPort();
        }
        const RemoteFilesResult result = fetch(port);
        QCOMPARE(typeOf(result), RemoteFilesErrorType::cannotConnect);
        QCOMPARE(errorOf(result),
                 u"Exception: Cannot connect to peer server at 127.0.0.1:%1. Make sure the app is running and "
                 "network allows connections."_s.arg(port));
        if (server) {
            // A failed check ends the attempt: the list is never requested from a peer that did
            // not respond.
            QCOMPARE(server->heads.size(), 1);
            QVERIFY(server->heads[0].startsWith("GET /healthz "));
        }
    }
};

// Sockets and timers need an event loop but no display, so a core application without a GUI is
// enough.
QTEST_GUILESS_MAIN(TestRemoteFiles)
#include "tst_remote_files.moc"
