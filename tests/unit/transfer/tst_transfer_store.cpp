/*
 * Tests how transfer jobs are turned into JSON and back, and how a store keeps them in one JSON
 * file on disk. Each test starts from a newly built fake platform and store, puts jobs in through
 * the store's save calls or writes the file's bytes directly, then checks what the store returns
 * and what the file holds. Writing the bytes directly is how the tests reach contents that normal
 * saving would not leave behind, such as damaged entries or too many finished jobs. The jobs come
 * from two helpers, one building a half-sent job and one holding minimal JSON that the damage
 * cases alter by text replacement.
 */
#include "FakePlatform.h"
#include "common/utils/AtomicFile.h"
#include "features/transfer/data/ResumableStore.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace qf;
using namespace qf::test;
using namespace Qt::StringLiterals;

namespace {

// Builds a job with 40 of 100 bytes sent and one finished chunk, so progress, sent bytes and chunk
// fields all have values other than their defaults. The created time ends in a single microsecond,
// so a round trip that kept only milliseconds would change it. No sender is set, which lets tests
// use it as a job this device sends.
TransferJob makeJob(const QString &id, TransferState state) {
    TransferJob job;
    job.id = id;
    job.targetPeerIds = {u"peer-1"_s};
    TransferItem item = TransferItem::file(u"a.bin"_s, u"/tmp/a.bin"_s, 100).copyWithSentBytes(40);
    item.chunks = {TransferChunk{0, 50, u"abc"_s, 0, ChunkStatus::completed}};
    job.items = {item};
    job.totalBytes = 100;
    job.state = state;
    job.createdAt = LocalDateTime::fromMicrosecondsSinceEpoch(1765800000000001);
    return job;
}

// Holds only what a job needs to be read: sentBytes, chunks and completedAt are left out on
// purpose. The damage rows edit this text with replace(), which returns the text unchanged when
// the pattern is absent, so changing the spelling or spacing here can silently turn a damaged row
// into a valid one.
const QByteArray validJob =
    "{\"id\":\"j\",\"type\":\"file\",\"senderPeerId\":null,\"targetPeerIds\":[],\"items\":[{\"id\":\"i\",\"name\":"
    "\"n\",\"size\":5}],\"totalBytes\":5,\"state\":\"paused\",\"createdAt\":\"2026-01-01T00:00:00\"}";

// The key matches the id inside validJob, as it does for jobs the store writes itself.
QByteArray fileOf(const QByteArray &job) { return "{\"j\":" + job + "}"; }

} // namespace

class TestTransferStore : public QObject {
    Q_OBJECT

    FakePlatform fake;
    std::unique_ptr<ResumableStore> store;

    // QDir sorts entries by name by default, so two calls can be compared as whole lists to show
    // that no copy was added, removed or renamed.
    QStringList damagedCopies() const {
        QStringList paths;
        const QDir folder(fake.directories->documentsDirectory());
        for (const QString &name : folder.entryList({u"korvane_transfers.json.damaged-*"_s}, QDir::Files))
            paths << folder.filePath(name);
        return paths;
    }

private Q_SLOTS:
    // Qt Test runs this before each test function and before each data row. The store is built
    // from the directories of the new fake, so the fake has to be replaced first.
    void init() {
        fake = FakePlatform();
        store = ResumableStore::initialize(*fake.directories);
    }

    // Progress is sent bytes over total bytes: 40/100 gives 0.4, and 40/20 gives 2.0 because
    // nothing caps it at 1. A total of zero yields 0.0 instead of a division by zero.
    void progressIsUnclampedAndZeroWithoutTotal() {
        TransferJob job = makeJob(u"j"_s, TransferState::inProgress);
        QCOMPARE(job.progress(), 0.4);
        job.totalBytes = 0;
        QCOMPARE(job.progress(), 0.0);
        job.totalBytes = 20;
        QCOMPARE(job.progress(), 2.0);
    }

    void jsonRoundTripAndMemberOrder() {
        TransferJob job = makeJob(u"j"_s, TransferState::inProgress);
        // The microsecond part is 123000, which the text form shortens to ".123"; the check on the
        // end of the dump relies on this.
        job.completedAt = LocalDateTime::fromMicrosecondsSinceEpoch(1765800000123000);
        QCOMPARE(TransferJob::fromJson(job.toJson()), job);
        // Comparing raw text pins the member order, which a comparison of parsed values could
        // miss. The fragments skip the item's id and the created time's value.
        const QByteArray text = json::dump(job.toJson());
        QVERIFY(text.startsWith("{\"id\":\"j\",\"type\":\"file\",\"senderPeerId\":null,\"targetPeerIds\":[\"peer-1\"],"
                                "\"items\":[{\"id\":\""));
        QVERIFY(text.contains(
            "\"chunks\":[{\"index\":0,\"size\":50,\"sha256\":\"abc\",\"offset\":0,\"status\":\"completed\"}],"
            "\"savePath\":\"/tmp/"
            "a.bin\",\"textContent\":null}],\"totalBytes\":100,\"state\":\"inProgress\",\"createdAt\":\""));
        QVERIFY(text.endsWith(".123\",\"errorMessage\":null}"));
    }

    // Members absent from the JSON read as zero, an empty list or no value, and an explicit null
    // sender also reads as no value.
    void readingDefaults() {
        const TransferJob job = TransferJob::fromJson(json::parseObject(validJob));
        QCOMPARE(job.items[0].sentBytes, 0);
        QVERIFY(job.items[0].chunks.isEmpty());
        QVERIFY(!job.completedAt);
        QVERIFY(!job.senderPeerId);
    }

    void receivedJobs_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("type");
        QTest::newRow("text") << u"text_1765800000000.txt"_s << int(TransferType::text);
        QTest::newRow("file") << u"photo.jpg"_s << int(TransferType::file);
        // Starting with "text_" is not enough to make a received item a text.
        QTest::newRow("text prefix only") << u"text_notes.md"_s << int(TransferType::file);
    }
    void receivedJobs() {
        QFETCH(QString, name);
        QFETCH(int, type);
        const LocalDateTime at = LocalDateTime::now();
        // With no id and no sender given, the job takes its id from the timestamp in milliseconds
        // and the sender "unknown". All 7 bytes count as sent, since a received item is already
        // complete.
        const TransferJob job = TransferJob::received(std::nullopt, std::nullopt, name, u"/in/"_s + name, 7, at);
        QCOMPARE(int(job.type), type);
        QCOMPARE(job.id, QString::number(at.toQDateTime().toMSecsSinceEpoch()));
        QCOMPARE(*job.senderPeerId, u"unknown"_s);
        QCOMPARE(job.items[0].sentBytes, 7);
        QCOMPARE(job.state, TransferState::completed);
        QCOMPARE(*job.completedAt, at);
        store->saveTransfer(job);
        QVERIFY(readWholeFile(store->filePath())
                    .contains(type == int(TransferType::text) ? "\"type\":\"text\"" : "\"type\":\"file\""));
    }

    void damagedJobsCostOnlyThemselvesAndAreKept_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("kept");
        // The good job needs its own key and id so that it can sit in one object beside a bad
        // entry.
        const QByteArray good = "\"good\":" + QByteArray(validJob).replace("\"j\"", "\"good\"");
        // The first two rows damage the document as a whole, so no job can be recovered. The later
        // rows keep valid JSON and spoil single entries.
        QTest::newRow("invalid JSON") << QByteArray("{\"j\":") << 0;
        QTest::newRow("array") << QByteArray("[]") << 0;
        QTest::newRow("unknown state") << fileOf(QByteArray(validJob).replace("paused", "sleeping")) << 0;
        QTest::newRow("unknown chunk status")
            << fileOf(QByteArray(validJob).replace(
                   "\"size\":5}", "\"size\":5,\"chunks\":[{\"index\":0,\"size\":1,\"offset\":0,\"status\":\"x\"}]}"))
            << 0;
        QTest::newRow("bad date") << fileOf(QByteArray(validJob).replace("2026-01-01T00:00:00", "tomorrow")) << 0;
        QTest::newRow("missing items") << fileOf(QByteArray(validJob).replace("\"items\"", "\"things\"")) << 0;
        // A number written as a string counts as damage and is not converted.
        QTest::newRow("totalBytes as string")
            << fileOf(QByteArray(validJob).replace("\"totalBytes\":5", "\"totalBytes\":\"5\"")) << 0;
        // Both orders are tried, because a reader that stopped at the first bad entry would still
        // pass with the good job in front.
        QTest::newRow("good then bad") << QByteArray("{" + good + ",\"bad\":{}}") << 1;
        QTest::newRow("bad then good") << QByteArray("{\"bad\":{\"id\":1}," + good + "}") << 1;
    }
    void damagedJobsCostOnlyThemselvesAndAreKept() {
        QFETCH(QByteArray, content);
        QFETCH(int, kept);
        writeFileAtomically(store->filePath(), content);
        // Reading alone is enough to set the damaged file aside; no save is needed first.
        const auto resumable = store->getAllResumable();
        QCOMPARE(resumable.size(), kept);
        if (kept)
            QCOMPARE(resumable.first().id, u"good"_s);
        QStringList copies = damagedCopies();
        QCOMPARE(copies.size(), 1);
        // The copy has to match the original byte for byte, including the parts that could not be
        // read as jobs.
        QCOMPARE(readWholeFile(copies.first()), content);

        // Reading the same damage again makes no second copy; a save keeps the copy and the good jobs.
        store->getAllResumable();
        store->saveTransfer(makeJob(u"new"_s, TransferState::paused));
        QCOMPARE(damagedCopies(), copies);
        QCOMPARE(readWholeFile(copies.first()), content);
        // The save wrote the surviving jobs plus the new one, for example 1 + 1 = 2 in the "good
        // then bad" row. That file is whole again, so reading it adds no further copy.
        QCOMPARE(store->getAllResumable().size(), kept + 1);
        QCOMPARE(damagedCopies(), copies);
    }

    void unreadableFileIsNeverOverwritten() {
        writeFileAtomically(store->filePath(), fileOf(validJob));
        // Taking away the read right makes the file exist but fail to open, which differs from a
        // missing file: treating it as empty would let the next save wipe the stored jobs.
        QFile::setPermissions(store->filePath(), QFileDevice::WriteOwner);
        // An account such as root can read the file whatever its permissions, so the condition
        // under test can't be produced there.
        if (QFile(store->filePath()).open(QIODevice::ReadOnly))
            QSKIP("running with rights that read any file");
        QVERIFY_THROWS_EXCEPTION(std::exception, store->saveTransfer(makeJob(u"new"_s, TransferState::paused)));
        // Reading has to be allowed again before the contents can be compared.
        QFile::setPermissions(store->filePath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QCOMPARE(readWholeFile(store->filePath()), fileOf(validJob));
    }

    // Where a received job lands among the stored ones. Stored entries are "key|sender|type";
    // sender "-" is a job this device sends.
    void mergeReceivedTransfer_data() {
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("expectedKey");
        QTest::addColumn<int>("expectedItems");
        QTest::addColumn<QString>("expectedType");
        QTest::newRow("new id") << QStringList{u"x|s|file"_s} << u"s"_s << u"file"_s << u"t"_s << 1 << u"file"_s;
        QTest::newRow("next file of the same push")
            << QStringList{u"t|s|file"_s} << u"s"_s << u"file"_s << u"t"_s << 2 << u"file"_s;
        // A text job that gains a file becomes a file job, while text joined to text stays text.
        QTest::newRow("text then file") << QStringList{u"t|s|text"_s} << u"s"_s << u"file"_s << u"t"_s << 2
                                        << u"file"_s;
        QTest::newRow("text then text") << QStringList{u"t|s|text"_s} << u"s"_s << u"text"_s << u"t"_s << 2
                                        << u"text"_s;
        // An id already used by another sender, or by a job this device sends, is not shared: the
        // received job moves to the id with "-2" added.
        QTest::newRow("id of another sender")
            << QStringList{u"t|other|file"_s} << u"s"_s << u"file"_s << u"t-2"_s << 1 << u"file"_s;
        QTest::newRow("id of a job this device sends")
            << QStringList{u"t|-|file"_s} << u"s"_s << u"file"_s << u"t-2"_s << 1 << u"file"_s;
        QTest::newRow("next id taken as well")
            << QStringList{u"t|other|file"_s, u"t-2|third|file"_s} << u"s"_s << u"file"_s << u"t-3"_s << 1 << u"file"_s;
        // The second file still arrives with id "t", so the merge has to look past the other
        // sender's "t" and find this sender's earlier job under "t-2".
        QTest::newRow("next file of the displaced push")
            << QStringList{u"t|other|file"_s, u"t-2|s|file"_s} << u"s"_s << u"file"_s << u"t-2"_s << 2 << u"file"_s;
    }
    void mergeReceivedTransfer() {
        QFETCH(QStringList, stored);
        QFETCH(QString, sender);
        QFETCH(QString, type);
        const LocalDateTime earlier = LocalDateTime::fromMicrosecondsSinceEpoch(1765800000000000);
        const LocalDateTime later = LocalDateTime::fromMicrosecondsSinceEpoch(1765800060000000);
        const auto received = [](const QString &id, const QString &from, const QString &kind, qint64 bytes,
                                 const LocalDateTime &at) {
            // The type is not passed to received(); it follows from the file name, so the wanted
            // kind is chosen through the name.
            const QString name = kind == u"text"_s ? u"text_1.txt"_s : u"photo.jpg"_s;
            return TransferJob::received(id, from, name, u"/in/"_s + name, bytes, at);
        };
        ResumableStore::JobEntries jobs;
        for (const QString &entry : stored) {
            const QStringList parts = entry.split(u'|');
            TransferJob job = received(parts[0], parts[1], parts[2], 3, earlier);
            // For "-" the job just built is thrown away and replaced by one without a sender.
            if (parts[1] == u"-"_s) {
                job = makeJob(parts[0], TransferState::paused);
                job.senderPeerId.reset();
            }
            jobs.append({parts[0], job});
        }
        // The merge changes the list it is given, so the comparison further down needs a copy
        // taken beforehand.
        const ResumableStore::JobEntries before = jobs;

        const TransferJob job = received(u"t"_s, sender, type, 4, later);
        const TransferJob merged = ResumableStore::mergeReceivedTransfer(jobs, job);
        QTEST(merged.id, "expectedKey");
        QTEST(int(merged.items.size()), "expectedItems");
        QTEST(transferTypeName(merged.type), "expectedType");
        QCOMPARE(merged.state, TransferState::completed);
        QCOMPARE(merged.items.last(), job.items.first());
        // Every stored job starts with one item, so two items mean the received one joined an
        // existing job.
        const bool appended = merged.items.size() == 2;
        // Stored jobs hold 3 bytes and the incoming one 4, so joining gives 7 and a separate job
        // keeps 4. A joined job keeps its first created time but takes the later completion time.
        QCOMPARE(merged.totalBytes, appended ? 7 : 4);
        QCOMPARE(merged.createdAt, appended ? earlier : later);
        QCOMPARE(*merged.completedAt, later);

        // Every other stored job is untouched; the merged one is stored under its own id.
        QCOMPARE(jobs.size(), before.size() + (appended ? 0 : 1));
        for (const auto &[key, value] : jobs) {
            if (key == merged.id)
                QCOMPARE(value, merged);
            else
                QVERIFY(before.contains(std::pair(key, value)));
        }
    }

    // The sending job already owns "t", so the first file goes to "t-2". The second, also sent as
    // "t", joins it there, giving two items and 1 + 2 = 3 bytes. The id inside the stored job has
    // to change along with its key.
    void receivedFilesOfOnePushGatherInTheFile() {
        const LocalDateTime at = LocalDateTime::now();
        store->saveTransfer(makeJob(u"t"_s, TransferState::paused));
        store->saveReceivedTransfer(TransferJob::received(u"t"_s, u"a"_s, u"1.jpg"_s, u"/in/1.jpg"_s, 1, at));
        store->saveReceivedTransfer(TransferJob::received(u"t"_s, u"a"_s, u"2.jpg"_s, u"/in/2.jpg"_s, 2, at));
        const Json all = json::parseObject(readWholeFile(store->filePath()));
        QCOMPARE(int(all.size()), 2);
        QCOMPARE(int(all.at("t").at("items").size()), 1);
        QCOMPARE(int(all.at("t-2").at("items").size()), 2);
        QCOMPARE(QString::fromStdString(all.at("t-2").at("id").get<std::string>()), u"t-2"_s);
        QCOMPARE(all.at("t-2").at("totalBytes").get<qint64>(), 3);
    }

    // Sent and received jobs are saved through different methods, and both have to apply the
    // limit.
    void onlyTheNewestFinishedJobsStay_data() {
        QTest::addColumn<bool>("sent"); // jobs this device sent, else ones it received
        QTest::newRow("sent") << true;
        QTest::newRow("received") << false;
    }
    void onlyTheNewestFinishedJobsStay() {
        QFETCH(bool, sent);
        const qint64 base = 1765800000000000;
        const TransferState finishedStates[] = {TransferState::completed, TransferState::failed,
                                                TransferState::cancelled};
        // Job n is dated n seconds after the base, so a higher number means newer. The state
        // cycles with n % 3, so completed, failed and cancelled jobs all count towards the limit:
        // 150 is completed, 151 failed.
        const auto finished = [&](int n) {
            const LocalDateTime at = LocalDateTime::fromMicrosecondsSinceEpoch(base + n * 1000000LL);
            TransferJob job =
                sent ? makeJob(u"j%1"_s.arg(n), TransferState::completed)
                     : TransferJob::received(u"j%1"_s.arg(n), u"peer"_s, u"f.bin"_s, u"/in/f.bin"_s, 1, at);
            job.state = finishedStates[n % 3];
            job.createdAt = at;
            job.completedAt = at;
            return job;
        };
        const auto save = [&](const TransferJob &job) {
            if (sent)
                store->saveTransfer(job);
            else
                store->saveReceivedTransfer(job);
        };
        // 150 finished jobs stored out of time order, with older unfinished ones among them.
        ResumableStore::JobEntries jobs;
        for (int n = 150; n >= 1; --n)
            jobs.append({u"j%1"_s.arg(n), finished(n)});
        // Both unfinished jobs are dated one microsecond after the base, older than job 1, so they
        // would be the first to go if age alone decided.
        jobs.insert(5, {u"running"_s, makeJob(u"running"_s, TransferState::inProgress)});
        jobs.insert(7, {u"paused"_s, makeJob(u"paused"_s, TransferState::paused)});
        Json file = Json::object();
        for (const auto &[id, job] : jobs)
            file[id.toStdString()] = job.toJson();
        // Written directly because saving the jobs one by one through the store would already drop
        // some along the way.
        writeFileAtomically(store->filePath(), json::dump(file));

        // Saving one more job makes 151 finished ones. Jobs 52 to 151 are the newest 100 and stay,
        // 1 to 51 go, and the two unfinished jobs come on top of the limit.
        save(finished(151));
        const Json all = json::parseObject(readWholeFile(store->filePath()));
        QCOMPARE(qsizetype(all.size()), ResumableStore::keptFinishedJobs + 2);
        for (int n = 1; n <= 51; ++n)
            QVERIFY2(!all.contains(u"j%1"_s.arg(n).toStdString()), qPrintable(u"j%1"_s.arg(n)));
        for (int n = 52; n <= 151; ++n)
            QVERIFY2(all.contains(u"j%1"_s.arg(n).toStdString()), qPrintable(u"j%1"_s.arg(n)));
        QVERIFY(all.contains("running"));
        QVERIFY(all.contains("paused"));
        // The order of what stays is kept.
        QCOMPARE(all.begin().key(), std::string("j150"));
        // Jobs were written from 150 downwards, so j150 stays first although j151 is newer; the
        // new job is added at the end.
        QCOMPARE(std::prev(all.end()).key(), std::string("j151"));

        // Saving a kept job again adds no job and drops nothing.
        save(finished(120));
        QCOMPARE(qsizetype(json::parseObject(readWholeFile(store->filePath())).size()),
                 ResumableStore::keptFinishedJobs + 2);
    }

    // Both a missing and an empty file read as no jobs, and reading neither creates the file nor
    // removes it.
    void emptyOrMissingFileReadsEmptyAndStays() {
        QVERIFY(store->getAllResumable().isEmpty());
        QVERIFY(!QFile::exists(store->filePath()));
        writeFileAtomically(store->filePath(), QByteArray());
        QVERIFY(store->getAllResumable().isEmpty());
        QVERIFY(QFile::exists(store->filePath()));
    }

    void saveReplacesInPlaceAndResumableFilters() {
        const QList<TransferState> states{
            TransferState::queued, TransferState::negotiating, TransferState::inProgress, TransferState::paused,
            TransferState::failed, TransferState::cancelled,   TransferState::completed};
        for (const TransferState state : states)
            store->saveTransfer(makeJob(transferStateName(state), state));
        // Saves a second job under the id "queued", now in the paused state. It has to replace the
        // first one where it stands, which is why it still leads both the result and the file.
        store->saveTransfer(makeJob(u"queued"_s, TransferState::paused));

        const auto resumable = store->getAllResumable();
        // The jobs now in progress or paused come back. Negotiating, failed, cancelled and
        // completed ones are left out, though all seven remain in the file.
        QCOMPARE(resumable.size(), 3);
        QCOMPARE(resumable[0].id, u"queued"_s);
        QCOMPARE(resumable[1].id, u"inProgress"_s);
        QCOMPARE(resumable[2].id, u"paused"_s);

        const Json all = json::parseObject(readWholeFile(store->filePath()));
        QCOMPARE(int(all.size()), 7);
        QCOMPARE(all.begin().key(), std::string("queued"));

        store->removeTransfer(u"queued"_s);
        // Removing an unknown id does nothing, so the count drops only by the one real removal,
        // from 3 to 2.
        store->removeTransfer(u"never-there"_s);
        QCOMPARE(store->getAllResumable().size(), 2);
        store->removeTransfer(u"inProgress"_s);
        store->removeTransfer(u"paused"_s);
        // Goes through all states again, including ids already removed. Taking out the last job
        // leaves an empty JSON object instead of deleting the file.
        for (const TransferState state : states)
            store->removeTransfer(transferStateName(state));
        QCOMPARE(readWholeFile(store->filePath()), QByteArray("{}"));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc include after it is
// required because a class with Q_OBJECT is defined in a source file, not a header.
QTEST_GUILESS_MAIN(TestTransferStore)
#include "tst_transfer_store.moc"
