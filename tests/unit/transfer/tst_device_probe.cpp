/*
 * Checks how one device learns about another over HTTP: the server's "/device" route, the probe
 * that reads it, and the service that keeps a list of devices added by address. The route is
 * tested first with a plain client, then the same published device is read back through the real
 * probe, and last the service is run on top of both. Hostile or foreign answers come from a small
 * TCP server with fixed bytes, as the real server would not send them. The probe and the service
 * answer later through the event loop, so the tests wait with a time limit before they compare.
 */
#include "FileServerFixture.h"
#include "features/discovery/data/DeviceProbe.h"
#include "features/discovery/data/ManualPeersService.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

using namespace qf;
using namespace qf::test;
using namespace Qt::StringLiterals;

namespace {

// The name holds quotes and angle brackets, so a route that builds its JSON without escaping fails
// the comparison. The port is a parameter because one test passes a port that differs from the one
// the server listens on.
mdns::AnnouncedDevice deskDevice(quint16 port) {
    return {u"desk"_s, u"Desk \"<b>\""_s, u"01:23:45:67:89:ab:cd:ef"_s, port,
            u"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8="_s};
}

// A server that answers every request with the same bytes and closes.
class CannedServer {
public:
    // Listens on a port the system picks, so tests can run side by side. The request is not
    // parsed: the first bytes to arrive trigger the answer, whatever they ask for.
    explicit CannedServer(QByteArray answer) : answer_(std::move(answer)) {
        server_.listen(QHostAddress::LocalHost);
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            // One newConnection signal may stand for several waiting connections, so the queue is
            // emptied until it returns null.
            while (QTcpSocket *socket = server_.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    socket->readAll();
                    socket->write(answer_);
                    // Closes only after the written bytes have gone out, so even the answer with
                    // 200000 spaces is not cut short on this side.
                    socket->disconnectFromHost();
                });
            }
        });
    }
    quint16 port() const { return server_.serverPort(); }

private:
    QTcpServer server_;
    QByteArray answer_;
};

// The length is computed from the body, so the HTTP layer is well formed and a refusal has to come
// from the body itself. For "<html>hello</html>" it announces 18.
QByteArray ok(const QByteArray &body) {
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

// Turns the callback into a return value: the wait runs the event loop until the callback has
// filled the optional. If that takes over 15 seconds, the caller gets an answer of kind
// unreachable with the text "no answer in time", which is how a time-out can be told from a real
// refusal of the same kind.
ProbeAnswer probe(quint16 port) {
    DeviceProbe prober;
    std::optional<ProbeAnswer> answer;
    prober.probe(u"127.0.0.1"_s, port, [&](const ProbeAnswer &a) { answer = a; });
    // Every answer is bounded in time: the probe always ends.
    (void)QTest::qWaitFor([&] { return answer.has_value(); }, 15000);
    return answer.value_or(ProbeAnswer{ProbeAnswer::Kind::unreachable, {}, u"no answer in time"_s});
}

} // namespace

// Qt Test runs each private slot as a test of its own. A slot whose name ends in "_data" is not a
// test: it fills the table of rows for the slot it is named after, which then runs once per row.
class TestDeviceProbe : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // "/device" carries what the announcement carries, in its order, as texts; the address (the
    // asker's own knowledge) is left out.
    void deviceRouteDescribesTheAnnouncement() {
        FileServerFixture server;
        // The port is known only once the fixture exists, so the device is set afterwards and then
        // published.
        server.device = deskDevice(server.port());
        server.publish();
        RawClient client(server.port());
        const RawReply reply = client.exchange(get("/device"));
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.header("Content-Type"), QByteArray("application/json"));
        const Json body = json::parse(reply.body);
        // The pairs are collected in the order the body yields them and compared as a list, so a
        // wrong order fails just as a wrong value does.
        TxtAttributes sent;
        for (const auto &[key, value] : body.items())
            sent.append({json::toQString(key), json::toQString(value.get<std::string>())});
        QCOMPARE(sent, mdns::announcementAttributes(*server.device, std::nullopt));
        QVERIFY(!findAttribute(sent, u"address"));

        // A HEAD answer has headers but no body. The true makes the client stop after the head
        // instead of waiting for the announced bytes.
        const RawReply head = client.exchange(get("/device", {}, "HEAD"), true);
        QCOMPARE(head.status, 200);
        // The route exists for reading only: another method gets the same 404 as an unknown path.
        QCOMPARE(client.exchange(get("/device", {}, "POST")).status, 404);
    }

    void probeReadsTheDescription() {
        FileServerFixture server;
        server.device = deskDevice(server.port());
        server.publish();
        const ProbeAnswer answer = probe(server.port());
        QCOMPARE(answer.kind, ProbeAnswer::Kind::described);
        QCOMPARE(answer.attributes, mdns::announcementAttributes(*server.device, std::nullopt));
    }

    // A version without "/device" still has a server there.
    void probeTellsAnOlderVersion() {
        FileServerFixture server;
        // No device is set or published here, so the server runs but has no description to give.
        // That must not be reported as unreachable.
        QCOMPARE(probe(server.port()).kind, ProbeAnswer::Kind::oldProtocol);
    }

    // Whatever answers at an address typed by hand is anyone's: an answer that is not a small flat
    // object of short texts is not a description.
    void probeRefusesWhatIsNotADescription_data() {
        QTest::addColumn<QByteArray>("answer");
        // The wrapping adds nine characters to maxBytes, so the body is just over the bound while
        // still being valid JSON of the right shape.
        QTest::newRow("larger than the bound") << ok(R"({"id":")" + QByteArray(DeviceProbe::maxBytes, 'x') + R"("})");
        QTest::newRow("length announced beyond the bound")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 999999999\r\n\r\n{}");
        // Without a length the body runs until the connection closes, so its size can be judged
        // only by counting what arrives.
        QTest::newRow("no length, endless") << QByteArray("HTTP/1.1 200 OK\r\n\r\n") + QByteArray(200000, ' ');
        QTest::newRow("nested") << ok(R"({"id":{"a":"b"}})");
        // Brackets that are opened 5000 times and never closed: a parser that recurses per level
        // has to survive this as well as reject it.
        QTest::newRow("deeply nested") << ok(QByteArray(5000, '['));
        QTest::newRow("an array") << ok(R"(["id","desk"])");
        // The first attribute is fine and the second is not. One bad value spoils the whole
        // answer: the test also demands that no attributes are handed over.
        QTest::newRow("a number") << ok(R"({"id":"desk","http":41633})");
        // A DNS-SD text entry holds at most 255 bytes including its key, and "name=" with 300
        // letters makes 305.
        QTest::newRow("an attribute longer than DNS-SD allows") << ok(R"({"name":")" + QByteArray(300, 'n') + R"("})");
        QTest::newRow("not JSON") << ok("<html>hello</html>");
        QTest::newRow("a server error") << QByteArray("HTTP/1.1 500 Oops\r\nContent-Length: 0\r\n\r\n");
        QTest::newRow("not HTTP") << QByteArray("SSH-2.0-OpenSSH_9.2\r\n");
        QByteArray many = "{";
        // The "<=" is deliberate: it yields maxAttributes + 1 entries, one more than allowed.
        for (int i = 0; i <= DeviceProbe::maxAttributes; ++i)
            many += "\"k" + QByteArray::number(i) + "\":\"v\",";
        // Drops the comma after the last entry, so the JSON is valid and only the count can be the
        // reason for refusal.
        many.chop(1);
        QTest::newRow("too many attributes") << ok(many + "}");
    }
    void probeRefusesWhatIsNotADescription() {
        QFETCH(QByteArray, answer);
        CannedServer server(answer);
        const ProbeAnswer result = probe(server.port());
        QCOMPARE(result.kind, ProbeAnswer::Kind::unreachable);
        QVERIFY(result.attributes.isEmpty());
        // The helper's time-out has the same kind and empty attributes, so this line alone proves
        // that the probe itself reached a verdict.
        QVERIFY(result.problem != u"no answer in time"_s);
    }

    // A device added by address is listed under the id it says, at the address and port it was
    // reached at, marked as added by hand; its key stays a claim that nothing hands on as a key.
    void serviceListsTheDeviceItReached_data() {
        QTest::addColumn<bool>("described");
        QTest::addColumn<QString>("host");
        QTest::newRow("described, by IP address") << true << u"127.0.0.1"_s;
        // The name has to be resolved first. The test still expects the numeric address in the
        // list, so the peer must carry what the name resolved to.
        QTest::newRow("described, by host name") << true << u"localhost"_s;
        QTest::newRow("older version") << false << u"127.0.0.1"_s;
    }
    void serviceListsTheDeviceItReached() {
        QFETCH(bool, described);
        QFETCH(QString, host);
        FileServerFixture server;
        if (described) {
            // The port it believes in is not the one it was reached at (a forwarded port).
            server.device = deskDevice(9);
            server.publish();
        }
        // A fresh directory for each row, so no device stored by an earlier row can be loaded.
        QTemporaryDir dir;
        auto store = std::make_shared<ManualPeersStore>(dir.filePath(u"manual_peers.json"_s));
        ManualPeersService service(store);
        service.start();
        const ManualAddress address = *parseManualAddress(host + u':' + QString::number(server.port()), 1).address;
        QVERIFY(service.add(address));
        // The same address again is refused, which keeps the list at one entry for the checks
        // below.
        QVERIFY(!service.add(address));
        // With an empty list value(0) gives a default Peer instead of crashing, and an unset
        // reachable does not equal true, so the wait goes on until a probe has succeeded.
        QTRY_VERIFY_WITH_TIMEOUT(service.peers().value(0).reachable == true, 15000);

        const Peer peer = service.peers().constFirst();
        // Without a description there is no id or name to take, so the id is derived from the
        // address and the name is the address as text.
        QCOMPARE(peer.id, described ? u"desk"_s : address.derivedPeerId());
        QCOMPARE(peer.name, described ? u"Desk \"<b>\""_s : address.toString());
        QCOMPARE(peer.address, u"127.0.0.1"_s);
        // The described device claims port 9, so a service that trusted the description over the
        // address it used would fail here.
        QCOMPARE(peer.httpPort, int(server.port()));
        QVERIFY(peer.addedByHand);
        QVERIFY(!peer.publicKey);
        QVERIFY(peer.announcedKey().isEmpty());
        QCOMPARE(service.reachedAddresses().value(peer.id), u"127.0.0.1"_s);

        // Remembered for the list while the device is away, the key only as its claim.
        const ManualPeer stored = store->peers().constFirst();
        QCOMPARE(stored.peerId(), peer.id);
        QCOMPARE(stored.claimedKey, described ? std::optional(deskDevice(9).publicKeyBase64) : std::nullopt);

        // Removal goes by the listed id, which for the older version is the derived one, and must
        // clear both the live list and the store.
        QVERIFY(service.remove(peer.id));
        QVERIFY(service.peers().isEmpty());
        QVERIFY(store->peers().isEmpty());
    }

    // Nothing listens there: listed, offline, and not a reached address for the acceptance rule.
    void serviceListsAnUnreachableDeviceOffline() {
        quint16 closedPort = 0;
        {
            // Borrows a free port from the system and gives it back when the block ends, which
            // leaves a port number that refuses connections.
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost);
            closedPort = probe.serverPort();
        }
        QTemporaryDir dir;
        ManualPeersService service(std::make_shared<ManualPeersStore>(dir.filePath(u"manual_peers.json"_s)));
        // Created before add(), so that a change signalled during the call is counted too.
        QSignalSpy changes(&service, &ManualPeersService::peersChanged);
        QVERIFY(service.add(*parseManualAddress(u"127.0.0.1:"_s + QString::number(closedPort), 1).address));
        // A set reachable means the probe has finished, whatever its result. start() is not called
        // in this test: adding the address is enough to have it probed.
        QTRY_VERIFY_WITH_TIMEOUT(service.peers().value(0).reachable.has_value() && changes.size() >= 2, 15000);
        QCOMPARE(service.peers().constFirst().reachable, std::optional<bool>(false));
        QVERIFY(!service.peers().constFirst().isOnline());
        QVERIFY(service.reachedAddresses().isEmpty());
    }

    void choosesAnAddressOfAHostName_data() {
        QTest::addColumn<QStringList>("addresses");
        QTest::addColumn<QString>("chosen");
        // IPv4 wins although it comes second in the list, so the order of the resolver does not
        // decide.
        QTest::newRow("IPv4 first") << QStringList{u"fd00::2"_s, u"10.0.0.2"_s} << u"10.0.0.2"_s;
        QTest::newRow("IPv6 when alone") << QStringList{u"fd00::2"_s} << u"fd00::2"_s;
        // An address with a zone such as "%eth0" is skipped even when it comes first. With no
        // other usable address the result is empty, as the last row expects.
        QTest::newRow("zoned IPv6 left out") << QStringList{u"fe80::1%eth0"_s, u"fd00::3"_s} << u"fd00::3"_s;
        QTest::newRow("nothing usable") << QStringList{u"fe80::1%eth0"_s, u"junk"_s} << QString();
    }
    void choosesAnAddressOfAHostName() {
        QFETCH(QStringList, addresses);
        QTEST(chooseProbeAddress(addresses), "chosen");
    }
};

QTEST_MAIN(TestDeviceProbe)
#include "tst_device_probe.moc"
