/*
 * Checks that a list of shared files survives being written to and read back from a key-value
 * store, including when the stored text is damaged or holds PINs in plain form. An in-memory store
 * takes the place of the real one, so a test can plant raw JSON, let the repository read it, and
 * then look at what the store holds. Reading is not passive here: it can save a copy of damaged
 * text, write the good items back and turn plain PINs into hashes. PIN checks go through free
 * functions that work on a single item.
 */
#include "FakePlatform.h"
#include "common/utils/AtomicFile.h"
#include "features/transfer/data/SharedFileAccess.h"
#include "features/transfer/data/SharedFilesRepository.h"

#include <QTest>

using namespace qf;
using namespace qf::test;
using namespace Qt::StringLiterals;

namespace {

// Apart from the PIN hash, the fields depend on the id alone, so two items made with the same id
// and no PIN compare equal. The round-trip test relies on this to build its expected value.
SharedFile makeItem(const QString &id, std::optional<QString> pin = std::nullopt) {
    SharedFile item;
    item.id = id;
    // The quotes in the name force the JSON writer to escape.
    item.name = u"report \"Q4\".pdf"_s;
    item.path = u"/tmp/report.pdf"_s;
    item.size = 1234;
    // The last six digits, 123456, are the fraction of a second. Cutting the time to milliseconds
    // would leave .123 and fail the round trip.
    item.sharedAt = LocalDateTime::fromMicrosecondsSinceEpoch(1765800000123456);
    item.pinHash = sharedfiles::hashPinIfGiven(pin);
    return item;
}

// The tests derive variants by text replacement, so each replaced fragment must occur just once.
// The single closing brace matters too: replacing it is how a "pin" field gets appended.
const QString validItem =
    u"{\"id\":\"i\",\"name\":\"n\",\"path\":\"/p\",\"size\":1,\"mimeType\":null,\"sharedAt\":\"2026-01-01T00:00:00.000\",\"type\":\"file\",\"textContent\":null}"_s;

} // namespace

class TestSharedFiles : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void emptyOrMissingIsEmptyAndKept_data() {
        QTest::addColumn<bool>("present");
        QTest::newRow("missing") << false;
        QTest::newRow("empty") << true;
    }
    void emptyOrMissingIsEmptyAndKept() {
        QFETCH(bool, present);
        FakePlatform fake;
        if (present)
            fake.preferences->values.insert(u"shared_files"_s, QString());
        // A missing key and an empty value both read as an empty list, and reading must neither
        // create the key nor remove it.
        SharedFilesRepository repository(*fake.preferences);
        QVERIFY(repository.getSharedFiles().isEmpty());
        QCOMPARE(fake.preferences->values.contains(u"shared_files"_s), present);
    }

    void damagedItemsCostOnlyThemselvesAndAreKept_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("kept");
        // The good item gets its own id, while the damaged one keeps "i". A survivor with the
        // wrong id would show that the wrong element was dropped.
        const QString good = QString(validItem).replace(u"\"id\":\"i\""_s, u"\"id\":\"good\""_s);
        // The number in each row is how many items must survive. Damage to the array as a whole
        // leaves none, while damage to one element costs that element only.
        QTest::newRow("invalid JSON") << u"[{"_s << 0;
        QTest::newRow("object not array") << u"{}"_s << 0;
        QTest::newRow("element not object") << u"[1]"_s << 0;
        QTest::newRow("unknown type") << u"["_s + good + u","_s +
                                             QString(validItem).replace(u"\"file\""_s, u"\"folder\""_s) + u"]"_s
                                      << 1;
        QTest::newRow("size as string") << u"["_s + QString(validItem).replace(u"\"size\":1"_s, u"\"size\":\"1\""_s) +
                                               u","_s + good + u"]"_s
                                        << 1;
        QTest::newRow("bad date") << u"["_s + QString(validItem).replace(u"2026-01-01T00:00:00.000"_s, u"never"_s) +
                                         u"]"_s
                                  << 0;
        QTest::newRow("missing path") << u"["_s + QString(validItem).replace(u"\"path\":\"/p\","_s, QString()) + u"]"_s
                                      << 0;
    }
    void damagedItemsCostOnlyThemselvesAndAreKept() {
        QFETCH(QString, stored);
        QFETCH(int, kept);
        FakePlatform fake;
        fake.preferences->values.insert(u"shared_files"_s, stored);
        SharedFilesRepository repository(*fake.preferences);
        // This first read does the repair: it sets the original text aside and stores what could
        // be saved.
        const auto items = repository.getSharedFiles();
        QCOMPARE(items.size(), kept);
        if (kept)
            QCOMPARE(items.first().id, u"good"_s);
        // The copy is the whole original text, good items included, not just the broken elements.
        QCOMPARE(fake.preferences->values.value(u"shared_files_damaged"_s), stored);
        // The good items are written back, so the damage is not met again.
        QCOMPARE(fake.preferences->values.contains(u"shared_files"_s), kept > 0);
        // A second repository on the same store sees only what was written back, so equality shows
        // that the repair lost nothing from the first result.
        QCOMPARE(SharedFilesRepository(*fake.preferences).getSharedFiles(), items);

        // Adding after a repair must extend the survivors, for example from 1 to 2, and leave the
        // damaged copy as it was.
        repository.addSharedFile(makeItem(u"new"_s));
        QCOMPARE(repository.getSharedFiles().size(), kept + 1);
        QCOMPARE(fake.preferences->values.value(u"shared_files_damaged"_s), stored);
    }

    // The plain copy key belongs to the first damage. Later damage goes under a key with a dash
    // and a further part, so neither text overwrites the other.
    void laterDamageKeepsTheEarlierCopy() {
        FakePlatform fake;
        fake.preferences->values.insert(u"shared_files"_s, u"[1]"_s);
        SharedFilesRepository(*fake.preferences).getSharedFiles();
        fake.preferences->values.insert(u"shared_files"_s, u"[2]"_s);
        SharedFilesRepository(*fake.preferences).getSharedFiles();
        QCOMPARE(fake.preferences->values.value(u"shared_files_damaged"_s), u"[1]"_s);
        QStringList copies;
        // The scan goes by prefix because the rest of the key is not fixed here. The dash in the
        // prefix keeps the first copy out of the result.
        for (auto it = fake.preferences->values.cbegin(); it != fake.preferences->values.cend(); ++it)
            if (it.key().startsWith(u"shared_files_damaged-"_s))
                copies << it.value();
        QCOMPARE(copies, QStringList{u"[2]"_s});
    }

    // When the copy cannot be written, the original must not be removed or replaced, as it is then
    // the sole record of the data. The reader still gets an empty list instead of an error.
    void withoutACopyTheDamagedTextStays() {
        FakePlatform fake;
        fake.preferences->values.insert(u"shared_files"_s, u"[1]"_s);
        fake.preferences->refuseWrites = true;
        SharedFilesRepository repository(*fake.preferences);
        QVERIFY(repository.getSharedFiles().isEmpty());
        QCOMPARE(fake.preferences->values.value(u"shared_files"_s), u"[1]"_s);
    }

    void roundTripKeepsOrderMicrosecondsAndNulls() {
        FakePlatform fake;
        SharedFilesRepository repository(*fake.preferences);
        repository.addSharedFile(makeItem(u"a"_s));
        repository.addSharedFiles({makeItem(u"b"_s), makeItem(u"c"_s)});
        const auto items = repository.getSharedFiles();
        QCOMPARE(items.size(), 3);
        QCOMPARE(items[0].id, u"a"_s);
        QCOMPARE(items[2].id, u"c"_s);
        QCOMPARE(items[0], makeItem(u"a"_s));
        const QString stored = fake.preferences->values.value(u"shared_files"_s);
        // Field order and escaping are part of the stored format. The text is compared up to the
        // start of sharedAt and again from its fraction, which leaves the date and hours
        // unchecked.
        QVERIFY(stored.startsWith(
            u"[{\"id\":\"a\",\"name\":\"report \\\"Q4\\\".pdf\",\"path\":\"/tmp/report.pdf\",\"size\":1234,\"mimeType\":null,\"sharedAt\":\""_s));
        QVERIFY(stored.contains(u".123456\",\"type\":\"file\",\"textContent\":null"_s));

        // An unknown id is ignored, so the count stays at 3.
        repository.removeSharedFile(u"missing"_s);
        QCOMPARE(repository.getSharedFiles().size(), 3);
        repository.removeSharedFile(u"b"_s);
        QCOMPARE(repository.getSharedFiles().size(), 2);
        repository.clearSharedFiles();
        // Clearing removes the key itself instead of storing an empty array.
        QVERIFY(!fake.preferences->values.contains(u"shared_files"_s));
    }

    void pinsAreHashedAndChecked() {
        FakePlatform fake;
        SharedFilesRepository repository(*fake.preferences);
        // An empty PIN counts as no PIN: the first item stays unprotected and opens without one,
        // whereas the second refuses both a wrong PIN and none at all.
        repository.addSharedFiles({makeItem(u"open"_s, u""_s), makeItem(u"locked"_s, u"4321"_s)});
        QVERIFY(!fake.preferences->values.value(u"shared_files"_s).contains(u"4321"_s));
        const auto items = repository.getSharedFiles();
        QVERIFY(!items[0].isProtected());
        QVERIFY(sharedfiles::acceptsPin(items[0], QString()));
        QVERIFY(items[1].isProtected());
        QVERIFY(sharedfiles::acceptsPin(items[1], u"4321"_s));
        QVERIFY(!sharedfiles::acceptsPin(items[1], u"1234"_s));
        QVERIFY(!sharedfiles::acceptsPin(items[1], QString()));
    }

    void legacyPlainPinIsAcceptedAndRewrittenHashed() {
        FakePlatform fake;
        // Gives the item a plain "pin" field and no "pinHash", the older shape that must still be
        // readable.
        const QString legacy = u"["_s + QString(validItem).replace(u"}"_s, u",\"pin\":\"2468\"}"_s) + u"]"_s;
        fake.preferences->values.insert(u"shared_files"_s, legacy);
        SharedFilesRepository repository(*fake.preferences);
        const auto items = repository.getSharedFiles();
        QCOMPARE(items.size(), 1);
        QVERIFY(sharedfiles::acceptsPin(items[0], u"2468"_s));
        QVERIFY(!sharedfiles::acceptsPin(items[0], u"2469"_s));
        // The read above has already replaced the stored text, with no separate call to migrate.
        const QString rewritten = fake.preferences->values.value(u"shared_files"_s);
        QVERIFY(!rewritten.contains(u"2468"_s));
        QVERIFY(rewritten.contains(u"\"pinHash\":\"$argon2id$"_s));
        // This read starts from the rewritten text, so the PIN is now checked against the stored
        // hash.
        QVERIFY(sharedfiles::acceptsPin(repository.getSharedFiles()[0], u"2468"_s));
    }

    void migrationHashesPlainPinsOnce_data() {
        QTest::addColumn<bool>("storeRefuses");
        QTest::newRow("store accepts") << false;
        QTest::newRow("store refuses") << true;
    }
    void migrationHashesPlainPinsOnce() {
        QFETCH(bool, storeRefuses);
        FakePlatform fake;
        const QString legacy = u"["_s + QString(validItem).replace(u"}"_s, u",\"pin\":\"2468\"}"_s) + u"]"_s;
        fake.preferences->values.insert(u"shared_files"_s, legacy);
        fake.preferences->refuseWrites = storeRefuses;
        SharedFilesRepository repository(*fake.preferences);
        // The result tells whether the store was changed, so it is false both when writing is
        // refused and when no plain PIN is left.
        QCOMPARE(repository.migratePlainPins(), !storeRefuses); // a refusing store is logged, not thrown
        const QString stored = fake.preferences->values.value(u"shared_files"_s);
        if (storeRefuses) {
            QCOMPARE(stored, legacy);
        } else {
            QVERIFY(!stored.contains(u"2468"_s));
            QVERIFY(stored.contains(u"\"pinHash\":\"$argon2id$"_s));
            QVERIFY(!repository.migratePlainPins());
            // Unchanged text shows that the second call did not hash the hash or write a new one.
            QCOMPARE(fake.preferences->values.value(u"shared_files"_s), stored);
        }
        // A fresh reader of the store still opens the item with the old PIN.
        const auto items = SharedFilesRepository(*fake.preferences).getSharedFiles();
        QCOMPARE(items.size(), 1);
        QVERIFY(sharedfiles::acceptsPin(items[0], u"2468"_s));
        QVERIFY(!sharedfiles::acceptsPin(items[0], u"2460"_s));
    }

    // The same path is tested before and after the file is written, so the two answers differ only
    // because of the file. A folder at the path does not count as existing.
    void existsIgnoresFolders() {
        FakePlatform fake;
        SharedFile item = makeItem(u"x"_s);
        item.path = fake.directories->documentsDirectory();
        QVERIFY(!sharedfiles::existsOnDisk(item));
        item.path = fake.directories->documentsDirectory() + u"/shared.bin"_s;
        QVERIFY(!sharedfiles::existsOnDisk(item));
        writeFileAtomically(item.path, "x");
        QVERIFY(sharedfiles::existsOnDisk(item));
    }
};

QTEST_GUILESS_MAIN(TestSharedFiles)
#include "tst_shared_files.moc"
