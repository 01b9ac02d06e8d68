// Why no device shows up: the decision table over a fake responder, and the texts it is told in.
#include "FakeDnsSd.h"
#include "features/discovery/application/DiscoveryDiagnostics.h"
#include "features/discovery/domain/Announcement.h"
#include "features/discovery/presentation/DiscoveryFindingTexts.h"
#include "l10n/Localization.h"

#include <QSignalSpy>
#include <QTest>

using namespace qf;
using namespace qf::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

using Causes = QList<DiscoveryCause>;

// Builds an instance of the service type under test. The id attribute tells this device from
// another one: the tests diagnose a device called "own", so "own" stands for its own announcement
// coming back.
ServiceInstance quillferry(const QString &id) {
    ServiceInstance service;
    service.name = u"Device "_s + id;
    service.type = mdns::primaryServiceType;
    service.port = 8081;
    service.attributes = {{u"id"_s, id}, {u"name"_s, service.name}};
    service.address = u"10.0.0.7"_s;
    return service;
}

// What the network and this device do while the check runs.
struct Scene {
    // The defaults describe a working machine that sees nothing but its own announcement. Left
    // unchanged, they lead to the multicastBlocked finding.
    bool responderReachable = true;
    bool networkUp = true;
    bool announcing = true;
    bool ownComesBack = true;
    // The flag separates services of this very machine, which prove nothing about the network,
    // from those of others.
    QList<std::pair<QString, bool>> serviceTypes; // type, announced by this machine
    bool otherDeviceOfOurs = false;
    // Empty means the preferred port is free.
    std::optional<quint16> takenPort;
};

} // namespace

// Lets QTest carry a Scene as a column type. The macro has to stand outside any namespace and
// after the complete type.
Q_DECLARE_METATYPE(Scene)

class DiscoveryDiagnosticsTest : public QObject {
    Q_OBJECT

    static Causes causesOf(const QList<DiscoveryFinding> &findings) {
        // Reduces findings to their causes and keeps the order, so the comparisons below check the
        // order as well.
        Causes causes;
        for (const DiscoveryFinding &finding : findings)
            causes.append(finding.cause);
        return causes;
    }

private Q_SLOTS:
    void decides_data() {
        QTest::addColumn<Scene>("scene");
        QTest::addColumn<Causes>("expected");
        using C = DiscoveryCause;
        // A service type announced by another machine, which shows that multicast gets through
        // even when no device of ours is seen.
        const QList<std::pair<QString, bool>> printerOnTheLink{{u"_ipp._tcp"_s, false}};

        Scene scene;
        // Each row stores a copy of the scene, so the variable can be reused. Some rows below
        // start from a reset scene and others build on the previous row; moving a row can change
        // what it tests.
        scene.responderReachable = false;
        QTest::newRow("the Avahi daemon is not running") << scene << Causes{C::responderNotRunning};
        scene = {};
        scene.networkUp = false;
        QTest::newRow("no network interface up, or only loopback") << scene << Causes{C::noNetwork};
        scene = {};
        scene.responderReachable = false;
        scene.networkUp = false;
        scene.takenPort = 53317;
        // Without a responder or a network, nothing is concluded about multicast or other devices;
        // the port finding is independent and comes last.
        QTest::newRow("everything at once, in order")
            << scene << Causes{C::responderNotRunning, C::noNetwork, C::preferredPortTaken};
        scene = {};
        scene.ownComesBack = false;
        scene.serviceTypes = printerOnTheLink;
        // The printer proves that multicast arrives, so the missing own announcement is a finding
        // of its own, next to the missing other device.
        QTest::newRow("this device's own announcement is not seen")
            << scene << Causes{C::ownAnnouncementUnseen, C::otherDeviceNotVisible};
        scene = {};
        scene.serviceTypes = printerOnTheLink;
        QTest::newRow("multicast works, the other device is off") << scene << Causes{C::otherDeviceNotVisible};
        // The printer from the row above stays in the scene. A device that does not announce
        // itself cannot expect its announcement back, so that finding has to be absent.
        scene.announcing = false;
        scene.ownComesBack = false;
        QTest::newRow("multicast works, the other device is off; this one invisible")
            << scene << Causes{C::otherDeviceNotVisible};
        scene = {};
        QTest::newRow("nothing at all seen: multicast blocked") << scene << Causes{C::multicastBlocked};
        // Neither entry counts as evidence: the first comes from this machine, and the second is
        // the type this device announces itself, even though it is not flagged as local.
        scene.serviceTypes = {{u"_ssh._tcp"_s, true}, {mdns::primaryServiceType, false}};
        QTest::newRow("only what this machine announces: still blocked") << scene << Causes{C::multicastBlocked};
        scene = {};
        scene.otherDeviceOfOurs = true;
        QTest::newRow("another device of ours is seen: nothing wrong") << scene << Causes{};
        // Still builds on the scene with another device seen, so the taken port is the one finding
        // left.
        scene.takenPort = 53317;
        QTest::newRow("the preferred port is taken") << scene << Causes{C::preferredPortTaken};
    }

    void decides() {
        QFETCH(Scene, scene);
        QFETCH(Causes, expected);
        FakeDnsSd dnsSd;
        dnsSd.responderReachable = scene.responderReachable;
        if (scene.networkUp)
            dnsSd.interfaces = {{u"eth0"_s, {QHostAddress(u"10.0.0.2"_s)}}};
        // The callback reads the local scene by reference, which is fine as long as the
        // diagnostics object does not outlive this function.
        DiagnosedDevice device{u"own"_s, scene.announcing, [&] { return scene.takenPort; }};
        // The two waits are kept to milliseconds so that rows which end by timeout stay quick.
        DiscoveryDiagnostics diagnostics(dnsSd, device, {20ms, 60ms});
        QSignalSpy finished(&diagnostics, &DiscoveryDiagnostics::finished);

        diagnostics.start();
        // Holds for the scenes without a responder or network too, so start() does not deliver its
        // result before it returns.
        QVERIFY(diagnostics.isRunning());
        // Instances and types appear only after start(), as they would during a running check.
        if (scene.ownComesBack)
            dnsSd.appear(quillferry(u"own"_s));
        for (const auto &[type, fromThisDevice] : scene.serviceTypes)
            dnsSd.appearType(type, fromThisDevice);
        if (scene.otherDeviceOfOurs)
            dnsSd.appear(quillferry(u"other"_s));

        // Runs the event loop for up to 5 s, which the timers of the check need in order to fire.
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 5000);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(causesOf(diagnostics.findings()), expected);
        // The signal carries the same findings that the getter returns.
        QCOMPARE(causesOf(finished.first().first().value<QList<DiscoveryFinding>>()), expected);
        QVERIFY(!diagnostics.isRunning());
        // Nothing keeps browsing once the answer is out.
        QTRY_VERIFY(!dnsSd.browser(allServiceTypes) && !dnsSd.browser(mdns::primaryServiceType));
    }

    void anotherDeviceLateStillCountsWhileWaiting() {
        // The wait for our own announcement holds the verdict: a device of ours that shows up
        // meanwhile wins over the other services seen before it.
        FakeDnsSd dnsSd;
        dnsSd.interfaces = {{u"eth0"_s, {QHostAddress(u"10.0.0.2"_s)}}};
        // The second wait of 10 s is longer than the 5 s this test allows, so the check has to end
        // because of what it saw, not by running out of time.
        DiscoveryDiagnostics diagnostics(dnsSd, {u"own"_s, true, {}}, {50ms, 10s});
        QSignalSpy finished(&diagnostics, &DiscoveryDiagnostics::finished);
        diagnostics.start();
        // The order matters: first the foreign service, then the other device, and our own
        // announcement last. A verdict given after the printer alone would miss the other device.
        dnsSd.appearType(u"_ipp._tcp"_s);
        dnsSd.appear(quillferry(u"other"_s));
        dnsSd.appear(quillferry(u"own"_s));
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 5000);
        QCOMPARE(causesOf(diagnostics.findings()), Causes{});
    }

    void aFloodOfAnnouncementsIsResolvedOnlyUpToABound() {
        // Instances that claim our own id settle nothing, so the check keeps listening to them.
        FakeDnsSd dnsSd;
        dnsSd.interfaces = {{u"eth0"_s, {QHostAddress(u"10.0.0.2"_s)}}};
        // This device is not announcing, so the check does not wait for its own announcement and
        // ends by its short timers.
        DiscoveryDiagnostics diagnostics(dnsSd, {u"own"_s, false, {}}, {10ms, 50ms});
        QSignalSpy finished(&diagnostics, &DiscoveryDiagnostics::finished);
        diagnostics.start();
        for (int i = 0; i < 500; ++i) {
            ServiceInstance spoof = quillferry(u"own"_s);
            // Distinct names make 500 separate instances, which would otherwise count as one
            // service seen again.
            spoof.name = u"Spoof %1"_s.arg(i);
            dnsSd.appear(spoof);
        }
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 5000);
        // Resolving stops after 32 names, so the other 468 announcements cost no lookup.
        QCOMPARE(dnsSd.resolvedNames.size(), 32);
    }

    void checksAgainFromScratch() {
        FakeDnsSd dnsSd;
        dnsSd.interfaces = {{u"eth0"_s, {QHostAddress(u"10.0.0.2"_s)}}};
        DiscoveryDiagnostics diagnostics(dnsSd, {u"own"_s, false, {}}, {10ms, 30ms});
        QSignalSpy finished(&diagnostics, &DiscoveryDiagnostics::finished);
        diagnostics.start();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 5000);
        // Nothing was seen and the device is not announcing, so blocked multicast is the one
        // explanation left.
        QCOMPARE(causesOf(diagnostics.findings()), Causes{DiscoveryCause::multicastBlocked});

        dnsSd.responderReachable = false;
        diagnostics.start();
        // The signal count goes from 1 to 2, once per run.
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 5000);
        // The finding of the first run is gone: each start replaces the earlier result instead of
        // adding to it.
        QCOMPARE(causesOf(diagnostics.findings()), Causes{DiscoveryCause::responderNotRunning});
    }

    void aBrowseTheResponderRefusesIsReportedAsNotRunning() {
        FakeDnsSd dnsSd;
        dnsSd.interfaces = {{u"eth0"_s, {QHostAddress(u"10.0.0.2"_s)}}};
        // The responder itself still counts as reachable here; just the browse for all service
        // types fails. The result has to come from that failure, as the 10 s wait outlasts the
        // test's 5 s limit.
        dnsSd.failingBrowseTypes = {allServiceTypes};
        DiscoveryDiagnostics diagnostics(dnsSd, {u"own"_s, false, {}}, {10ms, 10s});
        QSignalSpy finished(&diagnostics, &DiscoveryDiagnostics::finished);
        diagnostics.start();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 5000);
        QCOMPARE(causesOf(diagnostics.findings()), Causes{DiscoveryCause::responderNotRunning});
    }

    void textsInEveryLanguage() {
        // One finding per cause, with sample numbers where the text shows one. The checks below
        // pick entries by index, so the order of this list matters.
        const QList<DiscoveryFinding> all{
            {DiscoveryCause::responderNotRunning},     {DiscoveryCause::noNetwork},
            {DiscoveryCause::ownAnnouncementUnseen},   {DiscoveryCause::otherDeviceNotVisible},
            {DiscoveryCause::multicastBlocked, 0, 30}, {DiscoveryCause::preferredPortTaken, 53317}};
        for (const LocaleId &locale : Localization::supportedLocales()) {
            Localization localization;
            localization.setRequestedLocale(locale);
            const AppLocalizations texts = localization.current();
            QSet<QString> seen;
            for (const DiscoveryFinding &finding : all) {
                const DiscoveryFindingText shown = discoveryFindingText(texts, finding);
                // The locale name in the failure message tells which translation is incomplete.
                QVERIFY2(!shown.text.isEmpty() && !shown.advice.isEmpty(), qPrintable(texts.localeName()));
                // Two causes with the same text in one language would leave the user guessing, so
                // each text may occur once per locale.
                QVERIFY2(!seen.contains(shown.text), qPrintable(texts.localeName() + shown.text));
                seen.insert(shown.text);
            }
            // The command is typed as it is, whatever the language.
            QVERIFY(discoveryFindingText(texts, all[0]).advice.contains(u"sudo systemctl start avahi-daemon"_s));
            // The number in the finding has to reach the translated text; a translation that drops
            // its placeholder fails here.
            QVERIFY(discoveryFindingText(texts, all[4]).text.contains(u"30"_s));
            QVERIFY(discoveryFindingText(texts, all[5]).text.contains(u"53317"_s));
        }
    }
};

QTEST_GUILESS_MAIN(DiscoveryDiagnosticsTest)
#include "tst_discovery_diagnostics.moc"
