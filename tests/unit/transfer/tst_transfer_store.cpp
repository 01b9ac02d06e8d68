#include "FakePlatform.h"
#include "common/utils/AtomicFile.h"
#include "features/transfer/data/ResumableStore.h"

#include <QFile>
#include <QTest>

using namespace qf;
using namespace qf::test;
using namespace Qt::StringLiterals;

namespace {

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

const QByteArray validJob =
    "{\"id\":\"j\",\"type\":\"file\",\"senderPeerId\":null,\"targetPeerIds\":[],\"items\":[{\"id\":\"i\",\"name\":\"n\",\"size\":5}],\"totalBytes\":5,\"state\":\"paused\",\"createdAt\":\"2026-01-01T00:00:00\"}";

QByteArray fileOf(const QByteArray &job) { return "{\"j\":" + job + "}"; }

} // namespace

class TestTransferStore : public QObject {
    Q_OBJECT

    FakePlatform fake;
    std::unique_ptr<ResumableStore> store;

private Q_SLOTS:
    void init() {
        fake = FakePlatform();
        store = ResumableStore::initialize(*fake.directories);
    }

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
        job.completedAt = LocalDateTime::fromMicrosecondsSinceEpoch(1765800000123000);
        QCOMPARE(TransferJob::fromJson(job.toJson()), job);
        const QByteArray text = json::dump(job.toJson());
        QVERIFY(text.startsWith("{\"id\":\"j\",\"type\":\"file\",\"senderPeerId\":null,\"targetPeerIds\":[\"peer-1\"],\"items\":[{\"id\":\""));
        QVERIFY(text.contains("\"chunks\":[{\"index\":0,\"size\":50,\"sha256\":\"abc\",\"offset\":0,\"status\":\"completed\"}],\"savePath\":\"/tmp/a.bin\",\"textContent\":null}],\"totalBytes\":100,\"state\":\"inProgress\",\"createdAt\":\""));
        QVERIFY(text.endsWith(".123\",\"errorMessage\":null}"));
    }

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
        QTest::newRow("text prefix only") << u"text_notes.md"_s << int(TransferType::file);
    }
    void receivedJobs() {
        QFETCH(QString, name);
        QFETCH(int, type);
        const LocalDateTime at = LocalDateTime::now();
        const TransferJob job = TransferJob::received(std::nullopt, std::nullopt, name, u"/in/"_s + name, 7, at);
        QCOMPARE(int(job.type), type);
        QCOMPARE(job.id, QString::number(at.toQDateTime().toMSecsSinceEpoch()));
        QCOMPARE(*job.senderPeerId, u"unknown"_s);
        QCOMPARE(job.items[0].sentBytes, 7);
        QCOMPARE(job.state, TransferState::completed);
        QCOMPARE(*job.completedAt, at);
        store->saveTransfer(job);
        QVERIFY(readWholeFile(store->filePath()).contains(type == int(TransferType::text) ? "\"type\":\"text\"" : "\"type\":\"file\""));
    }

    void damagedFileIsDeletedAndReadsEmpty_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("invalid JSON") << QByteArray("{\"j\":");
        QTest::newRow("array") << QByteArray("[]");
        QTest::newRow("unknown state") << fileOf(QByteArray(validJob).replace("paused", "sleeping"));
        QTest::newRow("unknown chunk status")
            << fileOf(QByteArray(validJob).replace("\"size\":5}", "\"size\":5,\"chunks\":[{\"index\":0,\"size\":1,\"offset\":0,\"status\":\"x\"}]}"));
        QTest::newRow("bad date") << fileOf(QByteArray(validJob).replace("2026-01-01T00:00:00", "tomorrow"));
        QTest::newRow("missing items") << fileOf(QByteArray(validJob).replace("\"items\"", "\"things\""));
        QTest::newRow("totalBytes as string") << fileOf(QByteArray(validJob).replace("\"totalBytes\":5", "\"totalBytes\":\"5\""));
    }
    void damagedFileIsDeletedAndReadsEmpty() {
        QFETCH(QByteArray, content);
        writeFileAtomically(store->filePath(), content);
        QVERIFY(store->getAllResumable().isEmpty());
        QVERIFY(!QFile::exists(store->filePath()));
    }

    void emptyOrMissingFileReadsEmptyAndStays() {
        QVERIFY(store->getAllResumable().isEmpty());
        QVERIFY(!QFile::exists(store->filePath()));
        writeFileAtomically(store->filePath(), QByteArray());
        QVERIFY(store->getAllResumable().isEmpty());
        QVERIFY(QFile::exists(store->filePath()));
    }

    void saveReplacesInPlaceAndResumableFilters() {
        const QList<TransferState> states{TransferState::queued,   TransferState::negotiating, TransferState::inProgress,
                                          TransferState::paused,   TransferState::failed,      TransferState::cancelled,
                                          TransferState::completed};
        for (const TransferState state : states)
            store->saveTransfer(makeJob(transferStateName(state), state));
        store->saveTransfer(makeJob(u"queued"_s, TransferState::paused));

        const auto resumable = store->getAllResumable();
        QCOMPARE(resumable.size(), 3);
        QCOMPARE(resumable[0].id, u"queued"_s);
        QCOMPARE(resumable[1].id, u"inProgress"_s);
        QCOMPARE(resumable[2].id, u"paused"_s);

        const Json all = json::parseObject(readWholeFile(store->filePath()));
        QCOMPARE(int(all.size()), 7);
        QCOMPARE(all.begin().key(), std::string("queued"));

        store->removeTransfer(u"queued"_s);
        store->removeTransfer(u"never-there"_s);
        QCOMPARE(store->getAllResumable().size(), 2);
        store->removeTransfer(u"inProgress"_s);
        store->removeTransfer(u"paused"_s);
        for (const TransferState state : states)
            store->removeTransfer(transferStateName(state));
        QCOMPARE(readWholeFile(store->filePath()), QByteArray("{}"));
    }
};

QTEST_GUILESS_MAIN(TestTransferStore)
#include "tst_transfer_store.moc"
