// Where the file server listens: both address families on one port, the preferred port or
// the next free one, and what it reports about that.
#include "FileServerFixture.h"

#include <QTcpServer>

using namespace qf;
using namespace qf::test;
using namespace Qt::StringLiterals;

namespace {

// The snapshot is default-made, so the server has no items to offer; that is enough here, because
// the tests only ask for /shared itself. A preferred port of 0 expresses no preference and leaves
// the choice to the system.
std::shared_ptr<HttpFileServer> startServer(const QHostAddress &address, quint16 preferredPort) {
    auto snapshot = std::make_shared<FileServerSnapshot>();
    return HttpFileServer::start(snapshot, {}, std::make_shared<LinuxServerSystemCalls>(), {}, address, preferredPort);
}

// A port with the twelve after it free just now, found by asking the system for one.
quint16 freePortRange() {
    // The port after a system-picked one may well be in use, so the whole search is repeated up to
    // twenty times. A result of 0 means no range was found, and callers must check for it before
    // using the port.
    for (int attempt = 0; attempt < 20; ++attempt) {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::Any, 0))
            continue;
        const quint16 base = probe.serverPort();
        probe.close();
        // The last port of the range must still fit in 16 bits: 65523 passes because 65523 + 12 is
        // 65535, while 65530 is skipped because its range would run to 65542 and wrap in the cast
        // below.
        if (base > 65535 - 12)
            continue;
        bool free = true;
        // The counter is an int because a quint16 would wrap from 65535 to 0 and never leave the
        // loop when base is 65523. Each check closes at the end of its round, so the ports are
        // free again for the caller.
        for (int port = base; free && port <= base + 12; ++port) {
            QTcpServer check;
            free = check.listen(QHostAddress::Any, quint16(port));
        }
        if (free)
            return base;
    }
    return 0;
}

// The status line of GET /shared over a fresh connection to `host`.
QByteArray statusLineFrom(const QHostAddress &host, quint16 port) {
    QTcpSocket socket;
    socket.connectToHost(host, port);
    if (!socket.waitForConnected(10000))
        return socket.errorString().toUtf8();
    socket.write(get("/shared"));
    QByteArray received;
    QDeadlineTimer deadline(20000);
    while (!received.contains("\r\n") && !deadline.hasExpired()) {
        QTest::qWait(1);
        received += socket.readAll();
    }
    // If the deadline passes without a line end, indexOf gives -1 and left() returns an empty
    // array, so the caller's comparison fails.
    return received.left(received.indexOf("\r\n"));
}

} // namespace

class FileServerListenTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void preferredPortOrTheNextFree_data() {
        QTest::addColumn<QString>("held");
        QTest::addColumn<int>("expectedOffset"); // from the preferred port; -1: one the system picked
        QTest::newRow("free") << u"none"_s << 0;
        QTest::newRow("held by another server of ours") << u"ours"_s << 1;
        QTest::newRow("held on IPv4 loopback only by another program") << u"ipv4 loopback"_s << 1;
        // The ports from preferred to preferred + 10 are all held, which uses up the neighbours
        // the server tries before it lets the system pick.
        QTest::newRow("held with the next ten") << u"eleven"_s << -1;
    }
    void preferredPortOrTheNextFree() {
        QFETCH(QString, held);
        QFETCH(int, expectedOffset);
        const quint16 preferred = freePortRange();
        QVERIFY2(preferred != 0, "no free range of ports");

        // Both holders are declared outside the branches so that their ports stay occupied until
        // the test ends.
        std::shared_ptr<HttpFileServer> first;
        std::vector<std::unique_ptr<QTcpServer>> others;
        if (held == u"ours"_s) {
            first = startServer(QHostAddress(QHostAddress::Any), preferred);
            QCOMPARE(first->port(), preferred);
        } else if (held != u"none"_s) {
            const int count = held == u"eleven"_s ? 11 : 1;
            const QHostAddress on(held == u"eleven"_s ? QHostAddress::Any : QHostAddress::LocalHost);
            for (int i = 0; i < count; ++i) {
                others.push_back(std::make_unique<QTcpServer>());
                QVERIFY(others.back()->listen(on, quint16(preferred + i)));
            }
        }

        const auto server = startServer(QHostAddress(QHostAddress::Any), preferred);
        const ServerAddressInfo info = server->addressInfo();
        QCOMPARE(info.preferredPort, preferred);
        QCOMPARE(info.port, server->port());
        QCOMPARE(info.preferredPortTaken, expectedOffset != 0);
        // With a preferred port of 40000 the held ones are 40000 to 40010, so a system-picked port
        // must lie below 40000 or above 40010.
        if (expectedOffset >= 0)
            QCOMPARE(int(info.port), preferred + expectedOffset);
        else
            QVERIFY(info.port < preferred || info.port > preferred + 10);
        QCOMPARE(statusLineFrom(QHostAddress(QHostAddress::LocalHost), info.port), QByteArray("HTTP/1.1 200 OK"));
    }

    void twoServersOnLoopbackShareNoPort() {
        const quint16 preferred = freePortRange();
        QVERIFY2(preferred != 0, "no free range of ports");
        // The first server must stay alive while the second starts, otherwise the second would get
        // the preferred port too.
        const auto first = startServer(QHostAddress(QHostAddress::LocalHost), preferred);
        const auto second = startServer(QHostAddress(QHostAddress::LocalHost), preferred);
        QCOMPARE(first->addressInfo(), (ServerAddressInfo{preferred, preferred, false}));
        QCOMPARE(second->addressInfo(), (ServerAddressInfo{quint16(preferred + 1), preferred, true}));
    }

    void bothAddressFamiliesReachOneServer() {
        // Only a machine that can listen on ::1 can run the IPv6 half, so this is tried first and
        // the test is skipped otherwise.
        QTcpServer ipv6Probe;
        if (!ipv6Probe.listen(QHostAddress::LocalHostIPv6, 0))
            QSKIP("This machine has no IPv6 loopback");
        ipv6Probe.close();
        const auto server = startServer(QHostAddress(QHostAddress::Any), 0);
        QVERIFY(!server->addressInfo().preferredPortTaken);
        QCOMPARE(statusLineFrom(QHostAddress(u"127.0.0.1"_s), server->port()), QByteArray("HTTP/1.1 200 OK"));
        QCOMPARE(statusLineFrom(QHostAddress(u"::1"_s), server->port()), QByteArray("HTTP/1.1 200 OK"));
    }
};

QTEST_MAIN(FileServerListenTest)
#include "tst_file_server_listen.moc"
