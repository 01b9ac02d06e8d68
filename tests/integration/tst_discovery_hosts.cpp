/*
 * Runs two discovery devices, A and B, in separate linked test hosts and checks what each comes to
 * list about the other. The tests send a device text commands and wait for its JSON lines;
 * waitForPeer turns the "peers" lines into the question whether one id is listed. Setup builds
 * hosts, link, services and devices once and the tests share them, so a test that hides a device
 * or stops a daemon brings it back at its end. Some waits must succeed, while others must end in
 * null to show that nothing happened.
 */
#include "DiscoveryPeer.h"
#include "TestHost.h"

#include "common/utils/LocalDateTime.h"

#include <QTest>
#include <memory>
#include <utility>

using namespace qf;
using namespace qf::test;
using namespace Qt::StringLiterals;

namespace {

// Both devices run with discovery's times shortened: a peer is stale after 3 s and the sweep
// looks every second.
constexpr int staleAfterMs = 3000;
// Given to both devices in setup. The waits below are multiples of these times, so a longer stale
// time also lengthens the tests.
const QStringList shortTimes{u"--stale-after-ms"_s, QString::number(staleAfterMs), u"--sweep-ms"_s, u"1000"_s};

// A missing key gives an empty string, so a comparison with an expected value fails and shows the
// difference.
QString text(const Json &value, const char *key) { return QString::fromStdString(value.value(key, std::string())); }

// Waits until `viewer` lists (or no longer lists) the device with that id.
Json waitForPeer(DiscoveryPeer &viewer, const QString &id, bool present, int timeoutMs = 15000) {
    // The list already known is checked first: if it fits, no further "peers" line need come, and
    // waiting for one could use up the whole timeout.
    if ((DiscoveryPeer::findPeer(viewer.peers(), id) != nullptr) == present)
        return viewer.peers();
    return viewer.waitFor(
        [&](const Json &line) {
            // The event name matters most when waiting for absence: a line of another kind names
            // no peer and would pass as "no longer listed".
            return line.value("event", "") == "peers" && (DiscoveryPeer::findPeer(line, id) != nullptr) == present;
        },
        timeoutMs);
}

} // namespace

// Two test hosts joined by a veth pair, each with its own avahi-daemon; a device runs on each.
class TestDiscoveryHosts : public QObject {
    Q_OBJECT

    std::unique_ptr<TestHost> hostA_;
    std::unique_ptr<TestHost> hostB_;
    // Each device runs inside a host, so the devices are declared after the hosts; members are
    // destroyed in reverse order, which ends the devices first.
    std::unique_ptr<DiscoveryPeer> a_;
    std::unique_ptr<DiscoveryPeer> b_;

    // The id is taken from the device's own ready line, so the tests look for what the device says
    // it is.
    QString idOf(const DiscoveryPeer &peer) const { return text(peer.ready(), "id"); }

private Q_SLOTS:
    // A skip here makes QtTest skip the test functions of the class as well, so a machine that
    // cannot create test hosts reports a skip and not a failure.
    void initTestCase() {
        const QString reason = TestHost::unavailableReason();
        if (!reason.isEmpty())
            QSKIP(qPrintable(reason));
        hostA_ = std::make_unique<TestHost>(u"qfalpha"_s, u"10.213.0.1/24"_s);
        hostB_ = std::make_unique<TestHost>(u"qfbeta"_s, u"10.213.0.2/24"_s);
        hostA_->start();
        hostB_->start();
        // Both hosts must be started before they can be joined, and the services come up after
        // that, with the shared network already in place.
        TestHost::link(*hostA_, *hostB_);
        hostA_->startServices();
        hostB_->startServices();
        // Only A gets --auto-accept, which is why the accept questions further down are put to A
        // and never to B.
        a_ = std::make_unique<DiscoveryPeer>(*hostA_, u"Alpha Desk"_s, QStringList{u"--auto-accept"_s} + shortTimes);
        b_ = std::make_unique<DiscoveryPeer>(*hostB_, u"Beta Laptop"_s, shortTimes);
        QVERIFY(a_->ready().value("discovery", false));
        QVERIFY(b_->ready().value("discovery", false));
        // A's id equals its host name. The lookup test relies on that name too, as qfalpha.local.
        QCOMPARE(idOf(*a_), u"qfalpha"_s);
    }

    void cleanupTestCase() {
        // Devices go before the hosts they run in. After a skipped setup the pointers are empty
        // and the resets do nothing.
        a_.reset();
        b_.reset();
        hostA_.reset();
        hostB_.reset();
    }

    void eachSeesTheOtherWithWhatItAnnounced() {
        const Json seenByB = waitForPeer(*b_, idOf(*a_), true);
        const Json *alpha = DiscoveryPeer::findPeer(seenByB, idOf(*a_));
        QVERIFY2(alpha, "B never listed A");
        QCOMPARE(text(*alpha, "name"), u"Alpha Desk"_s);
        QCOMPARE(text(*alpha, "address"), hostA_->ipAddress());
        // The two defaults differ on purpose: if both sides lacked the port, 0 against -1 would
        // still fail, where equal defaults would pass.
        QCOMPARE(alpha->value("httpPort", 0), a_->ready().value("httpPort", -1));
        QCOMPARE(alpha->value("wsPort", 0), 8080);
        QCOMPARE(text(*alpha, "fingerprint"), text(a_->ready(), "fingerprint"));
        QCOMPARE(text(*alpha, "publicKey"), text(a_->ready(), "publicKey"));
        QVERIFY((*alpha)["capabilities"].value("supportsResume", false));

        const Json seenByA = waitForPeer(*a_, idOf(*b_), true);
        QVERIFY2(DiscoveryPeer::findPeer(seenByA, idOf(*b_)), "A never listed B");
        QCOMPARE(text(*DiscoveryPeer::findPeer(seenByA, idOf(*b_)), "address"), hostB_->ipAddress());
        // Nobody lists itself.
        QCOMPARE(seenByB["peers"].size(), size_t(1));
        // Checked only after both waits, when each device has had time to hear announcements, its
        // own included.
        QVERIFY(!DiscoveryPeer::findPeer(b_->peers(), idOf(*b_)));
        QVERIFY(!DiscoveryPeer::findPeer(a_->peers(), idOf(*a_)));
    }

    void uploadsOfATrustedIdAreAcceptedOnlyFromItsAddress() {
        QVERIFY(DiscoveryPeer::findPeer(waitForPeer(*a_, idOf(*b_), true), idOf(*b_)));
        // The default is the opposite of the expected answer here and below, so a reply without a
        // result fails the test. B is listed at this point but not yet trusted, hence false.
        QCOMPARE(a_->command(u"accept %1 %2"_s.arg(idOf(*b_), hostB_->ipAddress())).value("result", true), false);
        // From here on only the id and address change between the questions: the right pair is
        // accepted, then one half at a time is made wrong.
        a_->command(u"trust "_s + idOf(*b_));
        QCOMPARE(a_->command(u"accept %1 %2"_s.arg(idOf(*b_), hostB_->ipAddress())).value("result", false), true);
        // An address on the same subnet that neither host has.
        QCOMPARE(a_->command(u"accept %1 10.213.0.77"_s.arg(idOf(*b_))).value("result", true), false);
        // This address does belong to a device on the network, but not to the one with the trusted
        // id.
        QCOMPARE(a_->command(u"accept %1 %2"_s.arg(idOf(*b_), hostA_->ipAddress())).value("result", true), false);
        // The reverse case: B's address is right, but the id was never trusted, so the address
        // alone must not be enough.
        QCOMPARE(a_->command(u"accept someone-else %1"_s.arg(hostB_->ipAddress())).value("result", true), false);
    }

    void localHostNamesAreLookedUp() {
        const auto lookUp = [this](const QString &host) {
            // The answer to a lookup arrives as a separate "lookedUp" line, so the command is only
            // sent and that line is then waited for.
            b_->send(u"lookup "_s + host);
            return b_->waitFor([](const Json &line) { return line.value("event", "") == "lookedUp"; }, 15000);
        };
        const Json found = lookUp(u"qfalpha.local"_s);
        QVERIFY(!found.is_null());
        // The whole array is compared, so an additional address fails as well as a wrong one.
        QVERIFY2(found["addresses"] == Json::array({hostA_->ipAddress().toStdString()}), found.dump().c_str());
        const Json missing = lookUp(u"nobody-here.local"_s);
        // An unknown name must still be answered within the timeout, with no addresses and an
        // error text; silence would give null and fail here.
        QVERIFY(!missing.is_null());
        QVERIFY2(missing["addresses"].empty(), missing.dump().c_str());
        QVERIFY(!text(missing, "error").isEmpty());
    }

    void peersOnTheNetworkOutliveTheStaleTime() {
        // Both devices have to be listed before the watch begins, or the wait for a drop would
        // prove nothing.
        QVERIFY2(DiscoveryPeer::findPeer(waitForPeer(*b_, idOf(*a_), true), idOf(*a_)), "B never listed A");
        QVERIFY2(DiscoveryPeer::findPeer(waitForPeer(*a_, idOf(*b_), true), idOf(*b_)), "A never listed B");
        // Found once and never renewed, A would leave B's list after 4 s (ages count in whole seconds).
        const Json dropped = b_->waitFor(
            [&](const Json &line) {
                return line.value("event", "") == "peers" && !DiscoveryPeer::findPeer(line, idOf(*a_));
            },
            3 * staleAfterMs);
        // Success is the timeout: 9 s pass, well over the 4 s after which an unrenewed peer would
        // go, without a list that lacks A.
        QVERIFY2(dropped.is_null(), "B dropped A while A stayed on the network");

        for (auto [viewer, seen] : {std::pair{b_.get(), a_.get()}, std::pair{a_.get(), b_.get()}}) {
            const Json listed = viewer->command(u"peers"_s);
            const Json *peer = DiscoveryPeer::findPeer(listed, idOf(*seen));
            QVERIFY2(peer, listed.dump().c_str());
            // Microseconds divided by 1000 give milliseconds: a difference of 1,500,000 becomes
            // 1500. After the 9 s watch, a time left from the first sighting would give at least
            // 9000 and fail the check against 3000.
            const qint64 ageMs = (LocalDateTime::now().microsecondsSinceEpoch() -
                                  LocalDateTime::parse(text(*peer, "lastSeen")).microsecondsSinceEpoch()) /
                                 1000;
            qInfo("%s last saw %s %lld ms ago", qPrintable(idOf(*viewer)), qPrintable(idOf(*seen)), ageMs);
            QVERIFY2(ageMs < staleAfterMs, "the peer is listed but was not seen again");
        }
    }

    void aHiddenDeviceStaysHiddenThroughRefreshes() {
        QVERIFY(DiscoveryPeer::findPeer(waitForPeer(*b_, idOf(*a_), true), idOf(*a_)));
        a_->command(u"visible 0"_s);
        // The absence must be reached first, since the next wait for presence would otherwise be
        // met at once by the old list.
        QVERIFY2(!waitForPeer(*b_, idOf(*a_), false).is_null(), "B still lists A after A hid");

        // A user's refresh, then A's own periodic ones, each second.
        const Json refreshed = a_->command(u"refresh"_s);
        QVERIFY2(!refreshed.is_null() && !refreshed.contains("error"), refreshed.dump().c_str());
        // Null is the wanted result again: for 9 s, several sweeps long, A must not reappear.
        QVERIFY2(waitForPeer(*b_, idOf(*a_), true, 3 * staleAfterMs).is_null(), "B saw A while A was hidden");
        QByteArray browsed;
        // The network is also asked directly, in case B merely filtered A out. With -t the browser
        // exits after its listing, so runToEnd returns; finding "Beta" shows that the listing was
        // not simply empty.
        QCOMPARE(hostB_->runToEnd(u"avahi-browse"_s, {u"-tpk"_s, u"_quillferry._tcp"_s}, &browsed), 0);
        // The parsable listing escapes spaces ("Alpha\032Desk").
        QVERIFY2(browsed.contains("Beta") && !browsed.contains("Alpha"), browsed.constData());
        // Hidden, A still sees the others.
        QVERIFY2(DiscoveryPeer::findPeer(a_->command(u"peers"_s), idOf(*b_)), "A lost B after its refresh");

        // The later tests expect A to be visible, so this test waits until B lists it again.
        a_->command(u"visible 1"_s);
        QVERIFY2(!waitForPeer(*b_, idOf(*a_), true).is_null(), "B did not see A again after A showed itself");
    }

    void legacyAnnouncementsAreReadLikeOursAndLostWithTheirId() {
        // An older device, announced under the legacy type with a repeated key: the first counts.
        QProcess *old =
            hostA_->run(u"avahi-publish"_s, {u"-s"_s, u"Old Device"_s, u"_korvane._tcp"_s, u"8080"_s,
                                             u"id=old-device"_s, u"http=9001"_s, u"http=9002"_s, u"name=Old Device"_s});
        const Json seen = waitForPeer(*b_, u"old-device"_s, true);
        const Json *peer = DiscoveryPeer::findPeer(seen, u"old-device"_s);
        QVERIFY2(peer, "B never listed the legacy device");
        // The port comes from the "http" key: neither the published port 8080 nor the repeated
        // key's 9002 may appear.
        QCOMPARE(peer->value("httpPort", 0), 9001);
        QCOMPARE(text(*peer, "address"), hostA_->ipAddress());
        QCOMPARE(text(*peer, "name"), u"Old Device"_s);

        // Ending avahi-publish withdraws its announcement, which carries the id, so B must drop
        // the entry.
        hostA_->stopProcess(old);
        QVERIFY2(!waitForPeer(*b_, u"old-device"_s, false).is_null(), "B kept the legacy device");
    }

    void aTakenDeviceNameIsAnnouncedUnderAnother() {
        // A second device on host B takes A's name; its announcement must still go out.
        DiscoveryPeer namesake(*hostB_, u"Alpha Desk"_s);
        const Json seen = a_->waitFor(
            [&](const Json &line) {
                // Searched by id, because the name alone would not tell this device from A. The
                // name in the entry must still be the chosen one, even though the announcement had
                // to go out under another.
                const Json *peer = DiscoveryPeer::findPeer(line, idOf(namesake));
                return line.value("event", "") == "peers" && peer && text(*peer, "name") == u"Alpha Desk"_s;
            },
            15000);
        QVERIFY2(!seen.is_null(), "the device with the taken name was never seen");
    }

    void survivesARestartOfTheAvahiDaemon() {
        QVERIFY(DiscoveryPeer::findPeer(waitForPeer(*a_, idOf(*b_), true), idOf(*b_)));
        hostA_->stopAvahi();
        // Waiting for the empty state makes the later sighting a new one, not a leftover from
        // before the daemon stopped.
        QVERIFY2(!waitForPeer(*a_, idOf(*b_), false).is_null(), "A kept B while it had no responder");
        // Restarting discovery meanwhile is fine: it waits for the daemon with everything else.
        const Json refreshed = a_->command(u"refresh"_s);
        QVERIFY2(!refreshed.contains("error"), refreshed.dump().c_str());
        hostA_->startAvahi();
        QVERIFY2(!waitForPeer(*a_, idOf(*b_), true).is_null(), "A did not find B again");
        // A's announcement is back too: B loses A only on the daemon's goodbye, then finds it again.
        QVERIFY2(!waitForPeer(*b_, idOf(*a_), true, 20000).is_null(), "B did not see A again");
    }
};

// The test needs an event loop but no display, so it runs on a core application.
QTEST_GUILESS_MAIN(TestDiscoveryHosts)
#include "tst_discovery_hosts.moc"
