/*
 * Checks the handling of devices added by hand: parsing what the user typed, keeping it in a JSON
 * file and merging it with the discovered peers. Typed text becomes a ManualAddress through
 * parseManualAddress(), and ManualPeersStore saves it; the store tests each work in a temporary
 * directory of their own. The default port passed to the parser is 8081, so it appears wherever an
 * address was typed without one.
 */
#include "features/discovery/application/DiscoveryController.h"
#include "features/discovery/data/ManualPeersStore.h"
#include "features/discovery/domain/ManualPeer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace qf;
using namespace Qt::StringLiterals;

namespace {

// Truncating makes a second call replace the whole file. The helper has to return void because
// QVERIFY leaves the function without a value; if opening fails, only the helper ends early and
// the caller goes on.
void writeFile(const QString &path, const QByteArray &content) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// Only for text known to parse, since the optional is dereferenced unchecked. Text that should be
// refused goes to parseManualAddress() directly.
ManualAddress address(const QString &typed) { return *parseManualAddress(typed, 8081).address; }

Peer peer(const QString &id, const QString &address, bool byHand = false) {
    Peer p;
    p.id = id;
    p.name = id;
    p.address = address;
    p.addedByHand = byHand;
    return p;
}

} // namespace

class TestManualPeers : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // What the user types in the dialog or after "peers add": the address it stands for, or why not.
    void parsesWhatIsTyped_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("address"); // empty: refused
        QTest::addColumn<int>("error");
        // Errors travel as int, so the column and the comparison need no support for the enum
        // type.
        const auto e = [](ManualAddressError error) { return int(error); };
        const int none = e(ManualAddressError::none);
        QTest::newRow("host name") << u"nas"_s << u"nas:8081"_s << none;
        QTest::newRow("host name, any case, port") << u"NAS.Local:41633"_s << u"nas.local:41633"_s << none;
        // The dot that may end a full domain name is dropped, so both spellings give the same
        // address.
        QTest::newRow("trailing dot") << u"nas.local.:9"_s << u"nas.local:9"_s << none;
        QTest::newRow("surrounding spaces") << u"  10.0.0.2:9000 \t"_s << u"10.0.0.2:9000"_s << none;
        QTest::newRow("IPv4") << u"192.168.1.20"_s << u"192.168.1.20:8081"_s << none;
        QTest::newRow("IPv6 in brackets") << u"[::1]"_s << u"[::1]:8081"_s << none;
        // IPv6 is brought to its short form: the eight groups 0:0:0:0:0:0:0:1 become ::1, and the
        // port stays outside the brackets.
        QTest::newRow("IPv6 long form, port") << u"[0:0:0:0:0:0:0:1]:47321"_s << u"[::1]:47321"_s << none;
        QTest::newRow("IPv6 upper case") << u"[FE80::A]:5"_s << u"[fe80::a]:5"_s << none;
        QTest::newRow("highest port") << u"h:65535"_s << u"h:65535"_s << none;
        QTest::newRow("empty") << QString() << QString() << e(ManualAddressError::empty);
        QTest::newRow("only spaces") << u"   "_s << QString() << e(ManualAddressError::empty);
        QTest::newRow("space inside") << u"my nas"_s << QString() << e(ManualAddressError::badHost);
        // Without brackets a port cannot be told from the last group: ::1:8081 in the next row is
        // itself a valid IPv6 address. Such input gets an error of its own instead of a guess.
        QTest::newRow("bare IPv6") << u"fe80::1"_s << QString() << e(ManualAddressError::bareIpv6);
        QTest::newRow("bare IPv6 with what looks like a port")
            << u"::1:8081"_s << QString() << e(ManualAddressError::bareIpv6);
        QTest::newRow("not IPv6 in brackets") << u"[nas]:1"_s << QString() << e(ManualAddressError::badHost);
        QTest::newRow("unclosed bracket") << u"[::1:80"_s << QString() << e(ManualAddressError::badHost);
        QTest::newRow("junk after bracket") << u"[::1]x"_s << QString() << e(ManualAddressError::badHost);
        // A port is 1 to 65535 in plain digits. A colon with nothing after it is refused as well
        // and does not fall back to 8081.
        QTest::newRow("port 0") << u"nas:0"_s << QString() << e(ManualAddressError::badPort);
        QTest::newRow("port too high") << u"nas:65536"_s << QString() << e(ManualAddressError::badPort);
        QTest::newRow("port with a sign") << u"nas:+80"_s << QString() << e(ManualAddressError::badPort);
        QTest::newRow("port in words") << u"nas:http"_s << QString() << e(ManualAddressError::badPort);
        QTest::newRow("colon without port") << u"nas:"_s << QString() << e(ManualAddressError::badPort);
        QTest::newRow("IPv6 colon without port") << u"[::1]:"_s << QString() << e(ManualAddressError::badPort);
        // Contains colons, yet it must be reported as a bad host and not as bare IPv6 or a bad
        // port.
        QTest::newRow("a URL") << u"http://nas:80"_s << QString() << e(ManualAddressError::badHost);
        QTest::newRow("a path") << u"nas/shared"_s << QString() << e(ManualAddressError::badHost);
        // By its characters this could pass for a host name, but a name made of numbers alone has
        // to be a complete IPv4 address with parts up to 255.
        QTest::newRow("three numbers") << u"10.0.2"_s << QString() << e(ManualAddressError::badHost);
        QTest::newRow("IPv4 beyond 255") << u"10.0.0.256"_s << QString() << e(ManualAddressError::badHost);
        QTest::newRow("label starting with a dash") << u"-nas"_s << QString() << e(ManualAddressError::badHost);
        QTest::newRow("control character") << u"nas\u0007"_s << QString() << e(ManualAddressError::badHost);
    }
    void parsesWhatIsTyped() {
        QFETCH(QString, typed);
        QFETCH(QString, address);
        QFETCH(int, error);
        const ParsedManualAddress parsed = parseManualAddress(typed, 8081);
        QCOMPARE(int(parsed.error), error);
        // A refused address is shown as an empty string, which is what the error rows expect.
        QCOMPARE(parsed.address ? parsed.address->toString() : QString(), address);
    }

    void storeKeepsWhatWasAddedAndLearned() {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"manual_peers.json"_s);
        ManualPeersStore store(path);
        QVERIFY(store.peers().isEmpty());
        // The time has a fraction of 123 ms, so comparing addedAt further down also proves that
        // the fraction survives the file.
        const LocalDateTime at = LocalDateTime::fromMicrosecondsSinceEpoch(1765800000123000);
        QVERIFY(store.add(address(u"nas.local"_s), at));
        QVERIFY(store.add(address(u"[fe80::1]:41633"_s), at));
        // A copy of the stored entry with the same address. What the device said about itself is
        // filled in, and remember() has to find the entry although its id is new.
        ManualPeer learned = store.peers().constFirst();
        learned.id = u"nas-box"_s;
        // The markup must come back from the file exactly as it went in.
        learned.name = u"NAS <b>"_s;
        learned.fingerprint = u"aa:bb"_s;
        learned.claimedKey = u"a2V5"_s;
        QVERIFY(store.remember(learned));
        QVERIFY(!store.remember(learned)); // nothing new: no rewrite

        // A second store on the same path knows only the file, so these checks cover what was
        // written and not what the first store holds.
        const QList<ManualPeer> read = ManualPeersStore(path).peers();
        QCOMPARE(read.size(), 2);
        QCOMPARE(read[0], learned);
        QCOMPARE(read[0].peerId(), u"nas-box"_s);
        QCOMPARE(read[1].address.toString(), u"[fe80::1]:41633"_s);
        QCOMPARE(read[1].addedAt, at);
        // Until a device has told its id, the peer id is "manual:" followed by the address. Once
        // it is known, as for read[0], the id itself is used.
        QCOMPARE(read[1].peerId(), u"manual:[fe80::1]:41633"_s);

        QVERIFY(store.remove(u"nas-box"_s));         // by the id it said
        QVERIFY(store.remove(u"[fe80::1]:41633"_s)); // by address
        // The entry is already gone, so removing it again reports false.
        QVERIFY(!store.remove(u"[fe80::1]:41633"_s));
        QVERIFY(ManualPeersStore(path).peers().isEmpty());
    }

    // One device under different spellings is stored once.
    void storeRefusesDuplicates_data() {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::newRow("host and host:default port") << u"host"_s << u"host:8081"_s;
        QTest::newRow("host name case") << u"Host:47321"_s << u"host:47321"_s;
        QTest::newRow("IPv6 spellings") << u"[::1]:47321"_s << u"[0:0::1]:47321"_s;
        QTest::newRow("surrounding spaces") << u"10.0.0.2"_s << u" 10.0.0.2:8081 "_s;
    }
    void storeRefusesDuplicates() {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QTemporaryDir dir;
        ManualPeersStore store(dir.filePath(u"manual_peers.json"_s));
        QVERIFY(store.add(address(first)));
        // The parser has already evened out the spelling: "host" becomes host:8081, the same
        // address as the second text. The store therefore sees two equal addresses and refuses the
        // later one with false.
        QVERIFY(!store.add(address(second)));
        QCOMPARE(store.peers().size(), 1);
    }

    // A damaged file never stops the program: it reads as empty (or without the damaged entry),
    // and its bytes are kept beside it before the next write replaces it.
    void storeReadsDamageAsEmpty_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("kept");
        QTest::newRow("not JSON") << QByteArray("{\"peers\": [") << 0;
        // This is valid JSON, but the top level has to be an array, so even a single entry outside
        // one is not read.
        QTest::newRow("an object") << QByteArray("{\"host\":\"nas\",\"port\":1}") << 0;
        // 100,000 open brackets: the reader has to give up on such depth without exhausting the
        // stack.
        QTest::newRow("deep nesting") << QByteArray(100000, '[') << 0;
        // The length is passed because the first byte is zero and would otherwise end the string
        // at once.
        QTest::newRow("binary") << QByteArray("\x00\xff\xfe", 3) << 0;
        const QByteArray at = "\"addedAt\":\"2026-01-01T10:00:00\"";
        // Adds the same valid addedAt to each entry, so that the time is never the reason an entry
        // is dropped.
        const auto entry = [&](const QByteArray &members) { return "{" + members + "," + at + "}"; };
        // Six entries go in and two come out: a damaged entry costs only itself, not its
        // neighbours.
        QTest::newRow("one bad entry among good ones")
            << "[" + entry("\"host\":\"a\",\"port\":1") + "," + entry("\"host\":\"b c\",\"port\":1") + "," +
                   entry("\"host\":\"d\",\"port\":99999") + "," + entry("\"host\":\"e\",\"port\":\"1\"") + "," +
                   entry("\"host\":\"f\",\"port\":2,\"name\":7") + "," +
                   entry("\"host\":\"g\",\"port\":3,\"id\":null") + "]"
            << 2;
    }
    void storeReadsDamageAsEmpty() {
        QFETCH(QByteArray, content);
        QFETCH(int, kept);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"manual_peers.json"_s);
        writeFile(path, content);
        ManualPeersStore store(path);
        QCOMPARE(store.peers().size(), kept);
        // Damage must not block adding. The count grows by one from what was readable, so 0
        // becomes 1 and 2 becomes 3.
        QVERIFY(store.add(address(u"10.0.0.9"_s)));
        QCOMPARE(store.peers().size(), kept + 1);
        if (kept == 0)
            QVERIFY(!QDir(dir.path()).entryList({u"manual_peers.json.damaged-*"_s}, QDir::Files).isEmpty());
    }

    void storeBoundsWhatItReads() {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"manual_peers.json"_s);
        QByteArray many = "[";
        // Ten entries more than the limit. The hosts h0, h1 and so on all differ, so none can be
        // dropped as a duplicate.
        for (int i = 0; i < ManualPeersStore::maxPeers + 10; ++i)
            many += "{\"host\":\"h" + QByteArray::number(i) + "\",\"port\":1,\"addedAt\":\"2026-01-01T10:00:00\"},";
        // Removes the comma after the last entry, which JSON does not allow before the closing
        // bracket.
        many.chop(1);
        writeFile(path, many + "]");
        ManualPeersStore store(path);
        QCOMPARE(store.peers().size(), ManualPeersStore::maxPeers);
        // A full store throws; the return value false stands for an address that is already there.
        QVERIFY_THROWS_EXCEPTION(std::length_error, store.add(address(u"one-more"_s)));

        // With its brackets the file is two bytes over the limit. The same store object is asked
        // again, so peers() has to go by the file as it is now and not by the entries it read
        // before.
        writeFile(path, "[" + QByteArray(ManualPeersStore::maxFileBytes, ' ') + "]");
        QVERIFY(store.peers().isEmpty());
    }

    // Discovery and the devices added by hand make one list: a device in both is listed once,
    // at the address discovery holds, with the mark of one added by hand.
    void mergesDiscoveredAndAddedByHand() {
        // Shares its id with the discovered desk but not its address, so the result shows which
        // address wins.
        Peer reached = peer(u"desk"_s, u"10.0.0.99"_s, true);
        reached.reachable = true;
        const QList<Peer> merged = mergePeers({peer(u"desk"_s, u"10.0.0.2"_s), peer(u"phone"_s, u"10.0.0.3"_s)},
                                              {reached, peer(u"manual:nas:8081"_s, u"nas"_s, true)});
        // Four entries go in and three come out, as the two desks become one. Discovered peers
        // come first in their own order, followed by those known only by hand.
        QCOMPARE(merged.size(), 3);
        QCOMPARE(merged[0].id, u"desk"_s);
        QCOMPARE(merged[0].address, u"10.0.0.2"_s);
        QVERIFY(merged[0].addedByHand);
        // Only the entry added by hand had this set, so the merge has to carry it over to the
        // discovered one.
        QCOMPARE(merged[0].reachable, std::optional<bool>(true));
        QVERIFY(!merged[1].addedByHand);
        QCOMPARE(merged[2].id, u"manual:nas:8081"_s);
        QVERIFY(merged[2].addedByHand);
    }
};

QTEST_GUILESS_MAIN(TestManualPeers)
#include "tst_manual_peers.moc"
