/*
 * Checks the rule that decides whether an incoming transfer is accepted without asking. Every row
 * runs against the same small set of trusted ids, discovered addresses and hand-added addresses;
 * only the setting, the sender's id and the remote address vary. Acceptance needs all three at
 * once: the setting on, a trusted id, and a remote address recorded for that very id.
 */
#include "features/transfer/application/AutoAcceptRule.h"

#include <QTest>

using namespace qf;
using namespace Qt::StringLiterals;

class TestAutoAcceptRule : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void needsTheSettingTrustAndAKnownAddress_data() {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("senderId");
        QTest::addColumn<QString>("remoteAddress");
        QTest::addColumn<bool>("accepted");
        // "desk" is trusted and discovered at 10.0.0.2; "laptop" is trusted and known only by a
        // host name; "phone" is discovered, not trusted; "tablet" is trusted, never discovered.
        // Added by hand: "nas" (trusted) last reached at 10.0.0.7, "tv" (not trusted) at 10.0.0.8,
        // "desk" also at 10.0.0.12 (another interface of it).
        QTest::newRow("trusted at its address") << true << u"desk"_s << u"10.0.0.2"_s << true;
        QTest::newRow("setting off") << false << u"desk"_s << u"10.0.0.2"_s << false;
        // The same IPv4 address as an IPv6 socket reports it; comparing the plain text would turn
        // this peer away.
        QTest::newRow("mapped IPv6 form of the address") << true << u"desk"_s << u"::ffff:10.0.0.2"_s << true;
        QTest::newRow("other address") << true << u"desk"_s << u"10.0.0.9"_s << false;
        QTest::newRow("no address") << true << u"desk"_s << QString() << false;
        QTest::newRow("address that is not one") << true << u"desk"_s << u"desk.local"_s << false;
        // Ids must match exactly, unlike host names, where case doesn't matter.
        QTest::newRow("id differs in case") << true << u"DESK"_s << u"10.0.0.2"_s << false;
        QTest::newRow("known by host name only") << true << u"laptop"_s << u"10.0.0.3"_s << false;
        // Both sides hold the same text, yet it is refused: only a real IP address counts as a
        // match.
        QTest::newRow("host name as the remote too") << true << u"laptop"_s << u"laptop.local"_s << false;
        QTest::newRow("not trusted") << true << u"phone"_s << u"10.0.0.4"_s << false;
        QTest::newRow("never discovered") << true << u"tablet"_s << u"10.0.0.5"_s << false;
        // The address is desk's, but an address alone doesn't vouch for an id nobody trusts.
        QTest::newRow("unknown sender") << true << u"unknown"_s << u"10.0.0.2"_s << false;
        QTest::newRow("added by hand, at that address") << true << u"nas"_s << u"10.0.0.7"_s << true;
        QTest::newRow("added by hand, mapped IPv6 form") << true << u"nas"_s << u"::ffff:10.0.0.7"_s << true;
        QTest::newRow("added by hand, setting off") << false << u"nas"_s << u"10.0.0.7"_s << false;
        QTest::newRow("added by hand, elsewhere") << true << u"nas"_s << u"10.0.0.2"_s << false;
        QTest::newRow("added by hand, not trusted") << true << u"tv"_s << u"10.0.0.8"_s << false;
        // Hand-added addresses widen the discovered ones instead of replacing them.
        QTest::newRow("discovered, added by hand at another address") << true << u"desk"_s << u"10.0.0.12"_s << true;
        // Id and address are each acceptable on their own, but don't belong together.
        QTest::newRow("another's id from a hand-added address") << true << u"tablet"_s << u"10.0.0.7"_s << false;
    }
    void needsTheSettingTrustAndAKnownAddress() {
        QFETCH(bool, enabled);
        QFETCH(QString, senderId);
        QFETCH(QString, remoteAddress);
        AutoAcceptInputs inputs;
        inputs.enabled = enabled;
        inputs.trustedPeerIds = {u"desk"_s, u"laptop"_s, u"tablet"_s, u"nas"_s};
        inputs.discoveredAddresses = {
            {u"desk"_s, u"10.0.0.2"_s}, {u"laptop"_s, u"laptop.local"_s}, {u"phone"_s, u"10.0.0.4"_s}};
        inputs.manualAddresses = {{u"nas"_s, u"10.0.0.7"_s}, {u"tv"_s, u"10.0.0.8"_s}, {u"desk"_s, u"10.0.0.12"_s}};
        // QTEST compares with the row's "accepted" column directly, so it isn't fetched above.
        QTEST(shouldAutoAccept(inputs, senderId, remoteAddress), "accepted");
    }
};

QTEST_GUILESS_MAIN(TestAutoAcceptRule)
#include "tst_auto_accept_rule.moc"
