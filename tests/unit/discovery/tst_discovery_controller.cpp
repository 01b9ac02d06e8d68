/*
 * Checks the controller that exposes discovered devices as state, driven through a real discovery
 * service on top of a fake DNS-SD backend. Instances appear in the fake, the service turns them
 * into peers, and the controller copies them and signals the change. In the other direction,
 * refresh and visibility calls go through the controller and show up in what the fake has
 * announced. The fake is declared before the service and the service before the controller, so
 * each outlives the object that uses it.
 */
#include "FakeDnsSd.h"
#include "features/discovery/application/DiscoveryController.h"
#include "features/discovery/data/MdnsDiscoveryService.h"

#include <QSignalSpy>
#include <QTest>

using namespace qf;
using namespace qf::test;
using namespace Qt::StringLiterals;

namespace {

// Builds an instance as another device would announce it. The id travels in the attributes, while
// the name is its uppercase form, so a mix-up of the two shows. An empty address stands for a
// device known only by its host name.
ServiceInstance remote(const QString &id, const QString &address, const QString &host = u"remote.local"_s) {
    ServiceInstance service;
    service.name = id.toUpper();
    service.type = mdns::primaryServiceType;
    service.port = 8080;
    service.attributes = {{u"id"_s, id}};
    service.host = host;
    service.address = address;
    return service;
}

} // namespace

class TestDiscoveryController : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void withoutAServiceNothingHappens() {
        // With no service behind it, the calls below have to do nothing and leave an empty peer
        // list.
        DiscoveryController controller(nullptr);
        controller.refresh();
        controller.setVisibility(true);
        controller.setVisibility(false);
        QVERIFY(controller.state().peers.isEmpty());
        QVERIFY(!controller.knowsPeerAt(u"a"_s, u"10.0.0.2"_s));
    }

    void mirrorsTheServiceSnapshots() {
        FakeDnsSd dnsSd;
        MdnsDiscoveryService service(dnsSd, {u"own"_s, u"Own"_s, {}, 8081, {}});
        service.start(false);
        // This peer appears before the controller exists, so the controller has to take over the
        // current snapshot when it is constructed instead of waiting for the next change.
        dnsSd.appear(remote(u"a"_s, u"10.0.0.2"_s));
        DiscoveryController controller(&service);
        QCOMPARE(controller.state().peers.size(), 1);

        QSignalSpy changes(&controller, &DiscoveryController::stateChanged);
        dnsSd.appear(remote(u"b"_s, u"10.0.0.3"_s));
        // One new device gives one signal; the peer that was there before causes none.
        QCOMPARE(changes.size(), 1);
        QCOMPARE(controller.state().peers.size(), 2);
        // The id comes from the attribute, "b", not from the instance name, "B".
        QCOMPARE(controller.state().peers[1].id, u"b"_s);
    }

    void refreshKeepsTheVisibilityAndThePeers_data() {
        QTest::addColumn<bool>("visible");
        QTest::newRow("visible") << true;
        QTest::newRow("hidden") << false;
    }

    void refreshKeepsTheVisibilityAndThePeers() {
        QFETCH(bool, visible);
        FakeDnsSd dnsSd;
        MdnsDiscoveryService service(dnsSd, {u"own"_s, u"Own"_s, {}, 8081, {}});
        service.start(visible);
        dnsSd.appear(remote(u"a"_s, u"10.0.0.2"_s));
        DiscoveryController controller(&service);
        controller.refresh();
        controller.refresh();
        // After two refreshes a visible device still has exactly one announcement, and a hidden
        // one has none.
        QCOMPARE(dnsSd.announced().size(), visible ? 1 : 0);
        QCOMPARE(controller.state().peers.size(), 1);
        // A device that appears after the refreshes still arrives, so browsing goes on.
        dnsSd.appear(remote(u"b"_s, u"10.0.0.3"_s));
        QCOMPARE(controller.state().peers.size(), 2);

        // For the hidden row this call changes nothing; for the visible one it withdraws the
        // announcement.
        controller.setVisibility(false);
        QVERIFY(dnsSd.announced().isEmpty());
        controller.setVisibility(true);
        QCOMPARE(dnsSd.announced().size(), 1);
    }

    void knowsAPeerOnlyAtItsOwnIpAddress_data() {
        QTest::addColumn<QString>("heldAt");
        QTest::addColumn<QString>("senderId");
        QTest::addColumn<QString>("remoteAddress");
        QTest::addColumn<bool>("known");
        QTest::newRow("same address") << u"10.0.0.2"_s << u"a"_s << u"10.0.0.2"_s << true;
        // A dual-stack socket reports an IPv4 sender in this mapped form, so it has to match the
        // plain address.
        QTest::newRow("IPv4-mapped form") << u"10.0.0.2"_s << u"a"_s << u"::ffff:10.0.0.2"_s << true;
        QTest::newRow("another address") << u"10.0.0.2"_s << u"a"_s << u"10.0.0.3"_s << false;
        // The address alone is not enough; it has to belong to the peer with the claimed id.
        QTest::newRow("another id at that address") << u"10.0.0.2"_s << u"b"_s << u"10.0.0.2"_s << false;
        QTest::newRow("held by .local name") << QString() << u"a"_s << u"10.0.0.2"_s << false;
        // Equal host names do not count: without a resolved IP address the peer is not recognised.
        QTest::newRow("name against name") << QString() << u"a"_s << u"remote.local"_s << false;
        QTest::newRow("empty remote") << u"10.0.0.2"_s << u"a"_s << QString() << false;
    }

    void knowsAPeerOnlyAtItsOwnIpAddress() {
        QFETCH(QString, heldAt);
        QFETCH(QString, senderId);
        QFETCH(QString, remoteAddress);
        FakeDnsSd dnsSd;
        MdnsDiscoveryService service(dnsSd, {u"own"_s, u"Own"_s, {}, 8081, {}});
        service.start(false);
        dnsSd.appear(remote(u"a"_s, heldAt));
        DiscoveryController controller(&service);
        // QTEST compares the result with the "known" column of the current row.
        QTEST(controller.knowsPeerAt(senderId, remoteAddress), "known");
    }
};

QTEST_GUILESS_MAIN(TestDiscoveryController)
#include "tst_discovery_controller.moc"
