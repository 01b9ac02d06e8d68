#include "Answered.h"
#include "FakePlatform.h"
#include "FileServerFixture.h"
#include "features/pairing/application/PairingController.h"
#include "features/pairing/data/KeyStore.h"
#include "features/transfer/application/IncomingRequestsController.h"
#include "features/transfer/data/UploadClient.h"

#include <QSignalSpy>
#include <QTest>

using namespace qf;
using namespace qf::test;
using namespace Qt::StringLiterals;

namespace {

const QByteArray rejected = "{\"status\":\"rejected\",\"message\":\"Auto-accept from trusted devices is disabled. "
                            "Please enable it in settings.\"}";
const QString announcedKey = QString::fromLatin1(QByteArray(32, '\x07').toBase64());

http::ConnectionLimits shortLimits(int decisionMs = 30000) {
    http::ConnectionLimits limits;
    limits.decisionTimeoutMs = decisionMs;
    limits.decisionMaxWaitMs = decisionMs;
    limits.pendingPushesPerAddress = 2;
    limits.pendingPushes = 3;
    return limits;
}

// A receiving device whose pushes are not auto-accepted: the server asks the controller, as the
// application wires it, and the test answers as the person would.
struct Receiver {
    explicit Receiver(http::ConnectionLimits limits = shortLimits())
        : keyStore(openKeyStore(fake.credentials.get(), *fake.preferences, *fake.directories)), pairing(keyStore.get()),
          incoming(environment()), server(limits, [this](FileServerCallbacks &callbacks) {
              callbacks.askToAccept = [this](const PushQuestion &question) {
                  incoming.ask(question.request, question.answer);
              };
              callbacks.onQuestionClosed = [this](const QString &id) { incoming.close(id); };
          }) {
        server.accept = false; // auto-accept off, as by default
        server.publish();
        QObject::connect(&incoming, &IncomingRequestsController::requestAdded, &incoming,
                         [this](const IncomingRequest &request) { asked.append(request); });
    }

    IncomingEnvironment environment() {
        IncomingEnvironment environment;
        environment.findPeer = [this](const QString &id) -> std::optional<Peer> {
            const auto found = peers.constFind(id);
            return found == peers.cend() ? std::nullopt : std::optional(*found);
        };
        environment.pairing = &pairing;
        return environment;
    }

    void discover(const QString &id, const QString &address) {
        Peer peer;
        peer.id = id;
        peer.name = u"Device "_s + id;
        peer.address = address;
        peer.fingerprint = u"fp-"_s + id;
        peer.publicKey = announcedKey;
        peers.insert(id, peer);
    }

    // The `count`th request the server asked about, once it has.
    std::optional<IncomingRequest> waitForRequest(int count = 1) {
        QDeadlineTimer deadline(20000);
        while (asked.size() < count && !deadline.hasExpired())
            QTest::qWait(5);
        return asked.size() >= count ? std::optional(asked[count - 1]) : std::nullopt;
    }

    FakePlatform fake;
    std::unique_ptr<KeyStore> keyStore;
    PairingController pairing;
    QHash<QString, Peer> peers;
    IncomingRequestsController incoming;
    QList<IncomingRequest> asked;
    FileServerFixture server; // last: stops first
};

UploadRequest pushOf(quint16 port, const QByteArray &body, bool announcesWait = true) {
    UploadRequest request;
    request.host = u"127.0.0.1"_s;
    request.port = port;
    request.fileName = u"report.pdf"_s;
    request.senderName = u"Laptop"_s;
    request.senderId = u"laptop"_s;
    request.transferId = u"job-1"_s;
    request.text = body;
    request.waitForAnswerSeconds = announcesWait ? 120 : 0;
    return request;
}

struct Outcome {
    int status = -1;
    QString error;
    bool ended = false;
};

// Starts `client` and keeps what it reports.
std::shared_ptr<Outcome> run(UploadClient &client) {
    auto outcome = std::make_shared<Outcome>();
    QObject::connect(&client, &UploadClient::finished, &client, [outcome](int status, const QString &error) {
        outcome->status = status;
        outcome->error = error;
        outcome->ended = true;
    });
    client.start();
    return outcome;
}

// The final answer, past the interim "102 Processing" a client that announced its wait gets.
RawReply finalReply(RawClient &client) {
    std::optional<RawReply> reply = client.read();
    while (reply && reply->status == 102)
        reply = client.read();
    return reply.value_or(RawReply{});
}

QByteArray pushHead(const QByteArray &extra, qint64 length = 5) {
    return "POST /upload HTTP/1.1\r\nHost: test\r\nContent-Length: " + QByteArray::number(length) +
           "\r\nx-sender-id: raw\r\nx-sender-name: Raw\r\nx-filename: a.bin\r\n" + extra + "\r\n";
}

} // namespace

class TestIncomingRequests : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The person's answer, or none, decides what the sender sees and what is stored.
    void answers_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<bool>("trusted");

        QTest::newRow("accept") << u"accept"_s << 200 << true << false;
        QTest::newRow("decline") << u"decline"_s << 403 << false << false;
        QTest::newRow("no answer in time") << u"none"_s << 403 << false << false;
        QTest::newRow("accept and trust") << u"trust"_s << 200 << true << true;
    }
    void answers() {
        QFETCH(QString, answer);
        QFETCH(int, status);
        QFETCH(bool, stored);
        QFETCH(bool, trusted);
        Receiver receiver(shortLimits(answer == u"none"_s ? 1500 : 30000));
        receiver.discover(u"laptop"_s, u"127.0.0.1"_s);
        QSignalSpy removed(&receiver.incoming, &IncomingRequestsController::requestRemoved);
        UploadClient client(pushOf(receiver.server.port(), "hello"));
        QSignalSpy waiting(&client, &UploadClient::waitingForAnswer);
        const auto outcome = run(client);

        const std::optional<IncomingRequest> request = receiver.waitForRequest();
        QVERIFY(request);
        QCOMPARE(request->senderName, u"Laptop"_s);
        QCOMPARE(request->senderId, u"laptop"_s);
        QCOMPARE(request->fileName, u"report.pdf"_s);
        QCOMPARE(request->size, 5);
        QCOMPARE(request->fingerprint, u"fp-laptop"_s);
        QCOMPARE(request->remoteAddress, u"127.0.0.1"_s);
        // Nothing of the body reached the folder while the question waits.
        QVERIFY(receiver.server.downloads().isEmpty());
        if (answer != u"none"_s) {
            // The sender holds its body back and says it waits.
            QTRY_COMPARE_WITH_TIMEOUT(waiting.size(), 1, 20000);
            QVERIFY(!outcome->ended);
        }

        if (answer == u"accept"_s)
            receiver.incoming.accept(request->id);
        else if (answer == u"decline"_s)
            receiver.incoming.decline(request->id);
        else if (answer == u"trust"_s)
            receiver.incoming.acceptAndTrust(request->id);
        QTRY_VERIFY_WITH_TIMEOUT(outcome->ended, 20000);
        QCOMPARE(outcome->status, status);
        QCOMPARE(outcome->error.isEmpty(), status == 200);
        if (status == 403)
            QCOMPARE(outcome->error, UploadClient::statusMessage(403));
        QCOMPARE(receiver.server.downloads(), stored ? QStringList{u"report.pdf"_s} : QStringList{});
        if (stored)
            QCOMPARE(receiver.server.downloaded(u"report.pdf"_s), "hello"_ba);
        QTRY_VERIFY(receiver.incoming.pending().isEmpty());
        QCOMPARE(removed.size(), 1);

        const QList<TrustedPeer> peers = receiver.keyStore->trustedPeers();
        QCOMPARE(peers.size(), trusted ? 1 : 0);
        if (trusted) {
            QCOMPARE(peers[0].peerId, u"laptop"_s);
            QCOMPARE(peers[0].publicKey, QByteArray(32, '\x07'));
            QCOMPARE(peers[0].fingerprint, u"fp-laptop"_s);
            QVERIFY(peers[0].unverified);
        }
    }

    // Nobody answers and nothing on this side gives up first: the server's own time declines, also
    // after the interim answer went out to a sender that waits.
    void unansweredPushIsDeclinedInTime_data() {
        QTest::addColumn<bool>("announcesWait");
        QTest::newRow("sender that waits") << true;
        QTest::newRow("old sender") << false;
    }
    void unansweredPushIsDeclinedInTime() {
        QFETCH(bool, announcesWait);
        QList<PushQuestion> questions; // never answered
        QStringList closed;
        FileServerFixture server(shortLimits(1000), [&](FileServerCallbacks &callbacks) {
            callbacks.askToAccept = [&questions](const PushQuestion &question) { questions.append(question); };
            callbacks.onQuestionClosed = [&closed](const QString &id) { closed.append(id); };
        });
        server.accept = false;
        server.publish();
        UploadClient client(pushOf(server.port(), "hello", announcesWait));
        const auto outcome = run(client);
        QTRY_VERIFY_WITH_TIMEOUT(outcome->ended, 20000);
        QCOMPARE(outcome->status, 403);
        QCOMPARE(questions.size(), 1);
        QTRY_COMPARE(closed, QStringList{questions[0].request.id});
        QVERIFY(server.downloads().isEmpty());
    }

    // The 403 of a declined push is the same object, on a connection that ends, as before.
    void declinedAnswerIsTheRejection() {
        Receiver receiver;
        RawClient client(receiver.server.port());
        client.send(pushHead("Expect: 100-continue\r\n"));
        const std::optional<IncomingRequest> request = receiver.waitForRequest();
        QVERIFY(request);
        receiver.incoming.decline(request->id);
        const std::optional<RawReply> reply = client.read();
        QVERIFY(reply);
        QCOMPARE(reply->status, 403);
        QCOMPARE(reply->body, rejected);
        QCOMPARE(reply->header("Connection"), "close"_ba);
        QVERIFY(client.waitClosed());
    }

    // Only a sender that announced its wait is told at once that the answer takes a while; any
    // other client sees nothing before the final answer.
    void interimAnswerOnlyForSendersThatWait_data() {
        QTest::addColumn<QByteArray>("headers");
        QTest::addColumn<bool>("interim");
        QTest::newRow("announces its wait") << "x-wait-for-answer: 120\r\n"_ba << true;
        QTest::newRow("old sender") << ""_ba << false;
        QTest::newRow("unreadable wait") << "x-wait-for-answer: soon\r\n"_ba << false;
    }
    void interimAnswerOnlyForSendersThatWait() {
        QFETCH(QByteArray, headers);
        QFETCH(bool, interim);
        Receiver receiver;
        RawClient client(receiver.server.port());
        client.send(pushHead(headers));
        const std::optional<IncomingRequest> request = receiver.waitForRequest();
        QVERIFY(request);
        if (interim) {
            const std::optional<RawReply> first = client.read();
            QVERIFY(first);
            QCOMPARE(first->status, 102);
        }
        receiver.incoming.accept(request->id);
        client.send("abcde");
        const std::optional<RawReply> reply = client.read();
        QVERIFY(reply);
        QCOMPARE(reply->status, 200);
        QCOMPARE(receiver.server.downloaded(u"a.bin"_s), "abcde"_ba);
    }

    // Trust goes only to a key discovery announces for the sender at the address it sent from.
    void trustNeedsTheSenderDiscoveredThere_data() {
        QTest::addColumn<QString>("discoveredAt");
        QTest::newRow("not discovered") << QString();
        QTest::newRow("discovered elsewhere") << u"10.0.0.7"_s;
    }
    void trustNeedsTheSenderDiscoveredThere() {
        QFETCH(QString, discoveredAt);
        Receiver receiver;
        if (!discoveredAt.isEmpty())
            receiver.discover(u"laptop"_s, discoveredAt);
        UploadClient client(pushOf(receiver.server.port(), "hello"));
        const auto outcome = run(client);
        const std::optional<IncomingRequest> request = receiver.waitForRequest();
        QVERIFY(request);
        QVERIFY(request->fingerprint.isEmpty());
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, receiver.incoming.acceptAndTrust(request->id));
        QVERIFY(receiver.keyStore->trustedPeers().isEmpty());
        // Still waiting: a plain answer is possible.
        QCOMPARE(receiver.incoming.pending().size(), 1);
        receiver.incoming.decline(request->id);
        QTRY_VERIFY_WITH_TIMEOUT(outcome->ended, 20000);
        QCOMPARE(outcome->status, 403);
    }

    // A sender of the old protocol sends its body after a second of silence; it sits in the
    // system until the answer, and is read then.
    void oldSenderIsAcceptedAfterItsBodyWent() {
        Receiver receiver;
        const QByteArray body(200 * 1024, 'b');
        UploadClient client(pushOf(receiver.server.port(), body, /*announcesWait=*/false));
        QSignalSpy waiting(&client, &UploadClient::waitingForAnswer);
        qint64 sent = 0;
        connect(&client, &UploadClient::progress, this, [&sent](qint64 bytes) { sent = bytes; });
        const auto outcome = run(client);
        const std::optional<IncomingRequest> request = receiver.waitForRequest();
        QVERIFY(request);
        QTRY_VERIFY_WITH_TIMEOUT(sent > 0, 20000);
        QVERIFY(receiver.server.downloads().isEmpty());
        receiver.incoming.accept(request->id);
        QTRY_VERIFY_WITH_TIMEOUT(outcome->ended, 20000);
        QCOMPARE(outcome->error, QString());
        QCOMPARE(outcome->status, 200);
        QCOMPARE(receiver.server.downloaded(u"report.pdf"_s), body);
        QCOMPARE(waiting.size(), 0);
    }

    // One answer covers the later files of the same transfer from the same sender and address.
    void oneQuestionPerTransfer_data() {
        QTest::addColumn<bool>("accept");
        QTest::addColumn<QString>("laterTransfer");
        QTest::addColumn<bool>("laterAsked");
        QTest::addColumn<int>("laterStatus");

        QTest::newRow("accepted, same transfer") << true << u"job-1"_s << false << 200;
        QTest::newRow("declined, same transfer") << false << u"job-1"_s << false << 403;
        QTest::newRow("accepted, another transfer") << true << u"job-2"_s << true << 403;
    }
    void oneQuestionPerTransfer() {
        QFETCH(bool, accept);
        QFETCH(QString, laterTransfer);
        QFETCH(bool, laterAsked);
        QFETCH(int, laterStatus);
        Receiver receiver;
        QSignalSpy added(&receiver.incoming, &IncomingRequestsController::requestAdded);
        UploadClient first(pushOf(receiver.server.port(), "first"));
        const auto firstOutcome = run(first);
        const std::optional<IncomingRequest> request = receiver.waitForRequest();
        QVERIFY(request);
        if (accept)
            receiver.incoming.accept(request->id);
        else
            receiver.incoming.decline(request->id);
        QTRY_VERIFY_WITH_TIMEOUT(firstOutcome->ended, 20000);

        UploadRequest later = pushOf(receiver.server.port(), "later");
        later.fileName = u"later.txt"_s;
        later.transferId = laterTransfer;
        UploadClient second(later);
        const auto secondOutcome = run(second);
        if (laterAsked) {
            const std::optional<IncomingRequest> next = receiver.waitForRequest(2);
            QVERIFY(next);
            receiver.incoming.decline(next->id);
        }
        QTRY_VERIFY_WITH_TIMEOUT(secondOutcome->ended, 20000);
        QCOMPARE(secondOutcome->status, laterStatus);
        QCOMPARE(added.size(), laterAsked ? 2 : 1);
        QCOMPARE(receiver.server.downloads().contains(u"later.txt"_s), laterStatus == 200);
    }

    // What the question shows comes from the head; a hostile sender cannot stretch it.
    void questionReadsTheHead_data() {
        QTest::addColumn<QByteArray>("headers");
        QTest::addColumn<bool>("isText");
        QTest::addColumn<QString>("preview");
        QTest::addColumn<int>("fileCount");
        QTest::addColumn<qint64>("totalSize");

        const QByteArray longText(200, 'x');
        QTest::newRow("file, nothing announced") << ""_ba << false << QString() << 1 << qint64(5);
        QTest::newRow("several files") << "x-transfer-count: 3\r\nx-transfer-size: 9000\r\n"_ba << false << QString()
                                       << 3 << qint64(9000);
        QTest::newRow("total below this upload")
            << "x-transfer-count: 2\r\nx-transfer-size: 1\r\n"_ba << false << QString() << 2 << qint64(5);
        QTest::newRow("unreadable numbers")
            << "x-transfer-count: -4\r\nx-transfer-size: lots\r\n"_ba << false << QString() << 1 << qint64(5);
        QTest::newRow("text with preview") << "x-filename: text_1700000000000.txt\r\nx-text-preview: Hello there\r\n"_ba
                                           << true << u"Hello there"_s << 1 << qint64(5);
        QTest::newRow("long preview is cut")
            << "x-filename: text_1700000000000.txt\r\nx-text-preview: " + longText + "\r\n"
            << true << QString(80, u'x') << 1 << qint64(5);
        QTest::newRow("controls in preview") << "x-filename: text_1700000000000.txt\r\nx-text-preview: a\xE2\x80\xAE"
                                                "b\tc\r\n"_ba
                                             << true << u"a b c"_s << 1 << qint64(5);
        QTest::newRow("preview of a file is ignored")
            << "x-text-preview: not a text\r\n"_ba << false << QString() << 1 << qint64(5);
    }
    void questionReadsTheHead() {
        QFETCH(QByteArray, headers);
        QFETCH(bool, isText);
        QFETCH(QString, preview);
        QFETCH(int, fileCount);
        QFETCH(qint64, totalSize);
        Receiver receiver;
        RawClient client(receiver.server.port());
        // The later x-filename wins over the one pushHead writes.
        QByteArray head = pushHead({});
        head.insert(head.size() - 2, headers);
        if (headers.contains("x-filename"))
            head.replace("x-filename: a.bin\r\n", "");
        client.send(head);
        const std::optional<IncomingRequest> request = receiver.waitForRequest();
        QVERIFY(request);
        QCOMPARE(request->isText, isText);
        QCOMPARE(request->textPreview, preview);
        QCOMPARE(request->fileCount, fileCount);
        QCOMPARE(request->totalSize, totalSize);
        QVERIFY(request->expiresAt > QDateTime::currentDateTimeUtc());
        receiver.incoming.decline(request->id);
    }

    // A device that opens more questions than its share is refused at once; others still are
    // asked and served.
    void pendingQuestionsAreBounded() {
        Receiver receiver; // 2 per address, 3 in all
        std::vector<std::unique_ptr<RawClient>> held;
        for (int i = 0; i < 2; ++i) {
            held.push_back(std::make_unique<RawClient>(receiver.server.port()));
            held.back()->send(pushHead("x-wait-for-answer: 120\r\n"));
            QVERIFY(receiver.waitForRequest(i + 1));
        }
        RawClient flood(receiver.server.port());
        const RawReply refused = flood.exchange(pushHead("x-wait-for-answer: 120\r\n"));
        QCOMPARE(refused.status, 429);
        QCOMPARE(refused.header("Connection"), "close"_ba);
        QVERIFY(refused.body.startsWith("{\"status\":\"error\""));
        QVERIFY(flood.waitClosed());
        QCOMPARE(receiver.incoming.pending().size(), 2);

        // Another device still gets its question, and plain requests are served meanwhile.
        RawClient other(receiver.server.port(), QHostAddress(u"127.0.0.2"_s));
        other.send(pushHead({}));
        QVERIFY(receiver.waitForRequest(3));
        QCOMPARE(receiver.incoming.pending().last().remoteAddress, u"127.0.0.2"_s);
        RawClient health(receiver.server.port());
        QCOMPARE(health.exchange(get("/healthz")).status, 200);
        // ... until every place is taken.
        RawClient third(receiver.server.port(), QHostAddress(u"127.0.0.3"_s));
        QCOMPARE(third.exchange(pushHead({})).status, 429);

        // A place comes free with an answer.
        receiver.incoming.decline(receiver.incoming.pending().first().id);
        QCOMPARE(finalReply(*held.front()).status, 403);
        RawClient again(receiver.server.port(), QHostAddress(u"127.0.0.3"_s));
        again.send(pushHead({}));
        QVERIFY(receiver.waitForRequest(4));
        QCOMPARE(receiver.incoming.pending().last().remoteAddress, u"127.0.0.3"_s);
    }

    // A hostile sender that writes its body at once gets nothing stored before the answer, and
    // a sender that leaves takes its question with it.
    void senderLeavingRemovesTheQuestion() {
        Receiver receiver;
        QSignalSpy removed(&receiver.incoming, &IncomingRequestsController::requestRemoved);
        auto client = std::make_unique<RawClient>(receiver.server.port());
        client->send(pushHead({}, 5) + "abcde");
        const std::optional<IncomingRequest> request = receiver.waitForRequest();
        QVERIFY(request);
        QTest::qWait(50);
        QVERIFY(receiver.server.downloads().isEmpty());
        client->socket.abort();
        client.reset();
        QTRY_COMPARE_WITH_TIMEOUT(removed.size(), 1, 20000);
        QCOMPARE(removed.first().first().toString(), request->id);
        QVERIFY(receiver.incoming.pending().isEmpty());
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, receiver.incoming.accept(request->id));
        QVERIFY(receiver.server.downloads().isEmpty());
        QVERIFY(receiver.server.received.isEmpty());
    }

    // Without anyone to ask, a push that is not auto-accepted is refused as before.
    void withoutAskingPushesAreRefused() {
        FileServerFixture fixture;
        fixture.accept = false;
        fixture.publish();
        RawClient client(fixture.port());
        const RawReply reply = client.exchange(pushHead("x-wait-for-answer: 120\r\n") + "abcde");
        QCOMPARE(reply.status, 403);
        QCOMPARE(reply.body, rejected);
    }

    // The listing the command line prints: every member, in a fixed order, the time local.
    void requestAsJson() {
        IncomingRequest request;
        request.id = u"k3f9q2"_s;
        request.senderName = u"Laptop"_s;
        request.fileName = u"a.bin"_s;
        request.size = 5;
        request.totalSize = 5;
        request.expiresAt = QDateTime(QDate(2026, 6, 1), QTime(12, 0, 30));
        const Json json = request.toJson();
        QStringList keys;
        for (const auto &[key, value] : json.items())
            keys.append(QString::fromStdString(key));
        QCOMPARE(keys, (QStringList{u"id"_s, u"senderName"_s, u"senderId"_s, u"fingerprint"_s, u"remoteAddress"_s,
                                    u"fileName"_s, u"size"_s, u"isText"_s, u"textPreview"_s, u"fileCount"_s,
                                    u"totalSize"_s, u"expiresAt"_s}));
        QCOMPARE(json::requireString(json, "expiresAt"), u"2026-06-01T12:00:30.000"_s);
    }

    // The mark of a device trusted without comparing fingerprints; records from before read as
    // verified and are written as they were.
    void trustedRecordMark_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<bool>("unverified");
        const QByteArray base =
            R"("peerId":"p","name":"n","publicKey":"","fingerprint":"f","trustedAt":"2026-01-01T10:00:00.000")";
        QTest::newRow("old record") << "{" + base + "}" << false;
        QTest::newRow("unverified") << "{" + base + R"(,"unverified":true})" << true;
        QTest::newRow("verified") << "{" + base + R"(,"unverified":false})" << false;
    }
    void trustedRecordMark() {
        QFETCH(QByteArray, stored);
        QFETCH(bool, unverified);
        const TrustedPeer peer = TrustedPeer::fromJson(json::parse(stored));
        QCOMPARE(peer.unverified, unverified);
        const Json written = peer.toJson();
        QCOMPARE(written.contains("unverified"), unverified);
        QCOMPARE(TrustedPeer::fromJson(written), peer);
    }
};

QTEST_GUILESS_MAIN(TestIncomingRequests)
#include "tst_incoming_requests.moc"
