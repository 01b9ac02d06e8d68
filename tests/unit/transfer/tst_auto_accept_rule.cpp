#include "features/transfer/application/AutoAcceptRule.h"

#include <QTest>

using namespace qf;
using namespace Qt::StringLiterals;

class TestAutoAcceptRule : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void needsTheSettingTrustAndTheDiscoveredAddress_data() {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("senderId");
        QTest::addColumn<QString>("remoteAddress");
        QTest::addColumn<bool>("accepted");
        // "desk" is trusted and discovered at 10.0.0.2; "laptop" is trusted and known only by a
        // host name; "phone" is discovered, not trusted; "tablet" is trusted, never discovered.
        QTest::newRow("trusted at its address") << true << u"desk"_s << u"10.0.0.2"_s << true;
        QTest::newRow("setting off") << false << u"desk"_s << u"10.0.0.2"_s << false;
        QTest::newRow("mapped IPv6 form of the address") << true << u"desk"_s << u"::ffff:10.0.0.2"_s << true;
        QTest::newRow("other address") << true << u"desk"_s << u"10.0.0.9"_s << false;
        QTest::newRow("no address") << true << u"desk"_s << QString() << false;
        QTest::newRow("address that is not one") << true << u"desk"_s << u"desk.local"_s << false;
        QTest::newRow("id differs in case") << true << u"DESK"_s << u"10.0.0.2"_s << false;
        QTest::newRow("known by host name only") << true << u"laptop"_s << u"10.0.0.3"_s << false;
        QTest::newRow("host name as the remote too") << true << u"laptop"_s << u"laptop.local"_s << false;
        QTest::newRow("not trusted") << true << u"phone"_s << u"10.0.0.4"_s << false;
        QTest::newRow("never discovered") << true << u"tablet"_s << u"10.0.0.5"_s << false;
        QTest::newRow("unknown sender") << true << u"unknown"_s << u"10.0.0.2"_s << false;
    }
    void needsTheSettingTrustAndTheDiscoveredAddress() {
        QFETCH(bool, enabled);
        QFETCH(QString, senderId);
        QFETCH(QString, remoteAddress);
        AutoAcceptInputs inputs;
        inputs.enabled = enabled;
        inputs.trustedPeerIds = {u"desk"_s, u"laptop"_s, u"tablet"_s};
        inputs.discoveredAddresses = {
            {u"desk"_s, u"10.0.0.2"_s}, {u"laptop"_s, u"laptop.local"_s}, {u"phone"_s, u"10.0.0.4"_s}};
        QTEST(shouldAutoAccept(inputs, senderId, remoteAddress), "accepted");
    }
};

QTEST_GUILESS_MAIN(TestAutoAcceptRule)
#include "tst_auto_accept_rule.moc"
