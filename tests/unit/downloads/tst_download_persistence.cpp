/*
 * Runs a DownloadPersistence over in-memory preferences and credential stores, then checks what
 * lies in each store and what a load gives back. Tests save first, poll the credential store until
 * the pins have arrived, and load through a second DownloadPersistence, so the stores are the one
 * link between the two. The list of active downloads is JSON text in the preferences, while pins
 * belong in the credential store under a name made from the task id. Stores is declared before the
 * persistence object in each test, because that object works on it and must be destroyed first.
 */
#include "FakePlatform.h"
#include "features/downloads/data/DownloadPersistence.h"

#include <QSignalSpy>
#include <QTest>

using namespace qf;
using namespace qf::test;
using namespace Qt::StringLiterals;

namespace {

// File name and file id are derived from the id, so id "3" gives "3.bin" and "f3". The history
// test relies on this to recognise its entries by file name.
DownloadTask task(const QString &id, DownloadStatus status, std::optional<QString> pin = std::nullopt) {
    DownloadTask t;
    t.id = id;
    t.fileName = id + u".bin"_s;
    t.fileId = u"f"_s + id;
    t.peerAddress = u"10.0.0.2"_s;
    t.httpPort = 8080;
    t.totalBytes = 100;
    t.downloadPath = u"/d"_s;
    t.pin = std::move(pin);
    t.status = status;
    // A completed task also needs a place and a time, such as "/d/1.bin" and now. Other statuses
    // leave both fields at their defaults.
    if (status == DownloadStatus::completed) {
        t.savedPath = u"/d/"_s + t.fileName;
        t.completedAt = LocalDateTime::now();
    }
    return t;
}

struct Stores {
    InMemoryPreferencesStore preferences;
    InMemoryCredentialStore credentials;

    // A new persistence object reads the stores, so nothing remembered by the object that saved
    // can leak into the result. Passing null loads without a credential store.
    QList<DownloadTask> load(CredentialStore *store) {
        DownloadPersistence persistence(preferences, store);
        std::optional<QList<DownloadTask>> loaded;
        persistence.loadActiveDownloads([&](QList<DownloadTask> tasks) { loaded = std::move(tasks); });
        // The result comes through a callback that writes to a local variable, so this function
        // must not return before it has run. Waiting keeps the event loop turning for up to five
        // seconds; giving up aborts the run instead of reading an empty optional.
        if (!QTest::qWaitFor([&] { return loaded.has_value(); }, 5000))
            qFatal("loading never finished");
        return *loaded;
    }
    QList<DownloadTask> load() { return load(&credentials); }
    // The raw stored text. A missing key gives an empty array, so a check that a pin is absent
    // means something only beside a check that the list was saved.
    QByteArray saved() const { return preferences.values.value(u"active_downloads"_s).toUtf8(); }
};

QStringList ids(const QList<DownloadTask> &tasks) {
    QStringList result;
    for (const auto &t : tasks)
        result << t.id;
    return result;
}

} // namespace

class TestDownloadPersistence : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // One task per status goes in. Ids 2 to 5 (paused, failed, downloading, queued) must survive;
    // 1 (completed) and 6 (cancelled) must not, and neither must their pins.
    void savesOnlyUnfinishedTasksAndKeepsPinsInTheKeyring() {
        Stores stores;
        DownloadPersistence persistence(stores.preferences, &stores.credentials);
        DownloadTask failed = task(u"3"_s, DownloadStatus::failed, u"3333"_s);
        failed.downloadedBytes = 40;
        failed.errorMessage = u"Device disconnected"_s;
        persistence.saveActiveDownloads(
            {task(u"1"_s, DownloadStatus::completed, u"1111"_s), task(u"2"_s, DownloadStatus::paused, u"2222"_s),
             failed, task(u"4"_s, DownloadStatus::downloading), task(u"5"_s, DownloadStatus::queued, u"5555"_s),
             task(u"6"_s, DownloadStatus::cancelled, u"6666"_s)});
        // Three entries, not four: task 4 is kept but has no pin. The count is polled because the
        // entries may be written after the save call returns.
        QTRY_COMPARE(stores.credentials.values.size(), 3);
        QCOMPARE(stores.credentials.values.value(DownloadPersistence::pinEntryName(u"2"_s)), u"2222"_s);
        QCOMPARE(stores.credentials.values.value(DownloadPersistence::pinEntryName(u"3"_s)), u"3333"_s);
        QCOMPARE(stores.credentials.values.value(DownloadPersistence::pinEntryName(u"5"_s)), u"5555"_s);
        // No other value set by task() contains these digits, so a match could only be the pin
        // itself.
        QVERIFY(!stores.saved().contains("2222"));
        QVERIFY(!stores.saved().contains("5555"));

        const QList<DownloadTask> loaded = stores.load();
        // A failed task is kept with its bytes, so a retry after a restart continues them.
        QCOMPARE(ids(loaded), (QStringList{u"2"_s, u"3"_s, u"4"_s, u"5"_s}));
        QCOMPARE(loaded[0].pin, u"2222"_s);
        QCOMPARE(loaded[1].pin, u"3333"_s);
        // Task 4 must come back with no pin at all; an optional holding an empty string would fail
        // here.
        QVERIFY(!loaded[2].pin);
        QCOMPARE(loaded[3].pin, u"5555"_s);
        QCOMPARE(loaded[0].status, DownloadStatus::paused);
        QCOMPARE(loaded[1].status, DownloadStatus::failed);
        QCOMPARE(loaded[1].downloadedBytes, 40);
        QCOMPARE(loaded[1].errorMessage, u"Device disconnected"_s);
    }

    void pinsLeaveTheKeyringWithTheirTasks() {
        Stores stores;
        DownloadPersistence persistence(stores.preferences, &stores.credentials);
        persistence.saveActiveDownloads(
            {task(u"1"_s, DownloadStatus::downloading, u"1111"_s), task(u"2"_s, DownloadStatus::queued, u"2222"_s)});
        QTRY_COMPARE(stores.credentials.values.size(), 2);
        // This save replaces the whole list: task 2 is left out and task 1 is now completed.
        // Neither is kept, so both entries must go.
        persistence.saveActiveDownloads({task(u"1"_s, DownloadStatus::completed, u"1111"_s)});
        QTRY_COMPARE(stores.credentials.values.size(), 0);
        // Saving nothing worth keeping stores an empty array, whereas clearing, further down,
        // removes the key itself.
        QCOMPARE(stores.saved(), "[]"_ba);

        persistence.saveActiveDownloads({task(u"3"_s, DownloadStatus::paused, u"3333"_s)});
        QTRY_COMPARE(stores.credentials.values.size(), 1);
        persistence.clearActiveDownloads();
        QTRY_COMPARE(stores.credentials.values.size(), 0);
        QVERIFY(!stores.preferences.values.contains(u"active_downloads"_s));
    }

    void aPinWrittenByAnEarlierVersionIsUsedAndMoved() {
        Stores stores;
        stores.preferences.values.insert(
            u"active_downloads"_s,
            QString::fromUtf8(
                R"([{"id":"7","fileName":"a","fileId":"f","peerAddress":"p","httpPort":1,"totalBytes":1,"downloadPath":"/d",)"
                R"("pin":"0007","downloadedBytes":null,"status":"paused","errorMessage":null,"isPinError":null,"savedPath":null,)"
                R"("startedAt":"2026-12-15T10:00:00","completedAt":null}])"));
        // The credential store is still empty here, so the pin can only come from the record's own
        // "pin" member. The null byte count and null pin error flag must be accepted too.
        QList<DownloadTask> loaded = stores.load();
        QCOMPARE(loaded.size(), 1);
        QCOMPARE(loaded[0].pin, u"0007"_s);
        DownloadPersistence persistence(stores.preferences, &stores.credentials);
        persistence.saveActiveDownloads(loaded);
        // The list is checked without waiting because it is rewritten during the call; the
        // credential entry is polled for.
        QVERIFY(!stores.saved().contains("0007"));
        QTRY_COMPARE(stores.credentials.values.value(DownloadPersistence::pinEntryName(u"7"_s)), u"0007"_s);
    }

    void unreadableSavedLists_data() {
        QTest::addColumn<QString>("stored");
        QTest::newRow("not JSON") << u"[{"_s;
        QTest::newRow("an object") << u"{}"_s;
        // The first record is good and the second has the status "halted". The expected result is
        // empty, not a list of one: a single bad record discards them all.
        QTest::newRow("unknown status among good records")
            << u"[{\"id\":\"1\",\"fileName\":\"a\",\"fileId\":\"f\",\"peerAddress\":\"p\",\"httpPort\":1,"
               u"\"totalBytes\":1,"
               "\"downloadPath\":\"/d\",\"pin\":null,\"downloadedBytes\":0,\"status\":\"queued\",\"errorMessage\":null,"
               "\"isPinError\":false,\"savedPath\":null,\"startedAt\":\"2026-12-15T10:00:00\",\"completedAt\":null},"
               "{\"id\":\"2\",\"fileName\":\"a\",\"fileId\":\"f\",\"peerAddress\":\"p\",\"httpPort\":1,\"totalBytes\":"
               "1,"
               "\"downloadPath\":\"/d\",\"pin\":null,\"downloadedBytes\":0,\"status\":\"halted\",\"errorMessage\":null,"
               "\"isPinError\":false,\"savedPath\":null,\"startedAt\":\"2026-12-15T10:00:00\",\"completedAt\":null}]"_s;
        QTest::newRow("a number in the list") << u"[1]"_s;
    }
    void unreadableSavedLists() {
        QFETCH(QString, stored);
        Stores stores;
        stores.preferences.values.insert(u"active_downloads"_s, stored);
        QVERIFY(stores.load().isEmpty());
        // Left as it is until the next save replaces it.
        QCOMPARE(stores.preferences.values.value(u"active_downloads"_s), stored);
    }

    void anUnreachableKeyringLosesOnlyThePins() {
        Stores stores;
        DownloadPersistence writer(stores.preferences, &stores.credentials);
        writer.saveActiveDownloads({task(u"1"_s, DownloadStatus::paused, u"1111"_s)});
        QTRY_COMPARE(stores.credentials.values.size(), 1);
        // Set only after the entry has arrived, so the pin exists and reading it is what fails.
        stores.credentials.failReads = true;
        const QList<DownloadTask> loaded = stores.load();
        QCOMPARE(ids(loaded), QStringList{u"1"_s});
        QVERIFY(!loaded[0].pin);

        // Without any credential store the PIN is never written in the clear.
        Stores bare;
        DownloadPersistence noKeyring(bare.preferences, nullptr);
        noKeyring.saveActiveDownloads({task(u"2"_s, DownloadStatus::queued, u"2222"_s)});
        QVERIFY(!bare.saved().contains("2222"));
        QCOMPARE(ids(bare.load(nullptr)), QStringList{u"2"_s});
    }

    void historyKeepsTheNewest100() {
        Stores stores;
        DownloadPersistence persistence(stores.preferences, &stores.credentials);
        // Fills the history exactly to its limit with 0 to 99. One more entry goes to the front
        // and pushes out "0.bin", which leaves "1.bin" last.
        for (int i = 0; i < 100; ++i)
            persistence.addToHistory(task(QString::number(i), DownloadStatus::completed));
        QCOMPARE(persistence.loadHistory().size(), 100);
        persistence.addToHistory(task(u"new"_s, DownloadStatus::completed));
        const auto history = persistence.loadHistory();
        QCOMPARE(history.size(), 100);
        QCOMPARE(history.first().fileName, u"new.bin"_s);
        QCOMPARE(history.last().fileName, u"1.bin"_s);

        // Only completed tasks enter the history, so the first entry must still be "new.bin".
        for (DownloadStatus status : {DownloadStatus::failed, DownloadStatus::queued, DownloadStatus::cancelled})
            persistence.addToHistory(task(u"no"_s, status));
        QCOMPARE(persistence.loadHistory().first().fileName, u"new.bin"_s);

        persistence.clearHistory();
        QVERIFY(persistence.loadHistory().isEmpty());
    }

    void damagedHistory_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("entries");
        QTest::newRow("without savedPath")
            << u"[{\"fileName\":\"a\",\"totalBytes\":1,\"completedAt\":\"2026-12-15T10:00:00\"}]"_s << 1;
        // Entry "b" has no completion time, and the good entry "a" is lost with it: 0 entries, not
        // 1.
        QTest::newRow("without completedAt")
            << u"[{\"fileName\":\"a\",\"totalBytes\":1,\"completedAt\":\"2026-12-15T10:00:00\"},{\"fileName\":\"b\",\"totalBytes\":1}]"_s
            << 0;
        QTest::newRow("not JSON") << u"nope"_s << 0;
        QTest::newRow("size as text")
            << u"[{\"fileName\":\"a\",\"totalBytes\":\"1\",\"completedAt\":\"2026-12-15T10:00:00\"}]"_s << 0;
    }
    void damagedHistory() {
        QFETCH(QString, stored);
        QFETCH(int, entries);
        Stores stores;
        stores.preferences.values.insert(u"download_history"_s, stored);
        DownloadPersistence persistence(stores.preferences, &stores.credentials);
        const auto history = persistence.loadHistory();
        QCOMPARE(history.size(), entries);
        if (entries)
            QVERIFY(!history[0].savedPath);
        // A damaged history is not overwritten by a completion.
        persistence.addToHistory(task(u"x"_s, DownloadStatus::completed));
        // A readable history may take the new entry, so the text is compared only where nothing
        // could be read.
        if (!entries)
            QCOMPARE(stores.preferences.values.value(u"download_history"_s), stored);
    }

    // Both calls must return normally when the preferences refuse to write; an exception reaching
    // the test would fail it.
    void aRefusedWriteIsSwallowed() {
        Stores stores;
        stores.preferences.refuseWrites = true;
        DownloadPersistence persistence(stores.preferences, &stores.credentials);
        persistence.saveActiveDownloads({task(u"1"_s, DownloadStatus::queued)});
        persistence.addToHistory(task(u"2"_s, DownloadStatus::completed));
        QVERIFY(stores.preferences.values.isEmpty());
    }
};

// The application object made here provides the event loop that the polling above depends on.
QTEST_GUILESS_MAIN(TestDownloadPersistence)
#include "tst_download_persistence.moc"
