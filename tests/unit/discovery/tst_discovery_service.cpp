/*
 * Drives MdnsDiscoveryService through a fake DNS-SD responder and checks what it announces, which
 * peers it lists and when it drops them. Tests build services with remote(), feed them in through
 * the fake, then compare currentPeers() and the number of peersChanged signals. Fixture gives the
 * service a clock that moves only when a test advances it, so ages are exact, while TimedFixture
 * uses real time and short timers. Tests start the service before feeding it, and create a signal
 * spy at the point from which emissions should count.
 */
#include "FakeDnsSd.h"
#include "LogCapture.h"
#include "features/discovery/data/MdnsDiscoveryService.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>

using namespace qf;
using namespace qf::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// A remote device's service as the network holds it after resolution.
ServiceInstance remote(const QString &name, const TxtAttributes &attributes, const QString &address = u"10.0.0.2"_s,
                       const QString &host = u"remote.local"_s, const QString &type = mdns::primaryServiceType) {
    // The defaults describe a fully resolved service, so a test about host lookups has to pass an
    // empty address. The port is fixed at 8080; a peer's HTTP port comes from the "http" attribute
    // instead.
    ServiceInstance service;
    service.name = name;
    service.type = type;
    service.port = 8080;
    service.attributes = attributes;
    service.host = host;
    service.address = address;
    return service;
}

// Keeps the order of the list, so comparisons through it check the position of peers as well as
// their presence.
QStringList ids(const QList<Peer> &peers) {
    QStringList result;
    for (const Peer &peer : peers)
        result << peer.id;
    return result;
}

// The service under test over a fake responder, with a clock the test moves.
struct Fixture {
    // The lambda reads now through this on each call, so a change of now reaches the service at
    // once. It also ties the fixture to its place in memory: a copied or moved fixture would leave
    // the clock pointing at the old object.
    Fixture() : service(dnsSd, {u"own-host"_s, u"Own"_s, u"ff:ee"_s, 41234, u"UEs="_s}, [this] { return now; }) {}

    // Seconds become microseconds, so 5 adds 5,000,000. Moving the clock fires no timer; a test
    // that wants the new age to count calls cleanupStalePeers() or refreshListedServices()
    // afterwards.
    void advanceSeconds(qint64 seconds) {
        now = LocalDateTime::fromMicrosecondsSinceEpoch(now.microsecondsSinceEpoch() + seconds * 1'000'000);
    }

    // Members are constructed in the order of declaration and destroyed in reverse, so the
    // responder and the clock have to stand before the service that uses them.
    FakeDnsSd dnsSd;
    // A fixed start, 1,700,000,000 seconds after the epoch, keeps results independent of the day
    // the tests run.
    LocalDateTime now = LocalDateTime::fromMicrosecondsSinceEpoch(1'700'000'000'000'000);
    MdnsDiscoveryService service;
};

// The service on the real clock with its timers shortened: stale after 300 ms (ages count in
// whole seconds, so at 1 s), swept every 100 ms, listed services resolved again every 100 ms.
struct TimedFixture {
    FakeDnsSd dnsSd;
    // No clock is passed here, so lastSeen can be compared with LocalDateTime::now(). Because ages
    // are whole seconds, a peer last seen 900 ms ago has age 0 and stays, while one seen 1000 ms
    // ago has age 1 s, which is above 300 ms.
    MdnsDiscoveryService service{dnsSd, {u"own-host"_s, u"Own"_s, {}, 41234, {}}, {}, {300ms, 100ms}};
};

bool lists(const MdnsDiscoveryService &service, const QString &id) { return ids(service.currentPeers()).contains(id); }

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot of the same name. Each test builds its own fixture, so no peers or announcements carry over
// between tests or rows.
class TestDiscoveryService : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startAnnouncesAndBrowsesBothTypes() {
        Fixture f;
        // Has to be set before start(true), which makes the announcement and puts this address
        // into its attributes.
        f.dnsSd.wirelessAddress = u"192.168.1.20"_s;
        f.service.start(true);
        QVERIFY(f.service.isRunning());
        QVERIFY(f.dnsSd.browser(mdns::primaryServiceType));
        QVERIFY(f.dnsSd.browser(mdns::legacyServiceType));
        const QList<ServiceInstance> announced = f.dnsSd.announced();
        QCOMPARE(announced.size(), 1);
        QCOMPARE(announced[0].name, u"Own"_s);
        QCOMPARE(announced[0].type, u"_quillferry._tcp"_s);
        // Two ports are announced: the service record has 8080, while 41234, the port the fixture
        // passed to the service, travels in the "http" attribute.
        QCOMPARE(announced[0].port, 8080);
        QCOMPARE(findAttribute(announced[0].attributes, u"id"), u"own-host"_s);
        QCOMPARE(findAttribute(announced[0].attributes, u"http"), u"41234"_s);
        QCOMPARE(findAttribute(announced[0].attributes, u"address"), u"192.168.1.20"_s);

        f.service.stopBroadcast();
        QVERIFY(f.dnsSd.announced().isEmpty());
        f.service.startBroadcast();
        // The second call is deliberate: starting a broadcast that is already running must not add
        // another announcement.
        f.service.startBroadcast();
        QCOMPARE(f.dnsSd.announced().size(), 1);
    }

    void withoutBroadcastItOnlyBrowses() {
        Fixture f;
        f.service.start(false);
        QVERIFY(f.dnsSd.announced().isEmpty());
        QVERIFY(f.dnsSd.browser(mdns::primaryServiceType));
    }

    void announcedAddressFallsBackToTheFirstIpv4OfTheInterfaces_data() {
        QTest::addColumn<QList<NetworkInterfaceInfo>>("interfaces");
        QTest::addColumn<QString>("expected"); // empty: no "address" attribute

        QTest::newRow("first IPv4, not loopback")
            << QList<NetworkInterfaceInfo>{{u"lo"_s, {QHostAddress(u"127.0.0.1"_s)}},
                                           {u"eth0"_s, {QHostAddress(u"2001:db8::1"_s), QHostAddress(u"10.1.2.3"_s)}},
                                           {u"eth1"_s, {QHostAddress(u"10.9.9.9"_s)}}}
            << u"10.1.2.3"_s;
        // IPv6 is no substitute here, so the announcement goes out without an address, just as
        // with no interfaces.
        QTest::newRow("only IPv6") << QList<NetworkInterfaceInfo>{{u"eth0"_s, {QHostAddress(u"2001:db8::1"_s)}}}
                                   << QString();
        QTest::newRow("none") << QList<NetworkInterfaceInfo>{} << QString();
    }

    void announcedAddressFallsBackToTheFirstIpv4OfTheInterfaces() {
        QFETCH(QList<NetworkInterfaceInfo>, interfaces);
        QFETCH(QString, expected);
        Fixture f;
        // The list of interfaces counts only when there is no wireless address, so that one is
        // emptied first.
        f.dnsSd.wirelessAddress = QString();
        f.dnsSd.interfaces = interfaces;
        f.service.start(true);
        const auto address = findAttribute(f.dnsSd.announced().value(0).attributes, u"address");
        QCOMPARE(address.value_or(QString()), expected);
        // A missing attribute and an empty one both read as an empty string in the check above.
        // This one tells them apart: without an IPv4 address the attribute must be absent.
        QCOMPARE(address.has_value(), !expected.isEmpty());
    }

    // Announcing and browsing for the primary type are both required for a start. Browsing for the
    // legacy type is optional: if it fails, the service still runs and stays announced.
    void failuresOfStart_data() {
        QTest::addColumn<bool>("failAnnounce");
        QTest::addColumn<QString>("failingType");
        QTest::addColumn<bool>("starts");
        QTest::newRow("announce fails") << true << QString() << false;
        QTest::newRow("primary browse fails") << false << mdns::primaryServiceType << false;
        QTest::newRow("legacy browse fails") << false << mdns::legacyServiceType << true;
    }

    // start() reports failure by throwing. The test turns that into a flag and checks that
    // isRunning() agrees with it, so a caller that catches the exception is left with a stopped
    // service.
    void failuresOfStart() {
        QFETCH(bool, failAnnounce);
        QFETCH(QString, failingType);
        QFETCH(bool, starts);
        Fixture f;
        f.dnsSd.failAnnounce = failAnnounce;
        f.dnsSd.failingBrowseTypes.insert(failingType);
        bool threw = false;
        try {
            f.service.start(true);
        } catch (const std::exception &) {
            threw = true;
        }
        QCOMPARE(threw, !starts);
        QCOMPARE(f.service.isRunning(), starts);
        // A failed start leaves nothing announced.
        QCOMPARE(f.dnsSd.announced().size(), starts ? 1 : 0);
    }

    void resolvedServicesBecomePeersInOrderAndLegacyOnesResolveThroughThePrimaryBrowser() {
        Fixture f;
        f.service.start(true);
        QSignalSpy snapshots(&f.service, &MdnsDiscoveryService::peersChanged);
        f.dnsSd.appear(remote(u"B"_s, {{u"id"_s, u"b"_s}, {u"http"_s, u"9000"_s}}, u"10.0.0.2"_s));
        f.dnsSd.appear(remote(u"Old"_s, {{u"id"_s, u"old"_s}}, u"10.0.0.3"_s, u"old.local"_s, mdns::legacyServiceType));
        QCOMPARE(f.dnsSd.resolvedNames, (QStringList{u"B"_s, u"Old"_s}));
        QCOMPARE(ids(f.service.currentPeers()), (QStringList{u"b"_s, u"old"_s}));
        // The value comes from the "http" attribute, not from the service port 8080 that remote()
        // sets.
        QCOMPARE(f.service.currentPeers()[0].httpPort, 9000);
        QCOMPARE(f.service.currentPeers()[1].address, u"10.0.0.3"_s);
        // Each resolved service sends one snapshot, and a snapshot carries the whole list in order
        // of arrival, not just the newcomer.
        QCOMPARE(snapshots.size(), 2);
        QCOMPARE(ids(snapshots.last().at(0).value<QList<Peer>>()), (QStringList{u"b"_s, u"old"_s}));
    }

    void ownAnnouncementIsSkipped() {
        Fixture f;
        f.service.start(true);
        QSignalSpy snapshots(&f.service, &MdnsDiscoveryService::peersChanged);
        // This service carries the id the fixture gave to the service under test. It must not
        // become a peer, and since the list does not change, no signal may be sent either.
        f.dnsSd.appear(remote(u"Own"_s, {{u"id"_s, u"own-host"_s}}));
        QVERIFY(f.service.currentPeers().isEmpty());
        QCOMPARE(snapshots.size(), 0);
    }

    void reResolvingKeepsThePositionAndRenewsLastSeen() {
        Fixture f;
        f.service.start(true);
        f.dnsSd.appear(remote(u"A"_s, {{u"id"_s, u"a"_s}}, u"10.0.0.2"_s));
        f.dnsSd.appear(remote(u"B"_s, {{u"id"_s, u"b"_s}}, u"10.0.0.3"_s));
        f.advanceSeconds(60);
        // The id is that of the first service, so this updates the existing entry instead of
        // adding one: A stays at position 0, takes the new address and is marked as seen 60 s
        // later.
        f.dnsSd.appear(remote(u"A"_s, {{u"id"_s, u"a"_s}, {u"name"_s, u"Renamed"_s}}, u"10.0.0.9"_s));
        const QList<Peer> peers = f.service.currentPeers();
        QCOMPARE(ids(peers), (QStringList{u"a"_s, u"b"_s}));
        // The "name" attribute goes before the instance name, which is still A.
        QCOMPARE(peers[0].name, u"Renamed"_s);
        QCOMPARE(peers[0].address, u"10.0.0.9"_s);
        QCOMPARE(peers[0].lastSeen, f.now);
    }

    // The rows follow the order of choice. A resolved address wins over everything else. Without
    // one, a .local host gives way to the announced address, and if there is none its name is used
    // and looked up. A plain host name is used as it is, even ahead of the attribute. The host
    // "unknown" counts as no host, so the attribute is taken, and with nothing at all the instance
    // name remains.
    void addressChoice_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("announcedAddress"); // "-": no attribute
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("lookedUp");

        QTest::newRow("resolved IP") << u"10.0.0.2"_s << u"b.local"_s << u"10.9.9.9"_s << u"10.0.0.2"_s << QString();
        QTest::newRow(".local host, announced IPv4")
            << QString() << u"b.local"_s << u"192.168.1.5"_s << u"192.168.1.5"_s << QString();
        // The only row that leads to a lookup; the host name serves as the address until an answer
        // comes.
        QTest::newRow(".local host, no attribute")
            << QString() << u"b.local"_s << u"-"_s << u"b.local"_s << u"b.local"_s;
        QTest::newRow("plain host name") << QString() << u"fileserver"_s << u"10.9.9.9"_s << u"fileserver"_s
                                         << QString();
        QTest::newRow("unknown host, attribute")
            << QString() << u"unknown"_s << u"10.9.9.9"_s << u"10.9.9.9"_s << QString();
        QTest::newRow("nothing: instance name") << QString() << QString() << u"-"_s << u"B"_s << QString();
    }

    void addressChoice() {
        QFETCH(QString, address);
        QFETCH(QString, host);
        QFETCH(QString, announcedAddress);
        QFETCH(QString, lookedUp);
        Fixture f;
        f.service.start(true);
        TxtAttributes attributes{{u"id"_s, u"b"_s}};
        if (announcedAddress != u"-"_s)
            attributes.append({u"address"_s, announcedAddress});
        f.dnsSd.appear(remote(u"B"_s, attributes, address, host));
        QTEST(f.service.currentPeers().value(0).address, "expected");
        // Guards against needless lookups too: in rows with an empty lookedUp, no host may have
        // been asked for.
        QCOMPARE(f.dnsSd.lookedUpHosts, lookedUp.isEmpty() ? QStringList() : QStringList{lookedUp});
    }

    void localHostLookupUpdatesTheAddress_data() {
        QTest::addColumn<HostLookupResult>("answer");
        QTest::addColumn<QString>("expected");
        QTest::newRow("IPv4") << HostLookupResult{{u"10.0.0.2"_s}, {}} << u"10.0.0.2"_s;
        // IPv4 is preferred whatever its place in the answer, so the second address is taken here.
        QTest::newRow("IPv4 after IPv6") << HostLookupResult{{u"2001:db8::2"_s, u"10.0.0.2"_s}, {}} << u"10.0.0.2"_s;
        QTest::newRow("global IPv6 only") << HostLookupResult{{u"2001:db8::2"_s}, {}} << u"2001:db8::2"_s;
        // A link-local IPv6 address is not used. The host name stays in place, as it does after a
        // failure or an empty answer.
        QTest::newRow("IPv6 link-local only") << HostLookupResult{{u"fe80::2%eth0"_s}, {}} << u"b.local"_s;
        QTest::newRow("failure") << HostLookupResult{{}, u"timeout"_s} << u"b.local"_s;
        QTest::newRow("empty answer") << HostLookupResult{{}, {}} << u"b.local"_s;
    }

    void localHostLookupUpdatesTheAddress() {
        QFETCH(HostLookupResult, answer);
        QFETCH(QString, expected);
        Fixture f;
        f.service.start(true);
        // Without an address, the .local host has to be looked up. The fake holds the question
        // open until finishLookups(), so the host name is what the list shows first.
        f.dnsSd.appear(remote(u"B"_s, {{u"id"_s, u"b"_s}}, QString(), u"b.local"_s));
        QCOMPARE(f.service.currentPeers().value(0).address, u"b.local"_s);
        const LocalDateTime seen = f.service.currentPeers().value(0).lastSeen;

        QSignalSpy snapshots(&f.service, &MdnsDiscoveryService::peersChanged);
        // Moves the clock between the sighting and the answer so that a renewed lastSeen would
        // show. A lookup may change the address, but it does not count as seeing the peer again.
        f.advanceSeconds(5);
        f.dnsSd.hostAnswers.insert(u"b.local"_s, answer);
        f.dnsSd.finishLookups();
        QCOMPARE(f.service.currentPeers().value(0).address, expected);
        QCOMPARE(f.service.currentPeers().value(0).lastSeen, seen);
        // A snapshot is sent only if the address really changed; when b.local stays, there must be
        // none.
        QCOMPARE(snapshots.size(), expected == u"b.local"_s ? 0 : 1);
    }

    void lookupAfterThePeerWasLostAddsNothing() {
        Fixture f;
        f.service.start(true);
        const ServiceInstance b = remote(u"B"_s, {{u"id"_s, u"b"_s}}, QString(), u"b.local"_s);
        f.dnsSd.appear(b);
        // The peer goes while its lookup is still open. The late answer may update a listed peer
        // but must not bring a removed one back.
        f.dnsSd.disappear(b);
        f.dnsSd.hostAnswers.insert(u"b.local"_s, {{u"10.0.0.2"_s}, {}});
        f.dnsSd.finishLookups();
        QVERIFY(f.service.currentPeers().isEmpty());
    }

    // Entries are matched by id. Without one, a second resolution cannot find the first entry and
    // adds another, and a loss cannot tell which entry to remove, so both stay and no signal is
    // sent.
    void announcementsWithoutIdAddAnEntryPerResolutionAndAreNeverLost() {
        Fixture f;
        f.service.start(true);
        const ServiceInstance anonymous = remote(u"Anon"_s, {{u"name"_s, u"Anon"_s}});
        f.dnsSd.appear(anonymous);
        f.dnsSd.appear(anonymous);
        QCOMPARE(f.service.currentPeers().size(), 2);

        QSignalSpy snapshots(&f.service, &MdnsDiscoveryService::peersChanged);
        f.dnsSd.disappear(anonymous);
        QCOMPARE(f.service.currentPeers().size(), 2);
        QCOMPARE(snapshots.size(), 0);
    }

    void lossRemovesThePeerOfThatId() {
        Fixture f;
        f.service.start(true);
        const ServiceInstance a = remote(u"A"_s, {{u"id"_s, u"a"_s}});
        f.dnsSd.appear(a);
        f.dnsSd.appear(remote(u"B"_s, {{u"id"_s, u"b"_s}}, u"10.0.0.3"_s));
        // Created after both peers have appeared, so the one signal counted below belongs to the
        // loss.
        QSignalSpy snapshots(&f.service, &MdnsDiscoveryService::peersChanged);
        f.dnsSd.disappear(a);
        QCOMPARE(ids(f.service.currentPeers()), QStringList{u"b"_s});
        QCOMPARE(snapshots.size(), 1);
    }

    void unreadableAnnouncementIsDropped() {
        Fixture f;
        f.service.start(true);
        LogCapture log;
        f.dnsSd.appear(remote(u"A"_s, {{u"id"_s, u"a"_s}}));
        f.dnsSd.appear(remote(u"A"_s, {{u"id"_s, u"a"_s}, {u"http"_s, u"x"_s}}, u"10.0.0.99"_s));
        QCOMPARE(f.service.currentPeers().size(), 1);
        QCOMPARE(f.service.currentPeers()[0].address, u"10.0.0.2"_s);
        QVERIFY(log.contains(u"❌ Error resolving service: A"_s));
    }

    void staleSweepDropsPeersAfterMoreThan1800WholeSeconds_data() {
        QTest::addColumn<qint64>("age");
        QTest::addColumn<bool>("kept");
        // The limit itself is still allowed: a peer goes only when its age is above 1800 s.
        QTest::newRow("1800 s") << qint64(1800) << true;
        QTest::newRow("1801 s") << qint64(1801) << false;
    }

    void staleSweepDropsPeersAfterMoreThan1800WholeSeconds() {
        QFETCH(qint64, age);
        QFETCH(bool, kept);
        Fixture f;
        f.service.start(true);
        f.dnsSd.appear(remote(u"Old"_s, {{u"id"_s, u"old"_s}}));
        f.advanceSeconds(100);
        f.dnsSd.appear(remote(u"New"_s, {{u"id"_s, u"new"_s}}, u"10.0.0.3"_s));
        // The clock has already moved 100 s, so the old peer is now exactly age seconds old and
        // the new one 100 s younger. With 1801 the ages are 1801 and 1701, and only the old peer
        // goes.
        f.advanceSeconds(age - 100);

        QSignalSpy snapshots(&f.service, &MdnsDiscoveryService::peersChanged);
        f.service.cleanupStalePeers();
        QCOMPARE(ids(f.service.currentPeers()), kept ? (QStringList{u"old"_s, u"new"_s}) : QStringList{u"new"_s});
        // A sweep that removes nothing must stay silent.
        QCOMPARE(snapshots.size(), kept ? 0 : 1);
    }

    void aPeerStaysWhileItsServiceIsListed_data() {
        QTest::addColumn<QString>("fate");
        QTest::addColumn<bool>("kept");
        QTest::newRow("still listed") << u"listed"_s << true;
        QTest::newRow("removed by the browser") << u"removed"_s << false;
        // Listed, but no longer answering: the responder has not expired it yet.
        QTest::newRow("listed but silent") << u"silent"_s << false;
    }

    void aPeerStaysWhileItsServiceIsListed() {
        QFETCH(QString, fate);
        QFETCH(bool, kept);
        TimedFixture f;
        f.service.start(false);
        const ServiceInstance a = remote(u"A"_s, {{u"id"_s, u"a"_s}});
        f.dnsSd.appear(a);
        // B remains listed and answering in each row, so it shows that the sweep spares such peers
        // even when A is dropped.
        f.dnsSd.appear(remote(u"B"_s, {{u"id"_s, u"b"_s}}, u"10.0.0.3"_s));
        if (fate == u"removed"_s)
            f.dnsSd.disappear(a);
        else if (fate == u"silent"_s)
            f.dnsSd.fallSilent(a);

        // Twice the time after which a peer found once and never renewed is swept away.
        QTest::qWait(2000);
        QVERIFY2(lists(f.service, u"b"_s), "a listed peer was swept away");
        if (kept) {
            QVERIFY2(lists(f.service, u"a"_s), "a listed peer was swept away");
            // Being in the list is not enough; A must also have been renewed. After a wait of 2000
            // ms, a peer seen only once would be at least that old, so an age below 1000 ms proves
            // a recent resolution. A appeared first and is therefore at position 0.
            const qint64 ageMs = (LocalDateTime::now().microsecondsSinceEpoch() -
                                  f.service.currentPeers().value(0).lastSeen.microsecondsSinceEpoch()) /
                                 1000;
            qInfo("last seen %lld ms ago", ageMs);
            QVERIFY(ageMs < 1000);
        } else {
            // Keeps checking for up to 5 more seconds, since timers can run late on a busy
            // machine.
            QTRY_VERIFY_WITH_TIMEOUT(!lists(f.service, u"a"_s), 5000);
        }
        // Refreshing touches browsing only.
        QVERIFY(f.dnsSd.announced().isEmpty());
    }

    void refreshResolvesListedServicesAgain() {
        Fixture f;
        f.service.start(true);
        const ServiceInstance a = remote(u"A"_s, {{u"id"_s, u"a"_s}}, u"10.0.0.2"_s);
        const ServiceInstance gone = remote(u"Gone"_s, {{u"id"_s, u"gone"_s}}, u"10.0.0.4"_s);
        f.dnsSd.appear(a);
        f.dnsSd.appear(remote(u"B"_s, {{u"id"_s, u"b"_s}}, u"10.0.0.3"_s));
        // The service's own announcement is listed by the browser too, but the refresh must not
        // resolve it again.
        f.dnsSd.appear(remote(u"Own"_s, {{u"id"_s, u"own-host"_s}}));
        // Without an id, each further resolution would add one more entry, so the refresh has to
        // pass this one over.
        f.dnsSd.appear(remote(u"Anon"_s, {{u"name"_s, u"Anon"_s}}));
        f.dnsSd.appear(gone);
        f.dnsSd.disappear(gone);
        // Found while it did not answer yet: its first resolution failed.
        const ServiceInstance late = remote(u"Late"_s, {{u"id"_s, u"late"_s}}, u"10.0.0.5"_s);
        // Sending the event straight through the browser announces Late without an answer behind
        // it, so the service knows of it but cannot make a peer of it yet.
        Q_EMIT f.dnsSd.browser(mdns::primaryServiceType)->event({DnsSdEvent::Kind::found, late, {}});
        // The three are A, B and Anon: Own is skipped, Gone was removed and Late has not been
        // resolved.
        QCOMPARE(f.service.currentPeers().size(), 3);
        QVERIFY(!lists(f.service, u"late"_s));

        f.advanceSeconds(60);
        // Gives the next resolution something new to find: another address for A and, at last, an
        // answer for Late.
        f.dnsSd.change(remote(u"A"_s, {{u"id"_s, u"a"_s}}, u"10.0.0.7"_s));
        f.dnsSd.change(late);
        // Cleared so that only the names resolved by the refresh are compared.
        f.dnsSd.resolvedNames.clear();
        QSignalSpy snapshots(&f.service, &MdnsDiscoveryService::peersChanged);
        f.service.refreshListedServices();

        QStringList resolved = f.dnsSd.resolvedNames;
        // The order in which listed services are resolved is not fixed by this test, so the names
        // are sorted first.
        resolved.sort();
        QCOMPARE(resolved, (QStringList{u"A"_s, u"B"_s, u"Late"_s}));
        const QList<Peer> peers = f.service.currentPeers();
        // The three earlier peers keep their places and Late joins at the end, at position 3.
        QCOMPARE(peers.size(), 4);
        QCOMPARE(peers[0].id, u"a"_s);
        QCOMPARE(peers[0].address, u"10.0.0.7"_s);
        QCOMPARE(peers[0].lastSeen, f.now);
        QCOMPARE(peers[1].lastSeen, f.now);
        QCOMPARE(peers[3].id, u"late"_s);
        // One each for A, B and Late. B counts although nothing but its lastSeen has changed.
        QCOMPARE(snapshots.size(), 3);
    }

    void restartingBrowsingLeavesTheAnnouncementAlone_data() {
        QTest::addColumn<bool>("broadcasting");
        QTest::newRow("visible") << true;
        QTest::newRow("hidden") << false;
    }

    void restartingBrowsingLeavesTheAnnouncementAlone() {
        QFETCH(bool, broadcasting);
        Fixture f;
        f.service.start(broadcasting);
        f.dnsSd.appear(remote(u"A"_s, {{u"id"_s, u"a"_s}}));
        // A QPointer turns null when its object is deleted, so the test can see that the old
        // browser is gone without touching freed memory.
        const QPointer<FakeBrowser> oldBrowser = f.dnsSd.browser(mdns::primaryServiceType);
        f.service.restartBrowsing();
        QVERIFY(f.service.isRunning());
        QVERIFY(oldBrowser.isNull());
        QVERIFY(f.dnsSd.browser(mdns::primaryServiceType));
        // Not even withdrawn and made again, which peers would see as a goodbye.
        QCOMPARE(f.dnsSd.announceCalls, broadcasting ? 1 : 0);
        QCOMPARE(f.dnsSd.announced().size(), broadcasting ? 1 : 0);
        // Peers found by the old browser survive the restart, and what the new one finds is added
        // behind them.
        QCOMPARE(ids(f.service.currentPeers()), QStringList{u"a"_s});
        f.dnsSd.appear(remote(u"B"_s, {{u"id"_s, u"b"_s}}, u"10.0.0.3"_s));
        QCOMPARE(ids(f.service.currentPeers()), (QStringList{u"a"_s, u"b"_s}));
    }

    void stopWithdrawsEverythingButKeepsThePeers() {
        Fixture f;
        f.service.start(true);
        f.dnsSd.appear(remote(u"A"_s, {{u"id"_s, u"a"_s}}));
        f.service.stop();
        QVERIFY(!f.service.isRunning());
        QVERIFY(f.dnsSd.announced().isEmpty());
        QVERIFY(!f.dnsSd.browser(mdns::primaryServiceType));
        QVERIFY(!f.dnsSd.browser(mdns::legacyServiceType));
        // Stopping ends the announcement and both browsers, but the last known list can still be
        // read.
        QCOMPARE(f.service.currentPeers().size(), 1);
        // A stopped service can be started again and then has exactly one announcement.
        f.service.start(true);
        QCOMPARE(f.dnsSd.announced().size(), 1);
    }
};

// Runs the tests under a QCoreApplication, which gives qWait() and the timers their events without
// a display. The moc include that follows is needed because the Q_OBJECT class is defined in a
// source file.
QTEST_GUILESS_MAIN(TestDiscoveryService)
#include "tst_discovery_service.moc"
