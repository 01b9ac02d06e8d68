/*
 * Drives outgoing transfers end to end over real sockets on loopback, then checks them from
 * several sides: the controller's list, the stored JSON, the emitted signals and the bytes a
 * server took in. A test usually prepares files, peers and stored jobs in a Fixture, starts a send
 * or a resume, and lets the event loop run until a state or a signal appears. The controller is
 * built on first use, so jobs it is meant to load must be in the store before that. Faults come
 * from switches on the file server, from changed peers or files, or from small hand-written TCP
 * servers that answer wrongly. The last test skips the controller and drives an UploadClient
 * directly.
 */
#include "FakePlatform.h"
#include "FileServerFixture.h"
#include "LogCapture.h"
#include "features/transfer/application/TransferController.h"
#include "features/transfer/data/ResumableStore.h"
#include "features/transfer/data/UploadClient.h"
#include "features/transfer/presentation/TransferRowsModel.h"
#include "l10n/LocaleId.h"
#include "l10n/LocalizationLookup.h"

#include "common/utils/AtomicFile.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QUuid>

using namespace qf;
using namespace qf::test;
using namespace Qt::StringLiterals;

namespace {

// A controller over a store in a throwaway folder, sending to peers that all point at one
// real file server on loopback.
struct Fixture {
    // Members are initialised in the order they are declared, so fake exists by the time its
    // directories are handed to the store.
    Fixture() : store(ResumableStore::initialize(*fake.directories)) {}

    // The lambdas read the fixture's fields at each call, so a test can change peers, deviceName
    // or limit after the controller exists and the next lookup sees it. The lambdas hold this, so
    // the fixture must outlive the controller. ownPeerId is a plain value, fixed when the
    // controller is built.
    TransferEnvironment environment() {
        TransferEnvironment environment;
        environment.findPeer = [this](const QString &id) -> std::optional<Peer> {
            if (!peers.contains(id))
                return std::nullopt;
            Peer peer;
            peer.id = id;
            peer.name = u"Device "_s + id;
            peer.address = u"127.0.0.1"_s;
            // Every peer shares the loopback address and differs by port alone, so pointing a peer
            // at another server means changing its number in the map.
            peer.httpPort = peers.value(id);
            return peer;
        };
        environment.deviceName = [this] { return deviceName; };
        environment.bandwidthLimit = [this] { return limit; };
        environment.ownPeerId = u"this-host"_s;
        return environment;
    }

    // Builds the controller on the first call and returns the same one afterwards. Tests that want
    // a job loaded from the store save it first; a job saved later is not in the list the
    // controller made at its start.
    TransferController &controller() {
        if (!controller_)
            controller_ = std::make_unique<TransferController>(store.get(), environment());
        return *controller_;
    }
    // Drops the controller but keeps the store, so the next controller() call starts over from
    // what was saved. References and signal spies taken from the old controller are of no use
    // after this.
    void restart() { controller_.reset(); }

    // Writes the content under the fixture's temporary folder and returns the full path. A failed
    // or short write aborts the whole run, since each later check would rest on a wrong file. The
    // file is closed on return, before a sender opens it.
    QString makeFile(const QString &name, const QByteArray &content) {
        const QString path = files.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

    // Returns a reference into the controller's current list rather than a copy, so tests that
    // keep a job across further events copy it into a local. An id that is not listed aborts the
    // run.
    const TransferJob &job(const QString &id) {
        for (const TransferJob &job : controller().state().transfers)
            if (job.id == id)
                return job;
        qFatal("no job %s", qPrintable(id));
    }
    // Parses the store's file from disk instead of asking the store object, so it shows what a
    // later start would find. No file and no entry for the id both give an empty result.
    std::optional<TransferJob> stored(const QString &id) const {
        QFile file(store->filePath());
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        const Json all = json::parse(file.readAll());
        if (!all.contains(id.toStdString()))
            return std::nullopt;
        return TransferJob::fromJson(all[id.toStdString()]);
    }
    // Keeps the event loop running while it polls, which the uploads and the in-process servers
    // both need. The job must stay listed during the wait, because job() aborts on an unknown id.
    bool waitForState(const QString &id, TransferState state, int timeoutMs = 20000) {
        return QTest::qWaitFor([&] { return job(id).state == state; }, timeoutMs);
    }

    FakePlatform fake;
    QTemporaryDir files;
    FileServerFixture server;
    // The controller holds a raw pointer to this store. Being declared earlier, the store is
    // destroyed after controller_.
    std::unique_ptr<ResumableStore> store;
    // Maps a peer id to its HTTP port. The initialiser calls server.port(), so this must stay
    // declared below server.
    QHash<QString, int> peers{{u"peer-a"_s, server.port()}};
    QString deviceName = u"Desk"_s;
    // Bytes per second; zero and negative values both mean no limit.
    qint64 limit = 0;

private:
    std::unique_ptr<TransferController> controller_;
};

// Builds a job by hand so that a test can choose its id, state and items. The total is the sum of
// the item sizes, as 5 + 6 = 11 for two small files. The default state is paused, one of those the
// controller lists when it loads the store.
TransferJob outgoingJob(const QString &id, const QStringList &targets, const QList<TransferItem> &items,
                        TransferState state = TransferState::paused) {
    TransferJob job;
    job.id = id;
    job.targetPeerIds = targets;
    job.items = items;
    for (const TransferItem &item : items)
        job.totalBytes += item.size;
    job.state = state;
    job.createdAt = LocalDateTime::fromMicrosecondsSinceEpoch(1765800000000000);
    return job;
}

// The size counts UTF-8 bytes, not characters: "ééé" has three characters and a size of 6.
TransferItem textItem(const QString &text) {
    TransferItem item;
    item.id = newUuid();
    item.name = u"note"_s;
    item.size = text.toUtf8().size();
    item.textContent = text;
    return item;
}

// A port on which nothing listens.
quint16 closedPort() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return server.serverPort();
}

} // namespace

// QTest runs each private slot as a test. A slot whose name ends in _data fills a table for the
// slot it is named after, which then runs once for each row and reads its columns with QFETCH.
class TestTransferController : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A device that asks its user first: the job says whom it waits for, one question covers the
    // whole push, and the items go once it is accepted.
    void aPushWaitsForTheDevicesAnswer() {
        Fixture fixture;
        QList<PushQuestion> questions;
        FileServerFixture asking({}, [&questions](FileServerCallbacks &callbacks) {
            callbacks.askToAccept = [&questions](const PushQuestion &question) { questions.append(question); };
        });
        // With accept off and no askToAccept callback the server turns the upload down, as the 403
        // row further below shows. Here the callback receives the question and the upload waits
        // for its answer. publish() follows the change, as it does wherever a test alters the
        // server's settings.
        asking.accept = false;
        asking.publish();
        fixture.peers.insert(u"asker"_s, asking.port());
        const QString id = fixture.controller().sendToPeer(
            u"asker"_s, {fixture.makeFile(u"one.bin"_s, QByteArray(3000, '1'))}, u"a note for you"_s);

        QTRY_COMPARE_WITH_TIMEOUT(questions.size(), 1, 20000);
        // The question arrives with the first item but describes the whole push: two items, the
        // file and the note, and 3000 + 14 = 3014 bytes.
        const IncomingRequest &asked = questions[0].request;
        QCOMPARE(asked.senderName, u"Desk"_s);
        QCOMPARE(asked.fileName, u"one.bin"_s);
        QCOMPARE(asked.fileCount, 2);
        QCOMPARE(asked.totalSize, 3000 + qint64(u"a note for you"_s.size()));
        // The name is the one findPeer builds from the id, not the id itself. It is polled for,
        // since the question can reach the device's side before the sender's job shows the wait.
        QTRY_COMPARE_WITH_TIMEOUT(fixture.job(id).awaitingAnswerFrom, std::optional(u"Device asker"_s), 20000);
        const AppLocalizations english = lookupAppLocalizations(LocaleId::parse(u"en"_s));
        QCOMPARE(TransferRow::of(english, fixture.job(id)).subtitle, u"Waiting for Device asker to accept"_s);
        QCOMPARE(fixture.job(id).state, TransferState::inProgress);

        // Until this answer the job counts as in progress, although none of its items has been
        // accepted.
        questions[0].answer(true);
        QVERIFY(fixture.waitForState(id, TransferState::completed));
        QVERIFY(!fixture.job(id).awaitingAnswerFrom);
        // The note of the same push went without a second question, and nothing of the wait is stored.
        QCOMPARE(questions.size(), 1);
        QCOMPARE(asking.downloaded(u"one.bin"_s), QByteArray(3000, '1'));
        // One entry for each upload: the file and the note arrive as separate requests even though
        // a single question covered both.
        QCOMPARE(asking.received.size(), 2);
        QVERIFY(!fixture.stored(id)->awaitingAnswerFrom);
    }

    // The constructor must throw std::logic_error on a null store; an exception of an unrelated
    // type would escape this catch and fail the test.
    void noStore() {
        try {
            TransferController controller(nullptr, {});
            QFAIL("created without a store");
        } catch (const std::logic_error &e) {
            QCOMPARE(QString::fromUtf8(e.what()), u"ResumableStore not initialized"_s);
        }
    }

    // Three of the four items can be sent and there are two peers, so six uploads are expected.
    // The order is peer by peer, with the items in list order for each: one, text, two, one, text,
    // two.
    void everyItemToEveryPeerInOrder() {
        Fixture fixture;
        // Both peers lead to the same server, so one list shows the order across peers, and the
        // second round meets file names that are already taken.
        fixture.peers.insert(u"peer-b"_s, fixture.server.port());
        const QString first = fixture.makeFile(u"one.bin"_s, QByteArray(70000, '1'));
        const QString second = fixture.makeFile(u"two.bin"_s, "second file");
        TransferItem empty; // neither a path nor a text: skipped
        empty.id = u"nothing"_s;
        empty.name = u"nothing"_s;
        // Three characters of two bytes each.
        const TransferJob job = outgoingJob(u"job-6"_s, {u"peer-a"_s, u"peer-b"_s},
                                            {TransferItem::file(u"one.bin"_s, first, 70000), textItem(u"ééé"_s), empty,
                                             TransferItem::file(u"two.bin"_s, second, 11)});
        // Saved before the first controller() call, which is what loads it.
        fixture.store->saveTransfer(job);
        LogCapture log;
        fixture.controller().resumeTransfer(u"job-6"_s);
        // Resuming only starts the work: the job is already in progress when the call returns,
        // while the uploads themselves go on in the event loop.
        QCOMPARE(fixture.job(u"job-6"_s).state, TransferState::inProgress);
        QVERIFY(fixture.waitForState(u"job-6"_s, TransferState::completed));

        const QList<TransferJob> received = fixture.server.received;
        QCOMPARE(received.size(), 6);
        QStringList names;
        for (const TransferJob &r : received) {
            QCOMPARE(r.id, u"job-6"_s);
            QCOMPARE(r.senderPeerId, std::optional(u"this-host"_s));
            // A note is saved under a generated name with digits the test cannot predict, so it is
            // listed by its type instead.
            names << (r.type == TransferType::text ? u"text"_s : r.items[0].name);
        }
        // Same saved names get their own files on the second round.
        QCOMPARE(names.size(), 6);
        QCOMPARE(names[1], u"text"_s);
        QCOMPARE(names[4], u"text"_s);
        // Only the beginnings are compared, because the second copy of a file is saved under a
        // name changed to avoid the first.
        QVERIFY(names[0].startsWith(u"one"_s) && names[3].startsWith(u"one"_s));
        QVERIFY(names[2].startsWith(u"two"_s) && names[5].startsWith(u"two"_s));
        const TransferJob &text = received[1];
        QVERIFY(QRegularExpression(u"^text_\\d{13}\\.txt$"_s).match(text.items[0].name).hasMatch());
        QCOMPARE(text.totalBytes, 6);
        QCOMPARE(fixture.server.downloaded(text.items[0].name), u"ééé"_s.toUtf8());
        QCOMPARE(fixture.server.downloaded(u"one.bin"_s), QByteArray(70000, '1'));
        // The server's own accept check is asked once for each upload, six times here, with the
        // sender's id and address.
        QCOMPARE(fixture.server.acceptQuestions(), QStringList(6, u"this-host@127.0.0.1"_s));

        const TransferJob done = fixture.job(u"job-6"_s);
        QVERIFY(done.completedAt.has_value());
        QVERIFY(!done.errorMessage);
        // The count is for the item, not summed over the peers: after two deliveries of 70000
        // bytes it reads 70000, not 140000.
        QCOMPARE(done.items[0].sentBytes, 70000);
        QCOMPARE(done.items[1].sentBytes, 6);
        QCOMPARE(fixture.stored(u"job-6"_s).value_or(TransferJob{}).state, TransferState::completed);
        const QString peerA = u"Transferring to peer: peer-a"_s;
        const QString peerB = u"Transferring to peer: peer-b"_s;
        QVERIFY(log.messages().indexOf(peerA) < log.messages().indexOf(peerB));
        QCOMPARE(log.messages().count(u"✅ File transfer successful: one.bin (status 200)"_s), 2);
    }
    void bandwidthLimitInTheLogAndPacing_data() {
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<QString>("logged");
        QTest::addColumn<bool>("text");
        QTest::newRow("unlimited file") << qint64(0) << u"unlimited"_s << false;
        QTest::newRow("negative is unlimited") << qint64(-5) << u"unlimited"_s << false;
        QTest::newRow("500 bytes/s file") << qint64(500) << u"500 bytes/s"_s << false;
        QTest::newRow("500 bytes/s text") << qint64(500) << u"500 bytes/s"_s << true;
    }
    void bandwidthLimitInTheLogAndPacing() {
        QFETCH(qint64, limit);
        QFETCH(QString, logged);
        QFETCH(bool, text);
        Fixture fixture;
        fixture.limit = limit;
        const QByteArray content(1000, 'p');
        LogCapture log;
        QElapsedTimer clock;
        // Started before the send, so the measured time covers the whole upload. 1000 bytes at 500
        // bytes/s need 2000 ms; the check asks for 1900 to leave room for timer rounding.
        clock.start();
        const QString id =
            text ? fixture.controller().sendToPeer(u"peer-a"_s, {}, QString::fromLatin1(content))
                 : fixture.controller().sendToPeer(u"peer-a"_s, {fixture.makeFile(u"p.bin"_s, content)}, {});
        QVERIFY(fixture.waitForState(id, TransferState::completed));
        // The port is picked at run time, so the expected log line has to be put together here.
        const QString url = u"http://127.0.0.1:%1/upload"_s.arg(fixture.server.port());
        const QString prefix = text ? u"Uploading text to: "_s : u"Uploading to: "_s;
        QVERIFY2(log.messages().contains(prefix + url + u" (bandwidth limit: "_s + logged + u")"_s),
                 qPrintable(log.messages().join(u'\n')));
        // 1000 bytes at 500 bytes/s cannot take less than two seconds; a slow machine only adds.
        if (limit > 0)
            QVERIFY2(clock.elapsed() >= 1900, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(fixture.server.received.size(), 1);
        QCOMPARE(fixture.server.received[0].totalBytes, 1000);
    }

    void sendToPeerMakesAStoredOutgoingJob() {
        Fixture fixture;
        // A device without a name must still be able to send.
        fixture.deviceName.clear();
        const QString path = fixture.makeFile(u"photo.jpg"_s, QByteArray(300000, 'j'));
        QSignalSpy completed(&fixture.controller(), &TransferController::transferCompleted);
        const QString id = fixture.controller().sendToPeer(u"peer-a"_s, {path}, u"hello"_s);

        // Read before the event loop has run again, so the job has to be on disk by the time
        // sendToPeer returns, not only once the upload ends.
        const std::optional<TransferJob> saved = fixture.stored(id);
        QVERIFY(saved);
        QCOMPARE(saved->targetPeerIds, QStringList{u"peer-a"_s});
        // A push of a file and a note is typed as a file on the sending side. The receiver gets
        // the note as an upload of its own, and that one is typed as text.
        QCOMPARE(saved->type, TransferType::file);
        QCOMPARE(saved->items.size(), 2);
        QCOMPARE(saved->items[0].name, u"photo.jpg"_s);
        // For an outgoing item savePath holds the source file's absolute path, which is where a
        // resumed job reads from.
        QCOMPARE(saved->items[0].savePath, std::optional(QFileInfo(path).absoluteFilePath()));
        QCOMPARE(saved->items[1].textContent, std::optional(u"hello"_s));
        // 300000 bytes of file and 5 bytes of text.
        QCOMPARE(saved->totalBytes, 300005);
        QCOMPARE(QUuid::fromString(id).version(), QUuid::Random);

        QTRY_COMPARE_WITH_TIMEOUT(completed.size(), 1, 20000);
        QCOMPARE(fixture.job(id).state, TransferState::completed);
        QCOMPARE(fixture.job(id).progress(), 1.0);
        QCOMPARE(fixture.stored(id)->state, TransferState::completed);
        QCOMPARE(fixture.server.downloaded(u"photo.jpg"_s), QByteArray(300000, 'j'));
        // The receiving device gathers both items of the push under the job's id.
        QCOMPARE(fixture.server.received.size(), 2);
        QCOMPARE(fixture.server.received[0].id, id);
        QCOMPARE(fixture.server.received[1].id, id);
        QCOMPARE(fixture.server.received[1].type, TransferType::text);
    }

    // The missing-file row puts a good file first, so it also shows that one bad path refuses the
    // whole push. %1 stands for the temporary folder, which is known only when the test runs.
    void sendToPeerRefusesBadInput_data() {
        QTest::addColumn<QString>("peer");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error");
        QTest::newRow("unknown peer") << u"ghost"_s << QStringList{u"a.bin"_s} << QString()
                                      << u"The device is not on the network: ghost"_s;
        QTest::newRow("missing file") << u"peer-a"_s << QStringList{u"a.bin"_s, u"missing.bin"_s} << QString()
                                      << u"File not found: %1/missing.bin"_s;
        QTest::newRow("empty file") << u"peer-a"_s << QStringList{u"empty.bin"_s} << QString()
                                    << u"Nothing to send: empty.bin is empty"_s;
        QTest::newRow("nothing") << u"peer-a"_s << QStringList{} << u""_s << u"Nothing to send"_s;
    }
    void sendToPeerRefusesBadInput() {
        QFETCH(QString, peer);
        QFETCH(QStringList, files);
        QFETCH(QString, text);
        QFETCH(QString, error);
        Fixture fixture;
        fixture.makeFile(u"a.bin"_s, "a");
        fixture.makeFile(u"empty.bin"_s, "");
        QStringList paths;
        for (const QString &name : files)
            paths << fixture.files.filePath(name);
        QSignalSpy failures(&fixture.controller(), &TransferController::operationFailed);
        // send() reports a refusal through an empty id and one operationFailed signal, and it
        // checks its input before it creates a job.
        QCOMPARE(fixture.controller().send(peer, paths, text), QString());
        QCOMPARE(failures.size(), 1);
        QCOMPARE(failures[0][0].toString(), error.contains(u"%1"_s) ? error.arg(fixture.files.path()) : error);
        QVERIFY(fixture.controller().state().transfers.isEmpty());
        // The store creates its file on the first save, so its absence shows that nothing was
        // written at all.
        QVERIFY(!QFile::exists(fixture.store->filePath()));
    }

    void failuresStopTheJobWithAReadableMessage_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("message");
        QTest::addColumn<SendErrorType>("type");
        QTest::newRow("refused by the device")
            << u"403"_s << u"The device did not accept the transfer"_s << SendErrorType::declined;
        QTest::newRow("file gone") << u"missing file"_s << u"File not found: %1"_s << SendErrorType::fileUnreadable;
        QTest::newRow("peer vanished") << u"vanished"_s << u"The device is not on the network: peer-a"_s
                                       << SendErrorType::deviceGone;
        QTest::newRow("nothing listens") << u"closed port"_s << u"The device refused the connection"_s
                                         << SendErrorType::cannotConnect;
        QTest::newRow("no download folder")
            << u"500"_s << u"The device could not save the transfer"_s << SendErrorType::notSaved;
    }
    // Each fault is set up before the job starts. The job is placed in the store and resumed
    // rather than sent, because a send would turn down a missing file or an unknown peer before
    // any job existed.
    void failuresStopTheJobWithAReadableMessage() {
        QFETCH(QString, fault);
        QFETCH(QString, message);
        QFETCH(SendErrorType, type);
        Fixture fixture;
        const QString first = fixture.makeFile(u"first.bin"_s, QByteArray(5000, 'f'));
        const QString second = fixture.makeFile(u"second.bin"_s, "second");
        if (fault == u"403"_s)
            fixture.server.accept = false;
        else if (fault == u"missing file"_s)
            QFile::remove(first);
        else if (fault == u"vanished"_s)
            fixture.peers.clear();
        else if (fault == u"closed port"_s)
            fixture.peers[u"peer-a"_s] = closedPort();
        else if (fault == u"500"_s)
            fixture.server.downloadPath.clear();
        // Hands the changed accept or downloadPath over to the running server; in the other rows
        // it changes nothing.
        fixture.server.publish();
        fixture.store->saveTransfer(outgoingJob(
            u"job"_s, {u"peer-a"_s},
            {TransferItem::file(u"first.bin"_s, first, 5000), TransferItem::file(u"second.bin"_s, second, 6)}));
        // Asking for the controller here builds it, and so loads the job saved just above.
        QSignalSpy failed(&fixture.controller(), &TransferController::transferFailed);
        fixture.controller().resumeTransfer(u"job"_s);
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 20000);

        const QString expected = message.contains(u"%1"_s) ? message.arg(first) : message;
        QCOMPARE(failed[0][1].toString(), expected);
        const TransferJob job = fixture.job(u"job"_s);
        QCOMPARE(job.state, TransferState::failed);
        QCOMPARE(job.errorMessage, std::optional(expected));
        // The failed item keeps no partial progress, so a later resume sends it from its first
        // byte.
        QCOMPARE(job.items[0].sentBytes, 0);
        QCOMPARE(fixture.stored(u"job"_s)->errorMessage, std::optional(expected));
        // The window says it by the type, in its own language; the store keeps it.
        QCOMPARE(job.errorType, std::optional(type));
        QCOMPARE(fixture.stored(u"job"_s)->errorType, std::optional(type));
        QVERIFY(!fixture.controller().isRunning(u"job"_s));
        // The second item was never tried.
        QTest::qWait(100);
        // Only the 403 and 500 rows get as far as the server, which is asked once for the first
        // item; the other faults stop the job earlier. A second question would mean that the
        // second item was tried as well.
        QCOMPARE(fixture.server.acceptQuestions().size(), fault == u"403"_s || fault == u"500"_s ? 1 : 0);
        QVERIFY(fixture.server.received.isEmpty());
        // The folder is spelled out because the 500 row clears downloadPath. Hidden files are
        // listed too, so a partial file left under a dot name would be noticed.
        QVERIFY(QDir(fixture.server.dir.filePath(u"downloads"_s)).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }

    void aFailedJobResumesWithWhatIsLeft() {
        Fixture fixture;
        const QString first = fixture.makeFile(u"first.bin"_s, "first");
        // Only the path is made here. The job promises 6 bytes from a file that does not exist
        // yet, so it delivers the first item and fails on the second.
        const QString second = fixture.files.filePath(u"second.bin"_s);
        fixture.store->saveTransfer(outgoingJob(
            u"job"_s, {u"peer-a"_s},
            {TransferItem::file(u"first.bin"_s, first, 5), TransferItem::file(u"second.bin"_s, second, 6)}));
        fixture.controller().resumeTransfer(u"job"_s);
        QVERIFY(fixture.waitForState(u"job"_s, TransferState::failed));
        QCOMPARE(fixture.job(u"job"_s).items[0].sentBytes, 5);
        QCOMPARE(fixture.server.received.size(), 1);

        // "second" is 6 bytes long, which matches the size the stored item promised.
        fixture.makeFile(u"second.bin"_s, "second");
        fixture.controller().resumeTransfer(u"job"_s);
        QVERIFY(fixture.waitForState(u"job"_s, TransferState::completed));
        // A successful resume clears the message left by the earlier failure.
        QVERIFY(!fixture.job(u"job"_s).errorMessage);
        // The first item is not delivered twice.
        QCOMPARE(fixture.server.received.size(), 2);
        QCOMPARE(fixture.server.received[1].items[0].name, u"second.bin"_s);
        QCOMPARE(fixture.server.downloads(), (QStringList{u"first.bin"_s, u"second.bin"_s}));
    }

    void badPeerOrChangingFileEndsTheUpload_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("message");
        QTest::newRow("peer closes mid-body")
            << u"close"_s << u"The device closed the connection during the transfer"_s;
        QTest::newRow("file shrinks") << u"shrink"_s << u"The file changed while it was being sent: %1"_s;
        QTest::newRow("peer answers garbage") << u"garbage"_s << u"The device sent an answer that could not be read"_s;
    }
    void badPeerOrChangingFileEndsTheUpload() {
        QFETCH(QString, fault);
        QFETCH(QString, message);
        Fixture fixture;
        // A peer that takes the head and a little of the body, then misbehaves.
        QTcpServer rogue;
        QVERIFY(rogue.listen(QHostAddress::LocalHost));
        // Data arrives in pieces, so the bytes are gathered here until the blank line that ends
        // the request head has been seen.
        QByteArray seen;
        connect(&rogue, &QTcpServer::newConnection, &rogue, [&] {
            QTcpSocket *socket = rogue.nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, socket, [&, socket] {
                seen += socket->readAll();
                if (!seen.contains("\r\n\r\n"))
                    return;
                if (fault == u"garbage"_s) {
                    // Bytes with no status line in them, so the sender cannot parse them as an
                    // HTTP answer.
                    socket->write(QByteArray(20000, 'x'));
                    return;
                }
                if (!seen.contains("HTTP/1.1 100"))
                    socket->write("HTTP/1.1 100 Continue\r\n\r\n");
                // The count includes the head, but 100000 is still far below the 1048576 bytes of
                // the file, so the connection closes in the middle of the body.
                if (seen.size() > 100000)
                    socket->close();
            });
        });
        // The shrink row keeps the real server and slows the sender instead: 1 MiB at 128 KiB/s
        // takes about eight seconds, which leaves time to cut the file during the send.
        if (fault != u"shrink"_s)
            fixture.peers[u"peer-a"_s] = rogue.serverPort();
        else
            fixture.limit = 128 * 1024;
        const QString path = fixture.makeFile(u"big.bin"_s, QByteArray(1024 * 1024, 'b'));
        QSignalSpy failed(&fixture.controller(), &TransferController::transferFailed);
        const QString id = fixture.controller().sendToPeer(u"peer-a"_s, {path}, {});
        if (fault == u"shrink"_s) {
            QTRY_VERIFY_WITH_TIMEOUT(fixture.job(id).items[0].sentBytes > 0, 20000);
            QFile file(path);
            // The request has already promised 1048576 bytes. With 204800 left in the file, the
            // sender runs out of data about 1.6 seconds into the upload.
            QVERIFY(file.resize(200 * 1024));
        }
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 20000);
        QCOMPARE(failed[0][1].toString(), message.contains(u"%1"_s) ? message.arg(path) : message);
        QCOMPARE(fixture.job(id).state, TransferState::failed);
        // The real server keeps nothing of a body that stopped short.
        QTest::qWait(200);
        QVERIFY(fixture.server.received.isEmpty());
        QVERIFY(fixture.server.downloads().isEmpty());
    }

    // An answer of success counts for the whole body only: a device that says it received less,
    // or answered before the body was taken, has not got the file.
    void successNeedsTheWholeBodyReceived_data() {
        QTest::addColumn<int>("after");        // body bytes the device reads before it answers
        QTest::addColumn<QByteArray>("count"); // its "received", or empty for an answer without one
        QTest::addColumn<QString>("message");  // empty: the job completes
        QTest::newRow("counts part of the body") << 10 << "10"_ba << u"The device received 10 of 5000 bytes"_s;
        QTest::newRow("answers before the body") << 0 << "0"_ba << u"The device received 0 of 5000 bytes"_s;
        QTest::newRow("counts the whole body") << 5000 << "5000"_ba << QString();
        QTest::newRow("no count, after the whole body") << 5000 << QByteArray() << QString();
    }
    // The device is scripted by the row: it reads the given number of body bytes, then answers 200
    // with or without a count. The job may complete only if that answer covers all 5000 bytes.
    void successNeedsTheWholeBodyReceived() {
        QFETCH(int, after);
        QFETCH(QByteArray, count);
        QFETCH(QString, message);
        Fixture fixture;
        QTcpServer device;
        QVERIFY(device.listen(QHostAddress::LocalHost));
        const QByteArray body =
            count.isEmpty() ? "{\"status\":\"ok\"}"_ba : "{\"status\":\"ok\",\"received\":" + count + "}";
        const QByteArray answer =
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
            "\r\nConnection: close\r\n\r\n" + body;
        connect(&device, &QTcpServer::newConnection, &device, [&] {
            QTcpSocket *socket = device.nextPendingConnection();
            // The handler captures by value, so whatever must last between calls lives elsewhere:
            // the bytes in this shared buffer, the flags in properties of the socket.
            auto seen = std::make_shared<QByteArray>();
            connect(socket, &QTcpSocket::readyRead, socket, [=] {
                // Checked only after the new bytes have been read, so the socket keeps being
                // drained once the answer is out.
                const bool answered = socket->property("answered").toBool();
                *seen += socket->readAll();
                const qsizetype headEnd = seen->indexOf("\r\n\r\n");
                if (answered || headEnd < 0)
                    return;
                // What has arrived beyond the head; the 4 is the length of the blank line that
                // ends it.
                const qsizetype bodyRead = seen->size() - headEnd - 4;
                // The go-ahead is sent once, and only in rows where the device wants some of the
                // body. In the row with 0 the final answer comes straight after the head.
                if (after > 0 && !socket->property("continued").toBool()) {
                    socket->setProperty("continued", true);
                    socket->write("HTTP/1.1 100 Continue\r\n\r\n");
                }
                if (bodyRead < after)
                    return;
                // Answers, and reads on whatever else comes.
                socket->setProperty("answered", true);
                socket->write(answer);
            });
        });
        fixture.peers[u"peer-a"_s] = device.serverPort();
        const QString path = fixture.makeFile(u"five.bin"_s, QByteArray(5000, 'f'));
        QSignalSpy failed(&fixture.controller(), &TransferController::transferFailed);
        QSignalSpy completed(&fixture.controller(), &TransferController::transferCompleted);
        const QString id = fixture.controller().sendToPeer(u"peer-a"_s, {path}, {});
        // Waits for either ending, so a wrong outcome shows up in the comparisons below instead of
        // as a timeout.
        QTRY_COMPARE_WITH_TIMEOUT(failed.size() + completed.size(), 1, 20000);
        if (message.isEmpty()) {
            QCOMPARE(completed.size(), 1);
            QCOMPARE(fixture.job(id).state, TransferState::completed);
            return;
        }
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed[0][1].toString(), message);
        QCOMPARE(fixture.job(id).state, TransferState::failed);
    }

    void pauseCancelAndRemoveEndTheUploadAtOnce_data() {
        QTest::addColumn<QString>("operation");
        QTest::newRow("pause") << u"pause"_s;
        QTest::newRow("cancel") << u"cancel"_s;
        QTest::newRow("remove") << u"remove"_s;
    }
    // The three operations stop a running upload alike and differ in what remains: pause keeps the
    // job listed and stored, cancel keeps it listed only, remove leaves it in neither place.
    void pauseCancelAndRemoveEndTheUploadAtOnce() {
        QFETCH(QString, operation);
        Fixture fixture;
        fixture.limit = 256 * 1024; // four seconds for the file
        const QByteArray content(1024 * 1024, 'c');
        const QString id = fixture.controller().sendToPeer(u"peer-a"_s, {fixture.makeFile(u"c.bin"_s, content)}, {});
        // Some bytes must have gone out first, so that the operation interrupts a real upload and
        // not one still connecting.
        QTRY_VERIFY_WITH_TIMEOUT(fixture.job(id).items[0].sentBytes > 0, 20000);
        QVERIFY(fixture.controller().isRunning(id));
        if (operation == u"cancel"_s)
            fixture.controller().cancelTransfer(id);
        else if (operation == u"pause"_s)
            fixture.controller().pauseTransfer(id);
        else
            fixture.controller().removeTransfer(id);

        // No event loop runs between the operation and this check, so the upload has to be dropped
        // within the call itself.
        QVERIFY(!fixture.controller().isRunning(id));
        if (operation == u"remove"_s) {
            QVERIFY(fixture.controller().state().transfers.isEmpty());
        } else {
            QCOMPARE(fixture.job(id).state,
                     operation == u"cancel"_s ? TransferState::cancelled : TransferState::paused);
            // Progress of the interrupted item goes back to zero, because the server discards a
            // partial body and a resume sends the whole file again.
            QCOMPARE(fixture.job(id).items[0].sentBytes, 0);
        }
        if (operation == u"pause"_s)
            QCOMPARE(fixture.stored(id)->state, TransferState::paused);
        else
            QVERIFY(!fixture.stored(id));
        // Well within the four seconds the upload would still take.
        QTRY_VERIFY_WITH_TIMEOUT(fixture.server.downloads().isEmpty(), 1500);
        // Gives an upload that was still alive the chance to show itself before the list is
        // checked.
        QTest::qWait(300);
        QVERIFY(fixture.server.received.isEmpty());

        if (operation == u"pause"_s) {
            // The limit is read through the environment, so the resumed upload runs without pacing
            // on the same controller.
            fixture.limit = 0;
            fixture.controller().resumeTransfer(id);
            QVERIFY(fixture.waitForState(id, TransferState::completed));
            QCOMPARE(fixture.server.downloaded(u"c.bin"_s), content);
        }
    }

    void progressMovesAtMostEveryHundredMilliseconds() {
        Fixture fixture;
        // 1 MiB at 512 KiB/s takes about two seconds, enough for some twenty steps of 100 ms. The
        // test asks for only five, so a slow machine still passes.
        fixture.limit = 512 * 1024;
        const QString id = fixture.controller().sendToPeer(
            u"peer-a"_s, {fixture.makeFile(u"p.bin"_s, QByteArray(1024 * 1024, 'p'))}, {});
        QElapsedTimer clock;
        clock.start();
        QList<QPair<qint64, qint64>> moves; // (ms, sentBytes)
        connect(&fixture.controller(), &TransferController::stateChanged, this, [&] {
            const qint64 sent = fixture.job(id).sentBytes();
            // stateChanged also fires for changes other than progress, so only a new byte count is
            // recorded as a move.
            if (moves.isEmpty() || moves.last().second != sent)
                moves.append({clock.elapsed(), sent});
        });
        QVERIFY(fixture.waitForState(id, TransferState::completed));
        QVERIFY2(moves.size() >= 5, qPrintable(QString::number(moves.size())));
        // Byte counts must strictly rise, and moves before the last must lie at least 95 ms apart;
        // the 5 ms below a hundred allow for timer rounding.
        for (qsizetype i = 1; i < moves.size(); ++i) {
            QVERIFY(moves[i].second > moves[i - 1].second);
            // The last move is the acknowledgement, which may follow the final bytes at once.
            if (i < moves.size() - 1)
                QVERIFY2(moves[i].first - moves[i - 1].first >= 95,
                         qPrintable(QString::number(moves[i].first - moves[i - 1].first)));
        }
        QCOMPARE(moves.last().second, 1024 * 1024);
    }

    void restartListsPausedRunningAndFailedSends() {
        Fixture fixture;
        const QList<TransferState> states{TransferState::paused, TransferState::completed, TransferState::inProgress,
                                          TransferState::failed, TransferState::queued,    TransferState::cancelled};
        // The number in the id is the position in states, so the ids expected below, 0, 2 and 3,
        // are paused, inProgress and failed. Completed, queued and cancelled jobs are left out.
        for (qsizetype i = 0; i < states.size(); ++i)
            fixture.store->saveTransfer(outgoingJob(u"job-%1"_s.arg(i), {u"peer-a"_s}, {textItem(u"t"_s)}, states[i]));
        const TransferListState &state = fixture.controller().state();
        QStringList ids;
        for (const TransferJob &job : state.transfers)
            ids << job.id;
        QCOMPARE(ids, (QStringList{u"job-0"_s, u"job-2"_s, u"job-3"_s}));
        QCOMPARE(state.activeTransfers().size(), 1);
        QCOMPARE(state.activeTransfers()[0].id, u"job-2"_s);
        QVERIFY(state.completedTransfers().isEmpty());
        // Listed as running, but nothing sends it until it is resumed.
        QVERIFY(!fixture.controller().isRunning(u"job-2"_s));
        // Lets the event loop run, so that an upload started by loading alone would reach the
        // server and be noticed.
        QTest::qWait(100);
        QVERIFY(fixture.server.acceptQuestions().isEmpty());
    }

    void unknownIdChangesNothing_data() {
        QTest::addColumn<int>("operation");
        QTest::newRow("resume") << 0;
        QTest::newRow("pause") << 1;
        QTest::newRow("cancel") << 2;
        QTest::newRow("remove") << 3;
    }
    void unknownIdChangesNothing() {
        QFETCH(int, operation);
        Fixture fixture;
        fixture.store->saveTransfer(outgoingJob(u"kept"_s, {u"peer-a"_s}, {textItem(u"t"_s)}));
        // A copy, because the controller's own list is what the comparison afterwards has to be
        // made against.
        const TransferListState before = fixture.controller().state();
        // The raw bytes are compared, so even a rewrite of the same jobs in another form would
        // count as a change.
        const QByteArray file = readWholeFile(fixture.store->filePath());
        // Each of the four operations must throw std::runtime_error for an unknown id before it
        // touches the list or the file.
        try {
            if (operation == 0)
                fixture.controller().resumeTransfer(u"nope"_s);
            else if (operation == 1)
                fixture.controller().pauseTransfer(u"nope"_s);
            else if (operation == 2)
                fixture.controller().cancelTransfer(u"nope"_s);
            else
                fixture.controller().removeTransfer(u"nope"_s);
            QFAIL("no failure");
        } catch (const std::runtime_error &e) {
            QCOMPARE(QString::fromUtf8(e.what()), u"Transfer not found"_s);
        }
        QCOMPARE(fixture.controller().state().transfers, before.transfers);
        QCOMPARE(readWholeFile(fixture.store->filePath()), file);
    }

    // Removed jobs leave the list and the store, so they do not come back on the next start.
    void removeTakesTheJobOffTheListAndOutOfTheStore_data() {
        QTest::addColumn<TransferState>("state");
        QTest::newRow("paused") << TransferState::paused;
        QTest::newRow("failed") << TransferState::failed;
        QTest::newRow("completed") << TransferState::completed;
    }
    void removeTakesTheJobOffTheListAndOutOfTheStore() {
        QFETCH(TransferState, state);
        Fixture fixture;
        // A second job that has to survive shows that only the named one is removed.
        fixture.store->saveTransfer(outgoingJob(u"kept"_s, {u"peer-a"_s}, {textItem(u"k"_s)}));
        TransferJob job = outgoingJob(u"gone"_s, {u"peer-a"_s}, {textItem(u"t"_s)}, state);
        if (state == TransferState::failed)
            job.errorMessage = u"The device refused the connection"_s;
        fixture.store->saveTransfer(job);
        fixture.controller().addReceivedTransfer(job); // finished jobs are not loaded from the store
        QSignalSpy changed(&fixture.controller(), &TransferController::stateChanged);
        fixture.controller().removeTransfer(u"gone"_s);
        // One removal gives one notification, which views of the list rely on to refresh.
        QCOMPARE(changed.size(), 1);
        QStringList ids;
        for (const TransferJob &entry : fixture.controller().state().transfers)
            ids << entry.id;
        QCOMPARE(ids, QStringList{u"kept"_s});
        QVERIFY(!fixture.stored(u"gone"_s));
        QVERIFY(fixture.stored(u"kept"_s));
        // The new controller reads the store again, so a job that had only left the list would
        // come back here.
        fixture.restart();
        QCOMPARE(fixture.controller().state().transfers.size(), 1);
    }

    void receivedJobs() {
        Fixture fixture;
        const LocalDateTime then = LocalDateTime::fromMicrosecondsSinceEpoch(1765800000000000);
        // A received job has no target peers, which is what the resume at the end of this test
        // depends on.
        const TransferJob first = TransferJob::received(u"r1"_s, u"peer-a"_s, u"a.txt"_s, u"/d/a.txt"_s, 3, then);
        LogCapture log;
        fixture.controller().addReceivedTransfer(first);
        QCOMPARE(fixture.controller().state().transfers, QList<TransferJob>{first});
        QVERIFY(log.messages().contains(u"Received transfer added to UI: r1"_s));
        QCOMPARE(fixture.controller().state().completedTransfers().size(), 1);

        // The store gathered a second file of the same push into the job: the entry follows.
        TransferJob merged = first;
        merged.items.append(TransferItem::file(u"b.txt"_s, u"/d/b.txt"_s, 4));
        merged.totalBytes = 7;
        // The id is already listed, so the entry is replaced rather than added. The list keeps one
        // job, now with two files and 3 + 4 = 7 bytes.
        fixture.controller().addReceivedTransfer(merged);
        QCOMPARE(fixture.controller().state().transfers, QList<TransferJob>{merged});

        // Resuming a job without targets completes it anew, without a request.
        fixture.controller().resumeTransfer(u"r1"_s);
        // Read straight after the call: with no peer to send to, the job finishes inside
        // resumeTransfer and gets a fresh completion time.
        const TransferJob resumed = fixture.job(u"r1"_s);
        QCOMPARE(resumed.state, TransferState::completed);
        QVERIFY(*resumed.completedAt > then);
        QTest::qWait(50);
        QVERIFY(fixture.server.acceptQuestions().isEmpty());
    }

    void refusalComesBeforeTheBody_data() {
        QTest::addColumn<bool>("refuse");
        QTest::newRow("device refuses on the head") << true;
        // A device that never answers the ask for "100-continue" still gets the body.
        QTest::newRow("device ignores the ask") << false;
    }
    void refusalComesBeforeTheBody() {
        QFETCH(bool, refuse);
        Fixture fixture;
        QTcpServer device;
        QVERIFY(device.listen(QHostAddress::LocalHost));
        QByteArray seen;
        qsizetype headEnd = -1;
        connect(&device, &QTcpServer::newConnection, &device, [&] {
            QTcpSocket *socket = device.nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, socket, [&, socket] {
                seen += socket->readAll();
                // Looks for the end of the head until it is found, and then never again, so the
                // refusal is written once. refuse is tested last so that headEnd is recorded in
                // both rows, as the count at the end needs it.
                if (headEnd < 0 && (headEnd = seen.indexOf("\r\n\r\n")) >= 0 && refuse)
                    socket->write("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n");
                // Answers only when exactly the whole body is in. No "100 Continue" is sent before
                // that, so the sender has to stop waiting for it on its own.
                if (!refuse && seen.size() - headEnd - 4 == 300000)
                    socket->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}");
            });
        });
        fixture.peers[u"peer-a"_s] = device.serverPort();
        const QString id =
            fixture.controller().sendToPeer(u"peer-a"_s, {fixture.makeFile(u"b.bin"_s, QByteArray(300000, 'b'))}, {});
        QVERIFY(fixture.waitForState(id, refuse ? TransferState::failed : TransferState::completed));
        // The line breaks on both sides make each check match a whole header line, not part of a
        // longer value.
        QVERIFY(seen.contains("\r\nExpect: 100-continue\r\n"));
        QVERIFY(seen.contains("\r\ncontent-length: 300000\r\n"));
        QVERIFY(seen.contains("\r\nx-sender-name: Desk\r\n"));
        // A refused upload must not have sent a single body byte after the head; otherwise the
        // whole file has arrived.
        QCOMPARE(seen.size() - headEnd - 4, refuse ? 0 : 300000);
    }

    void headerValuesCarryNoLineBreaks() {
        Fixture fixture;
        // Line breaks end a header in HTTP, so if this name were written as it stands, the rest of
        // it would be read as a header of its own. The file name below tries the same with the
        // transfer id.
        fixture.deviceName = u"Desk\r\nx-sender-id: someone-else"_s;
        const QString path = fixture.makeFile(u"evil\r\nx-transfer-id: forged.bin"_s, "payload");
        const QString id = fixture.controller().sendToPeer(u"peer-a"_s, {path}, {});
        QVERIFY(fixture.waitForState(id, TransferState::completed));
        QCOMPARE(fixture.server.received.size(), 1);
        QCOMPARE(fixture.server.received[0].id, id);
        QCOMPARE(fixture.server.received[0].senderPeerId, std::optional(u"this-host"_s));
        // The carriage return and the line feed each become one space, hence the two spaces after
        // "evil". The text stays part of the name, and the id checked above is the job's own.
        QCOMPARE(fixture.server.received[0].items[0].name, u"evil  x-transfer-id: forged.bin"_s);
    }

    void aSilentDeviceEndsTheUpload_data() {
        QTest::addColumn<bool>("reads");
        QTest::newRow("takes the body, never answers") << true;
        QTest::newRow("takes nothing at all") << false;
    }
    // Works on UploadClient directly, because the idle timeout is set in the request and can be
    // made short here.
    void aSilentDeviceEndsTheUpload() {
        QFETCH(bool, reads);
        QTcpServer device;
        QVERIFY(device.listen(QHostAddress::LocalHost));
        connect(&device, &QTcpServer::newConnection, &device, [&] {
            QTcpSocket *socket = device.nextPendingConnection();
            if (reads)
                connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
            else
                socket->setReadBufferSize(1);
        });
        QTemporaryDir dir;
        QFile file(dir.filePath(u"s.bin"_s));
        // resize gives the file its length without writing the content. 64 MiB is meant to exceed
        // what the socket buffers can swallow, so the sender stalls in the row where nothing is
        // read.
        QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(64 * 1024 * 1024));
        file.close();
        UploadRequest request;
        request.host = u"127.0.0.1"_s;
        request.port = device.serverPort();
        request.fileName = u"s.bin"_s;
        request.filePath = file.fileName();
        request.idleTimeoutMs = 1500; // longer than the wait for "100 Continue"
        UploadClient client(request);
        QSignalSpy finished(&client, &UploadClient::finished);
        client.start();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
        // No HTTP answer ever came, so the first argument is 0 and the reason is in the message.
        QCOMPARE(finished[0][0].toInt(), 0);
        QCOMPARE(finished[0][1].toString(), u"The device stopped responding"_s);
    }
};

// Runs the tests under a QCoreApplication, which supplies the event loop for the sockets and
// timers without needing a display.
QTEST_GUILESS_MAIN(TestTransferController)
#include "tst_transfer_controller.moc"
