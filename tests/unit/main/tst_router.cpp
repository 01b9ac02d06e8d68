/*
 * Checks how a location is matched to a route and how the router's page history changes as pages
 * are opened, replaced and left. The table tests call matchLocation directly on the routes that
 * appRoutes builds, while the history tests drive an AppRouter and read its current page, depth
 * and signals. The check for an attached peer is passed into appRoutes, so these tests supply one
 * for a local type, and a separate test covers the program's own isPeer. Tests share no router;
 * each one that needs a history builds its own.
 */
#include "LogCapture.h"
#include "features/discovery/domain/Peer.h"
#include "main/router/AppRouter.h"
#include "main/router/PeerCheck.h"

#include <QSignalSpy>
#include <QTest>

using namespace qf;
using namespace Qt::StringLiterals;

namespace {

// Stands in for the Peer record: the test check accepts this type only.
struct FakePeer {
    QString name;
};

} // namespace

// The macro specialises a Qt template, which is not allowed inside the unnamed namespace; that is
// why the namespace is closed before it and opened again after it.
Q_DECLARE_METATYPE(FakePeer)

namespace {

// Compares the stored type exactly and tries no conversion, so an empty variant or a map with the
// same key is refused.
bool isFakePeer(const QVariant &attached) { return attached.metaType() == QMetaType::fromType<FakePeer>(); }

QVariant aPeer() { return QVariant::fromValue(FakePeer{u"Laptop"_s}); }

} // namespace

class TestRouter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test pairs this with the test of the same name without "_data" and runs that test once
    // per row.
    void matchesTheRouteTable_data() {
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QVariantMap>("params");

        QTest::newRow("splash") << u"/splash"_s << u"splash"_s << u"SplashScreen"_s << QVariantMap{};
        QTest::newRow("home") << u"/"_s << u"home"_s << u"HomeScreen"_s << QVariantMap{};
        QTest::newRow("peers") << u"/peers"_s << u"peers"_s << u"PeersScreen"_s << QVariantMap{};
        QTest::newRow("settings") << u"/settings"_s << u"settings"_s << u"ModernSettingsScreen"_s << QVariantMap{};
        QTest::newRow("feedback") << u"/feedback"_s << u"feedback"_s << u"FeedbackScreen"_s << QVariantMap{};
        // The last segment arrives in params under "id" and stays a string, however numeric it
        // looks.
        QTest::newRow("transfer") << u"/transfer/1718000000000"_s << u"transfer-details"_s << u"TransferDetailsScreen"_s
                                  << QVariantMap{{u"id"_s, u"1718000000000"_s}};
        // Only the parameter is decoded: "a%20b" gives the id "a b", while match.location must
        // still hold "/transfer/a%20b".
        QTest::newRow("transfer id decoded") << u"/transfer/a%20b"_s << u"transfer-details"_s
                                             << u"TransferDetailsScreen"_s << QVariantMap{{u"id"_s, u"a b"_s}};
        QTest::newRow("peer files") << u"/peer-files"_s << u"peer-files"_s << u"PeerFilesScreen"_s << QVariantMap{};
        QTest::newRow("downloads") << u"/downloads"_s << u"downloads"_s << u"DownloadsScreen"_s << QVariantMap{};
        QTest::newRow("history") << u"/download-history"_s << u"download-history"_s << u"DownloadHistoryScreen"_s
                                 << QVariantMap{};
        // One slash at the end does not hinder the match, yet the location keeps it.
        QTest::newRow("trailing slash") << u"/peers/"_s << u"peers"_s << u"PeersScreen"_s << QVariantMap{};
        // The query plays no part in choosing the route and adds nothing to params; it survives
        // only in the location.
        QTest::newRow("with query") << u"/downloads?tab=done"_s << u"downloads"_s << u"DownloadsScreen"_s
                                    << QVariantMap{};
    }
    void matchesTheRouteTable() {
        QFETCH(QString, location);
        QFETCH(QString, name);
        QFETCH(QString, screen);
        QFETCH(QVariantMap, params);
        const RouteMatch match = matchLocation(appRoutes(isFakePeer), location);
        QVERIFY(match.found);
        QCOMPARE(match.name, name);
        QCOMPARE(match.screen, screen);
        QCOMPARE(match.params, params);
        QCOMPARE(match.location, location);
    }

    void locationsWithoutARouteAreNotFound_data() {
        QTest::addColumn<QString>("location");
        QTest::newRow("unknown") << u"/nowhere"_s;
        // The tolerated trailing slash does not help here, since the route needs an id that is not
        // empty.
        QTest::newRow("transfer without id") << u"/transfer/"_s;
        // The id covers a single segment, so "1/2" is not taken as one id.
        QTest::newRow("transfer with two segments") << u"/transfer/1/2"_s;
        QTest::newRow("case differs") << u"/Peers"_s;
        QTest::newRow("relative") << u"peers"_s;
        QTest::newRow("empty") << QString();
    }
    void locationsWithoutARouteAreNotFound() {
        QFETCH(QString, location);
        const RouteMatch match = matchLocation(appRoutes(isFakePeer), location);
        QVERIFY(!match.found);
        // A failed match still carries the location asked for; anUnknownLocationIsShownAsNotFound
        // reads it through the router.
        QCOMPARE(match.location, location);
    }

    void opensAtTheSplashScreenUnlessThePlatformAsksForAnotherRoute() {
        QCOMPARE(initialLocation(), u"/splash"_s);
        // A platform that asks for "/" is treated like one that asks for nothing, so a normal
        // start still passes the splash screen.
        QCOMPARE(initialLocation(u"/"_s), u"/splash"_s);
        QCOMPARE(initialLocation(u"/downloads"_s), u"/downloads"_s);
    }

    void peerFilesNeedsAnAttachedPeer_data() {
        QTest::addColumn<QVariant>("attached");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("peer") << aPeer() << true;
        QTest::newRow("nothing") << QVariant() << false;
        QTest::newRow("another object") << QVariant(u"Laptop"_s) << false;
        // The right key with the right text is not enough: the type of the attachment decides, not
        // its content.
        QTest::newRow("a map that looks like one") << QVariant(QVariantMap{{u"name"_s, u"Laptop"_s}}) << false;
    }
    void peerFilesNeedsAnAttachedPeer() {
        QFETCH(QVariant, attached);
        QFETCH(bool, accepted);
        test::LogCapture log;
        AppRouter router(appRoutes(isFakePeer));
        // Gives the router a page to stay on, so that a refused push can be seen to leave home
        // current at depth 1.
        router.go(u"/"_s);
        // Created after go, so it counts failures of the push alone.
        QSignalSpy failed(&router, &AppRouter::navigationFailed);
        QCOMPARE(router.push(u"/peer-files"_s, attached), accepted);
        QCOMPARE(failed.size(), accepted ? 0 : 1);
        QCOMPARE(router.current().name, accepted ? u"peer-files"_s : u"home"_s);
        QCOMPARE(router.depth(), accepted ? 2 : 1);
        if (accepted)
            QCOMPARE(router.current().extra.value<FakePeer>().name, u"Laptop"_s);
    }

    void theProgramsPeerCheckAcceptsOnlyAPeer() {
        Peer peer;
        peer.name = u"Laptop"_s;
        QVERIFY(isPeer(QVariant::fromValue(peer)));
        QVERIFY(!isPeer(QVariant()));
        QVERIFY(!isPeer(QVariant(QVariantMap{{u"name"_s, u"Laptop"_s}})));
        // Even a struct with the same name field is refused when it is not Peer itself.
        QVERIFY(!isPeer(aPeer()));
    }

    void keepsAHistoryOfPushedAndReplacedPages() {
        AppRouter router(appRoutes(isFakePeer));
        QSignalSpy navigated(&router, &AppRouter::navigated);
        QVERIFY(router.go(u"/splash"_s));
        // A second go replaces the whole history instead of adding to it.
        QVERIFY(router.go(u"/"_s));
        QCOMPARE(router.depth(), 1); // nothing leads back to the splash screen
        QVERIFY(!router.canGoBack());
        QVERIFY(router.push(u"/downloads"_s));
        QVERIFY(router.push(u"/transfer/7"_s));
        // Replace swaps the top page only: the depth was 3 after two pushes above home and stays
        // 3, with downloads still beneath.
        QVERIFY(router.replace(u"/download-history"_s));
        QCOMPARE(router.depth(), 3);
        QCOMPARE(router.current().name, u"download-history"_s);
        QVERIFY(router.back());
        QCOMPARE(router.current().name, u"downloads"_s);
        QVERIFY(router.back());
        QCOMPARE(router.current().name, u"home"_s);
        // With one page left, back returns false, changes nothing and sends no navigated signal,
        // so the list below ends with two Back entries, not three.
        QVERIFY(!router.back());
        QCOMPARE(router.depth(), 1);

        QList<AppRouter::Navigation> kinds;
        // The second argument of the signal tells the kind of navigation.
        for (const QList<QVariant> &signal : navigated)
            kinds.append(signal.at(1).value<AppRouter::Navigation>());
        // The extra parentheses keep the commas in the braces from being read as further macro
        // arguments.
        QCOMPARE(kinds, (QList<AppRouter::Navigation>{AppRouter::Go, AppRouter::Go, AppRouter::Push, AppRouter::Push,
                                                      AppRouter::Replace, AppRouter::Back, AppRouter::Back}));
    }

    // Every page but home has a way out, also when it was opened as the only page (nothing to go
    // back to): the way out then leads home.
    void everyPageButHomeLeadsOut_data() {
        QTest::addColumn<QStringList>("opened"); // the first with go, the rest pushed
        QTest::addColumn<bool>("canLeave");
        QTest::addColumn<QString>("after");
        QTest::addColumn<int>("depthAfter");
        QTest::newRow("home") << QStringList{u"/"_s} << false << u"/"_s << 1;
        QTest::newRow("peers opened alone") << QStringList{u"/peers"_s} << true << u"/"_s << 1;
        QTest::newRow("settings opened alone") << QStringList{u"/settings"_s} << true << u"/"_s << 1;
        QTest::newRow("details opened alone") << QStringList{u"/transfer/7"_s} << true << u"/"_s << 1;
        // A page that was not found counts as a page other than home, so it can be left too.
        QTest::newRow("unknown location alone") << QStringList{u"/nowhere"_s} << true << u"/"_s << 1;
        QTest::newRow("history above downloads")
            << QStringList{u"/downloads"_s, u"/download-history"_s} << true << u"/downloads"_s << 1;
        QTest::newRow("details above home") << QStringList{u"/"_s, u"/transfer/7"_s} << true << u"/"_s << 1;
        // Home offers no way out even with peers beneath it, so the depth stays 2; the page
        // decides, not the history.
        QTest::newRow("home pushed above peers") << QStringList{u"/peers"_s, u"/"_s} << false << u"/"_s << 2;
    }
    void everyPageButHomeLeadsOut() {
        QFETCH(QStringList, opened);
        QFETCH(bool, canLeave);
        QFETCH(QString, after);
        QFETCH(int, depthAfter);
        AppRouter router(appRoutes(isFakePeer));
        QVERIFY(router.go(opened.first()));
        for (const QString &location : opened.mid(1))
            QVERIFY(router.push(location));
        // Asked before leave, which changes the current page; both must give the same answer.
        QCOMPARE(router.canLeave(QVariant::fromValue(router.current())), canLeave);
        QCOMPARE(router.leave(), canLeave);
        QCOMPARE(router.current().location, after);
        QCOMPARE(router.depth(), depthAfter);
    }

    void aScreenShownWithoutARouteOffersNoWayOut() {
        AppRouter router(appRoutes(isFakePeer));
        QVERIFY(!router.canLeave(QVariant()));
        // A valid location as plain text is not a page, so it is refused as well.
        QVERIFY(!router.canLeave(QVariant(u"/peers"_s)));
    }

    void anUnknownLocationIsShownAsNotFound() {
        AppRouter router(appRoutes(isFakePeer));
        // The push succeeds and shows a not-found page, unlike "/peer-files" without a peer, where
        // push returns false and the page stays.
        QVERIFY(router.push(u"/nowhere"_s));
        QVERIFY(!router.current().found);
        QCOMPARE(router.current().location, u"/nowhere"_s);
    }
};

// Runs on a QCoreApplication, so these tests need no display.
QTEST_GUILESS_MAIN(TestRouter)
#include "tst_router.moc"
