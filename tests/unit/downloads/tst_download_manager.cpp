/*
 * Runs a DownloadManager against a loopback file server and checks its queue, pausing, PINs,
 * failures, saved state and cleanup of partial files. ManagerFixture holds the server and the
 * receiving side's stores, so destroying its manager and calling start() again plays a restart on
 * the same stored data. A test usually shares a file, starts the manager, adds the download and
 * polls the task's status while the event loop runs. A low speed limit keeps a transfer going long
 * enough to be interrupted, and marked bytes in the partial file tell a continued download from
 * one begun anew.
 */
#include "../transfer/FileServerFixture.h"
#include "DroppingProxy.h"
#include "FakePlatform.h"
#include "LinuxConfinedFileSystem.h"
#include "RecordingNotifications.h"
#include "features/downloads/application/DownloadManager.h"
#include "features/downloads/data/DownloadNotificationService.h"

#include <QRandomGenerator>
#include <QTest>
#include <sys/mount.h>

using namespace qf;
using namespace qf::test;
using namespace Qt::StringLiterals;

namespace {

// The same size and seed give the same bytes, so a test can recompute the expected content instead
// of keeping it.
QByteArray randomBytes(qsizetype size, quint32 seed = 1) {
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(generator.generate() & 0xff);
    return bytes;
}

// A file that cannot be opened gives a marker text and not an empty array, so it cannot pass for
// an empty file.
QByteArray readFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A serving device, the stores of the receiving one, and its manager.
class ManagerFixture {
public:
    ManagerFixture() {
        folder = dir.filePath(u"downloads"_s);
        system = std::make_shared<RecordingNotifications>();
        notifications = std::make_unique<DownloadNotificationService>(system);
    }

    DownloadManager &create() {
        // The limit is read through the lambda at each call, so a test can change it while the
        // manager runs. A test that restarts resets the old manager first; otherwise the new one
        // would be built while the old one is still alive on the same stores.
        manager = std::make_unique<DownloadManager>(
            preferences, &credentials, [this] { return limit; }, notifications.get(),
            std::make_shared<LinuxConfinedFileSystem>());
        // Handed over as it is now, so a test sets findPeer before calling create() or start().
        manager->setPeerFinder(findPeer);
        manager->setDownloadFolder([this] { return settingsFolder; });
        return *manager;
    }
    // Waits up to 5 s for the saved tasks to be restored. A helper cannot fail the test by
    // returning, so a timeout aborts the run. A test that acts before the restore ends calls
    // create() alone.
    DownloadManager &start() {
        create();
        if (!QTest::qWaitFor([this] { return manager->isInitialized(); }, 5000))
            qFatal("the manager never finished restoring");
        return *manager;
    }

    // What an earlier run left in the preferences store.
    void saveTasks(const QList<DownloadTask> &tasks) {
        // Has to run before the manager is created, which reads this entry while restoring and
        // writes it again when it saves.
        Json list = Json::array();
        for (const DownloadTask &task : tasks)
            list.push_back(task.toJson());
        preferences.values.insert(u"active_downloads"_s, QString::fromUtf8(json::dump(list)));
    }
    QString saved() const { return preferences.values.value(u"active_downloads"_s); }

    // Uses the folder and server port of the fixture at the time of the call, and the size listed
    // when the file was shared. It passes no peer id, so a test that needs one, or another port,
    // calls addDownload itself.
    QString add(const SharedFile &item, std::optional<QString> pin = std::nullopt) {
        return manager->addDownload(
            {folder, item.id, item.name, server.port(), u"127.0.0.1"_s, std::move(pin), item.size});
    }

    // Returns a copy, which stays valid when the table changes. An unknown id gives a default
    // task, and status() then its default status, so a test that cares whether a task exists asks
    // state().find().
    DownloadTask task(const QString &id) const {
        const DownloadTask *found = manager->state().find(id);
        return found ? *found : DownloadTask{};
    }
    DownloadStatus status(const QString &id) const { return task(id).status; }

    int countIn(DownloadStatus status) const {
        const auto &all = manager->state().downloads;
        return int(std::count_if(all.begin(), all.end(), [&](const DownloadTask &t) { return t.status == status; }));
    }

    // Lists partial files too, so comparing the whole list also shows that none is left. A missing
    // folder gives an empty list.
    QStringList folderEntries() const { return QDir(folder).entryList(QDir::Files, QDir::Name); }

    FileServerFixture server;
    QTemporaryDir dir;
    QString folder;
    InMemoryPreferencesStore preferences;
    InMemoryCredentialStore credentials;
    std::shared_ptr<RecordingNotifications> system;
    std::unique_ptr<DownloadNotificationService> notifications;
    // Tests set a low value to catch a download midway and 0 before the run that has to finish.
    qint64 limit = 0;
    DownloadManager::FindPeer findPeer;
    QString settingsFolder;
    // Declared last and so destroyed first, while the stores, the notifications and the server it
    // works with still exist.
    std::unique_ptr<DownloadManager> manager;
};

// A download that an earlier run saved, into `folder`.
DownloadTask savedTask(const QString &id, DownloadStatus status, const QString &folder) {
    DownloadTask task;
    // Also part of the partial file's name: id 1765800000000 gives old.bin.1765800000000.part.
    task.id = id;
    task.fileName = u"old.bin"_s;
    task.fileId = u"gone"_s;
    task.peerAddress = u"127.0.0.1"_s;
    task.httpPort = 9; // nobody listens: a started task would fail at once
    task.totalBytes = 1000;
    task.downloadPath = folder;
    task.downloadedBytes = 10;
    task.status = status;
    if (status == DownloadStatus::failed)
        task.errorMessage = u"Device disconnected"_s;
    return task;
}

void writeFile(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write the test file");
}

void setAge(const QString &path, qint64 seconds) {
    // setFileTime needs an open file, and ReadWrite opens it without emptying it, which WriteOnly
    // would do.
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite) ||
        !file.setFileTime(QDateTime::currentDateTime().addSecs(-seconds), QFileDevice::FileModificationTime))
        qFatal("cannot age the test file");
}

// Marks the first bytes of a partial file, so that a finished file shows they were continued.
void markStart(const QString &partial) {
    // Overwrites in place from offset 0. At least 16 bytes must already be there, or the marks
    // would lengthen the file and shift the point where the download continues.
    QFile file(partial);
    if (!file.open(QIODevice::ReadWrite) || file.size() < 16 || file.write(QByteArray(16, 'R')) != 16)
        qFatal("cannot mark the partial file");
}

// After networkLost the task has failed and needs a retry; after the other two it has to continue
// by itself once the manager starts.
enum Interruption { networkLost, killedBeforeTheFirstSave, sharerRestartedOnANewPort };

// A small file system of its own, to fill up.
class SmallDisk {
public:
    explicit SmallDisk(const QString &path) : path_(path) {
        // The mount point has to exist first. mount() needs privileges, so a failure is only
        // recorded and the test can skip itself.
        QDir().mkpath(path);
        mounted_ = ::mount("tmpfs", QFile::encodeName(path).constData(), "tmpfs", 0, "size=256k") == 0;
    }
    // MNT_DETACH takes the mount out of the tree even while files on it are open. In aFullDisk
    // this object is destroyed before the fixture, so the temporary folder is deleted after the
    // unmount.
    ~SmallDisk() {
        if (mounted_)
            ::umount2(QFile::encodeName(path_).constData(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }

private:
    QString path_;
    bool mounted_ = false;
};

} // namespace

// Apart from cleanedNames, each test builds its own ManagerFixture, so no stores, files or servers
// carry over from one test to the next.
class TestDownloadManager : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanedNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("cleaned");
        QTest::newRow("plain") << u"report.pdf"_s << u"report.pdf"_s;
        QTest::newRow("dashes") << u"a\u2010b\u2013c\u2015d"_s << u"a-b-c-d"_s;
        QTest::newRow("reserved characters") << u"a<b>c:d\"e/f\\g|h?i*j"_s << u"a_b_c_d_e_f_g_h_i_j"_s;
        QTest::newRow("control characters") << u"a\u0001b\nc\u001f"_s << u"a_b_c_"_s;
        QTest::newRow("DEL and C1 controls") << u"a\u007fb\u0085c\u009bd"_s << u"a_b_c_d"_s;
        QTest::newRow("direction override") << u"invoice\u202etxt.exe"_s << u"invoice_txt.exe"_s;
        QTest::newRow("direction isolates and embeddings") << u"\u2066a\u2069\u202ab\u202c"_s << u"_a__b_"_s;
        // Accented and Hebrew letters are kept: right-to-left letters are ordinary text, unlike
        // the characters that force a direction.
        QTest::newRow("marks that change nothing stay")
            << u"\u00e9t\u00e9 \u05e9\u05dc\u05d5\u05dd.txt"_s << u"\u00e9t\u00e9 \u05e9\u05dc\u05d5\u05dd.txt"_s;
        // A name that would mean a folder is replaced whole; cleaning single characters would
        // leave the dots.
        QTest::newRow("parent folder") << u".."_s << u"download"_s;
        QTest::newRow("this folder") << u"."_s << u"download"_s;
        QTest::newRow("empty") << QString() << u"download"_s;
        // The slashes become underscores, so what is left is one file name and no longer a path;
        // the dots may stay.
        QTest::newRow("path that climbs") << u"../../etc/passwd"_s << u".._.._etc_passwd"_s;
        // 300 letters and .txt make 304 characters; the stem is cut to 196 so that the name with
        // its extension is 200 long.
        QTest::newRow("too long keeps its extension")
            << QString(300, u'n') + u".txt"_s << QString(196, u'n') + u".txt"_s;
    }
    void cleanedNames() {
        QFETCH(QString, name);
        QFETCH(QString, cleaned);
        QCOMPARE(DownloadManager::cleanFileName(name), cleaned);
    }

    void aQueueOfFive() {
        ManagerFixture f;
        f.limit = 150 * 1024;
        QList<SharedFile> items;
        for (int i = 0; i < 5; ++i)
            items.append(f.server.share(u"file%1.bin"_s.arg(i), randomBytes(300 * 1024, i)));
        DownloadManager &manager = f.start();
        int mostAtOnce = 0;
        QStringList startOrder;
        // Recorded at every state change, because polling could miss a moment with four downloads
        // running.
        QObject::connect(&manager, &DownloadManager::stateChanged, &manager, [&] {
            mostAtOnce = std::max(mostAtOnce, f.countIn(DownloadStatus::downloading));
            for (const DownloadTask &t : manager.state().downloads) {
                if (t.status == DownloadStatus::downloading && !startOrder.contains(t.id))
                    startOrder.append(t.id);
            }
        });
        QStringList ids;
        for (const SharedFile &item : items)
            ids.append(f.add(item));
        QCOMPARE(QSet<QString>(ids.begin(), ids.end()).size(), 5);
        // No event loop has run since the first add, so addDownload itself starts what fits: three
        // places are taken and the other two wait.
        QCOMPARE(f.countIn(DownloadStatus::downloading), 3);
        QCOMPARE(f.countIn(DownloadStatus::queued), 2);
        QCOMPARE(f.status(ids[3]), DownloadStatus::queued);

        // A place that frees up goes to the oldest queued download at once.
        manager.cancelDownload(ids[1]);
        QCOMPARE(f.status(ids[3]), DownloadStatus::downloading);
        QCOMPARE(f.status(ids[4]), DownloadStatus::queued);

        QTRY_COMPARE_WITH_TIMEOUT(f.countIn(DownloadStatus::completed), 4, 30000);
        QCOMPARE(mostAtOnce, 3);
        QCOMPARE(startOrder, (QStringList{ids[0], ids[1], ids[2], ids[3], ids[4]}));
        for (int i : {0, 2, 3, 4}) {
            const DownloadTask done = f.task(ids[i]);
            QCOMPARE(done.savedPath, f.folder + u"/file%1.bin"_s.arg(i));
            QVERIFY(readFile(*done.savedPath) == randomBytes(300 * 1024, i));
            QCOMPARE(done.downloadedBytes, done.totalBytes);
            QVERIFY(done.completedAt);
        }
        // Reads the history back from the stored preferences; the cancelled download is not in it.
        const auto history = DownloadPersistence(f.preferences, nullptr).loadHistory();
        QCOMPARE(history.size(), 4);
        QCOMPARE(f.system->titled(u"Download Complete"_s).size(), 4);
        // 300 * 1024 bytes read as 300.0 KB, so the unit is 1024 bytes.
        QCOMPARE(f.system->titled(u"Download Complete"_s).first().notice.body.endsWith(u" (300.0 KB)"_s), true);
    }

    // A place freed by a PIN failure waits for the next queue tick; the others take it at once.
    void aPinFailureFreesItsPlaceAtTheNextTick() {
        ManagerFixture f;
        // Keeps the two slow files running, so that the PIN failure is what frees the place.
        f.limit = 64 * 1024;
        const SharedFile locked = f.server.share(u"locked.bin"_s, "x", u"1357"_s);
        QList<SharedFile> slow;
        for (int i = 0; i < 3; ++i)
            slow.append(f.server.share(u"slow%1.bin"_s.arg(i), randomBytes(512 * 1024, i)));
        DownloadManager &manager = f.start();
        // Added first and without its PIN, it takes one of the three places and is refused by the
        // server.
        const QString pinTask = f.add(locked);
        const QString first = f.add(slow[0]);
        const QString second = f.add(slow[1]);
        const QString waiting = f.add(slow[2]);
        std::optional<DownloadStatus> waitingWhenRefused;
        QObject::connect(&manager, &DownloadManager::stateChanged, &manager, [&] {
            // Taken inside the signal that reports the failure, and only once; read later, the
            // status might already reflect the next tick.
            if (!waitingWhenRefused && f.status(pinTask) == DownloadStatus::failed)
                waitingWhenRefused = f.status(waiting);
        });
        QTRY_VERIFY(waitingWhenRefused.has_value());
        QCOMPARE(*waitingWhenRefused, DownloadStatus::queued);
        QVERIFY(f.task(pinTask).isPinError);
        QTRY_COMPARE_WITH_TIMEOUT(f.status(waiting), DownloadStatus::downloading,
                                  DownloadManager::queueIntervalMs + 3000);
        // Both still run, so the place came from the refused download and not from one that
        // finished.
        QCOMPARE(f.status(first), DownloadStatus::downloading);
        QCOMPARE(f.status(second), DownloadStatus::downloading);
        for (const QString &id : {first, second, waiting})
            manager.cancelDownload(id);
    }

    void pauseAndResume_data() {
        QTest::addColumn<bool>("markBytes"); // change the bytes on disk while paused
        QTest::newRow("byte for byte") << false;
        QTest::newRow("continues the same file") << true;
    }
    void pauseAndResume() {
        QFETCH(bool, markBytes);
        ManagerFixture f;
        f.limit = 200 * 1024;
        const QByteArray content = randomBytes(700 * 1024);
        const SharedFile item = f.server.share(u"movie.bin"_s, content);
        DownloadManager &manager = f.start();
        const QString id = f.add(item);
        QTRY_VERIFY(f.task(id).downloadedBytes > 100 * 1024);
        manager.pauseDownload(id);
        QCOMPARE(f.status(id), DownloadStatus::paused);
        const QString partial = DownloadManager::partialFilePath(f.task(id));
        // Lets a write that was under way when the pause came finish, so that the size measured
        // next is the final one.
        QTest::qWait(300);
        const qint64 onDisk = QFileInfo(partial).size();
        QVERIFY(onDisk > 0);
        QTest::qWait(300);
        QCOMPARE(QFileInfo(partial).size(), onDisk); // nothing writes while paused
        // The resumed download must append after these 16 bytes. Had it begun again, the original
        // content would have replaced them. Leaving the block closes the file, so the marks are
        // written out before the resume.
        if (markBytes) {
            QFile file(partial);
            QVERIFY(file.open(QIODevice::ReadWrite));
            file.write(QByteArray(16, 'M'));
        }
        f.limit = 0;
        manager.resumeDownload(id);
        QTRY_COMPARE_WITH_TIMEOUT(f.status(id), DownloadStatus::completed, 20000);
        const QByteArray expected = markBytes ? QByteArray(16, 'M') + content.mid(16) : content;
        QVERIFY(readFile(*f.task(id).savedPath) == expected);
        QCOMPARE(f.folderEntries(), QStringList{u"movie.bin"_s});
    }

    void pins() {
        ManagerFixture f;
        const SharedFile item = f.server.share(u"secret.txt"_s, "the secret", u"8642"_s);
        DownloadManager &manager = f.start();
        const QString id = f.add(item);
        QTRY_COMPARE(f.status(id), DownloadStatus::failed);
        QCOMPARE(f.task(id).errorMessage, u"This file requires a PIN"_s);
        QVERIFY(f.task(id).isPinError);

        // A wrong PIN gives another message than a missing one, yet both count as PIN errors.
        manager.retryDownload(id, u"1111"_s);
        QCOMPARE(f.status(id), DownloadStatus::downloading);
        QTRY_COMPARE(f.status(id), DownloadStatus::failed);
        QCOMPARE(f.task(id).errorMessage, u"Incorrect PIN"_s);
        QVERIFY(f.task(id).isPinError);
        // The two PIN failures sent no notification, while failures() expects exactly one for
        // other errors.
        QVERIFY(f.system->titled(u"Download Failed"_s).isEmpty());

        manager.retryDownload(id, u"8642"_s);
        QTRY_COMPARE_WITH_TIMEOUT(f.status(id), DownloadStatus::completed, 10000);
        QCOMPARE(readFile(*f.task(id).savedPath), "the secret"_ba);
        QVERIFY(!f.task(id).errorMessage);
        QVERIFY(!f.task(id).isPinError);
        QVERIFY(!f.preferences.values.value(u"active_downloads"_s).contains(u"8642"_s));
    }

    void cancelledTasksLeaveAfterThreeSeconds() {
        ManagerFixture f;
        f.limit = 50 * 1024;
        const SharedFile item = f.server.share(u"c.bin"_s, randomBytes(400 * 1024));
        DownloadManager &manager = f.start();
        const QString id = f.add(item);
        QTRY_VERIFY(f.task(id).downloadedBytes > 0);
        manager.cancelDownload(id);
        QCOMPARE(f.status(id), DownloadStatus::cancelled);
        // Still listed after 2 s and gone within 3 s more, so the three seconds are checked with
        // slack on both sides.
        QTest::qWait(2000);
        QVERIFY(manager.state().find(id));
        QCOMPARE(f.status(id), DownloadStatus::cancelled);
        QTRY_VERIFY_WITH_TIMEOUT(!manager.state().find(id), 3000);
        // Its partial file went with it, and nothing wrote it again.
        QCOMPARE(f.folderEntries(), QStringList());
    }

    void failures_data() {
        QTest::addColumn<bool>("listsFail");
        QTest::addColumn<QString>("fileId"); // empty: the shared file's
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("notified");
        // The task keeps the full message. The notification shows its first 50 characters, up to
        // "removed " with the space, and then three dots.
        QTest::newRow("server error") << true << QString()
                                      << u"Sharing device error - file may have been removed or moved"_s
                                      << u"gone.bin - Sharing device error - file may have been removed ..."_s;
        // The notification says less than the task's message here, with no dots.
        QTest::newRow("unknown item") << false << u"no-such-id"_s << u"File not found on device"_s
                                      << u"gone.bin - File not found"_s;
    }
    void failures() {
        QFETCH(bool, listsFail);
        QFETCH(QString, fileId);
        QFETCH(QString, message);
        QFETCH(QString, notified);
        ManagerFixture f;
        SharedFile item = f.server.share(u"gone.bin"_s, "abc");
        if (!fileId.isEmpty())
            item.id = fileId;
        f.server.listsFail = listsFail;
        f.server.publish();
        f.start();
        const QString id = f.add(item);
        QTRY_COMPARE(f.status(id), DownloadStatus::failed);
        QCOMPARE(f.task(id).errorMessage, message);
        QVERIFY(!f.task(id).isPinError);
        const auto failed = f.system->titled(u"Download Failed"_s);
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed[0].notice.body, notified);
    }

    void aDeviceThatDropsTheConnection() {
        ManagerFixture f;
        DroppingProxy proxy(f.server.port());
        f.limit = 1024 * 1024;
        // Larger than what loopback sockets hold, so the drop cuts the body.
        const QByteArray content = randomBytes(24 * 1024 * 1024);
        const SharedFile item = f.server.share(u"net.bin"_s, content);
        DownloadManager &manager = f.start();
        const QString id =
            manager.addDownload({f.folder, item.id, item.name, proxy.port(), u"127.0.0.1"_s, std::nullopt, item.size});
        QTRY_VERIFY(f.task(id).downloadedBytes > 0);
        proxy.dropAll();
        // What the sockets still hold arrives at the limit first: seconds on a busy machine.
        QTRY_COMPARE_WITH_TIMEOUT(f.status(id), DownloadStatus::failed, 30000);
        QCOMPARE(f.task(id).errorMessage, u"Device disconnected"_s);
        QCOMPARE(f.task(id).errorType, DownloadErrorType::disconnected);
        const QString partial = DownloadManager::partialFilePath(f.task(id));
        // The bytes received so far outlive the failure, ready for a retry.
        QVERIFY(QFileInfo(partial).size() > 0);
        markStart(partial);

        f.limit = 0;
        // dropAll cut only the connections; the proxy still listens, so the retry reaches the
        // server by the same port.
        manager.retryDownload(id);
        QTRY_COMPARE_WITH_TIMEOUT(f.status(id), DownloadStatus::completed, 20000);
        // The retry continued the bytes on disk.
        QVERIFY(readFile(*f.task(id).savedPath) == QByteArray(16, 'R') + content.mid(16));
    }

    void twoFilesOfOneNameAndOneThatWasThere() {
        ManagerFixture f;
        const SharedFile first = f.server.share(u"same.txt"_s, "first");
        const SharedFile second = f.server.share(u"same.txt"_s, "second");
        QDir().mkpath(f.folder);
        QFile existing(f.folder + u"/same.txt"_s);
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write("mine");
        existing.close();
        f.start();
        // Each download finishes before the next is added, so the numbers are fixed: same.txt is
        // taken, the first gets (1), the second (2).
        const QString a = f.add(first);
        QTRY_COMPARE(f.status(a), DownloadStatus::completed);
        const QString b = f.add(second);
        QTRY_COMPARE(f.status(b), DownloadStatus::completed);
        QCOMPARE(f.task(a).savedPath, f.folder + u"/same (1).txt"_s);
        QCOMPARE(f.task(b).savedPath, f.folder + u"/same (2).txt"_s);
        QCOMPARE(readFile(f.folder + u"/same.txt"_s), "mine"_ba);
        QCOMPARE(readFile(*f.task(a).savedPath), "first"_ba);
        QCOMPARE(readFile(*f.task(b).savedPath), "second"_ba);
    }

    void aFullDisk() {
        ManagerFixture f;
        const QString small = f.dir.filePath(u"small"_s);
        SmallDisk disk(small);
        if (!disk.mounted())
            QSKIP("mounting a small tmpfs needs root");
        QFile other(small + u"/keep.txt"_s);
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write("untouched");
        other.close();
        // 1 MiB on top of the reserve of 1 GiB is about 1.001 GiB, which the message rounds to 1.0
        // GB.
        const SharedFile item = f.server.share(u"large.bin"_s, randomBytes(1024 * 1024));
        f.folder = small;
        f.start();
        const QString id = f.add(item);
        QTRY_COMPARE_WITH_TIMEOUT(f.status(id), DownloadStatus::failed, 10000);
        // Refused before a byte is written, with both sizes to read: the file and the 1 GiB kept free.
        QVERIFY2(f.task(id).errorMessage->startsWith(u"not enough space: needs 1.0 GB, "_s),
                 qPrintable(*f.task(id).errorMessage));
        QCOMPARE(f.task(id).errorType, DownloadErrorType::noSpace);
        QCOMPARE(f.task(id).userFriendlyError(), u"Not enough storage space"_s);
        QCOMPARE(readFile(small + u"/keep.txt"_s), "untouched"_ba);
        QCOMPARE(QDir(small).entryList(QDir::Files, QDir::Name), QStringList{u"keep.txt"_s});
    }

    void anUnwritableFolder() {
        ManagerFixture f;
        const SharedFile item = f.server.share(u"a.bin"_s, "abc");
        // A plain file in the way stops the folder from being created even for root, which missing
        // permissions would not.
        QFile blocker(f.dir.filePath(u"blocker"_s));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        f.folder = f.dir.filePath(u"blocker/sub"_s);
        f.start();
        const QString id = f.add(item);
        QTRY_COMPARE(f.status(id), DownloadStatus::failed);
        QVERIFY2(f.task(id).errorMessage->startsWith(u"Cannot create the folder "_s),
                 qPrintable(*f.task(id).errorMessage));
    }

    // Names in paths never turn into another kind of failure.
    void failureTextsFollowTheirKind_data() {
        QTest::addColumn<QString>("folderName");
        // Contains the letters pin, and backup-2500 contains 500, so sorting errors by searching
        // their text could take the folder's name for a PIN or server error.
        QTest::newRow("shopping") << u"shopping"_s;
        QTest::newRow("backup-2500") << u"backup-2500"_s;
        QTest::newRow("photos") << u"photos"_s;
    }
    void failureTextsFollowTheirKind() {
        QFETCH(QString, folderName);
        ManagerFixture f;
        const SharedFile item = f.server.share(u"a.bin"_s, "abc");
        QDir().mkpath(f.dir.filePath(folderName));
        QFile blocker(f.dir.filePath(folderName + u"/in-the-way"_s));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        f.folder = blocker.fileName() + u"/sub"_s;
        f.start();
        const QString id = f.add(item);
        QTRY_COMPARE(f.status(id), DownloadStatus::failed);
        QCOMPARE(f.task(id).errorType, DownloadErrorType::other);
        QVERIFY(!f.task(id).isPinError);
        const QString shown = f.task(id).userFriendlyError();
        QVERIFY2(shown.startsWith(u"Cannot create the folder "_s), qPrintable(shown));

        // The same folder with a device that lost the file reads as that, whatever its name.
        SharedFile gone = item;
        gone.id = u"no-such-id"_s;
        f.folder = f.dir.filePath(folderName);
        const QString missing = f.add(gone);
        QTRY_COMPARE(f.status(missing), DownloadStatus::failed);
        QCOMPARE(f.task(missing).errorType, DownloadErrorType::notFound);
        QCOMPARE(f.task(missing).userFriendlyError(), u"File not found"_s);
    }

    void aFileThatGrewAfterItWasListed() {
        ManagerFixture f;
        const SharedFile item = f.server.share(u"log.txt"_s, "first lines\n");
        const QByteArray grown = "first lines\n" + randomBytes(200 * 1024);
        QFile file(item.path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(grown);
        file.close();
        f.start();
        const QString id = f.add(item); // with the size listed before it grew
        QTRY_COMPARE_WITH_TIMEOUT(f.status(id), DownloadStatus::completed, 10000);
        QVERIFY(readFile(*f.task(id).savedPath) == grown);
        // The listed size was 12 bytes. The task ends with the size actually served, 12 + 200 *
        // 1024 = 204812.
        QCOMPARE(f.task(id).totalBytes, grown.size());
        QCOMPARE(f.task(id).downloadedBytes, grown.size());
    }

    void aFileRewrittenWhilePausedIsDownloadedAgain() {
        ManagerFixture f;
        f.limit = 100 * 1024;
        // Equal in length and different in content, so the size alone cannot show that the file
        // changed.
        const QByteArray before = randomBytes(500 * 1024, 7);
        const QByteArray after = randomBytes(500 * 1024, 8);
        const SharedFile item = f.server.share(u"doc.bin"_s, before);
        DownloadManager &manager = f.start();
        const QString id = f.add(item);
        QTRY_VERIFY(f.task(id).downloadedBytes > 0);
        manager.pauseDownload(id);
        // The task keeps the server's tag for the version its partial bytes came from.
        QVERIFY(f.task(id).etag);

        QFile file(item.path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QCOMPARE(file.write(after), after.size());
        // Moves the modification time clearly past the old one; the test is quick enough that the
        // two could otherwise be nearly the same.
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
        file.close();

        f.limit = 0;
        manager.resumeDownload(id);
        QTRY_COMPARE_WITH_TIMEOUT(f.status(id), DownloadStatus::completed, 10000);
        QVERIFY(readFile(*f.task(id).savedPath) == after);
    }

    void resumesAfterARestart_data() {
        QTest::addColumn<bool>("pauseFirst");
        QTest::newRow("saved while downloading") << false;
        QTest::newRow("saved paused") << true;
    }
    void resumesAfterARestart() {
        QFETCH(bool, pauseFirst);
        ManagerFixture f;
        f.limit = 200 * 1024;
        const QByteArray content = randomBytes(800 * 1024);
        const SharedFile item = f.server.share(u"keep.bin"_s, content, u"4711"_s);
        f.start();
        const QString id = f.add(item, u"4711"_s);
        QTRY_VERIFY(f.task(id).downloadedBytes > 100 * 1024);
        if (pauseFirst)
            f.manager->pauseDownload(id);
        const QString partial = DownloadManager::partialFilePath(f.task(id));
        f.manager.reset(); // quitting saves
        const QString saved = f.preferences.values.value(u"active_downloads"_s);
        QVERIFY(saved.contains(id));
        // The list holds null in place of the PIN, and the PIN itself goes to the credential store
        // under a name made from the task's id.
        QVERIFY(saved.contains(u"\"pin\":null"_s));
        QVERIFY(!saved.contains(u"4711"_s));
        QCOMPARE(f.credentials.values.value(DownloadPersistence::pinEntryName(id)), u"4711"_s);

        // Marked bytes on disk show that the next run continues them.
        QFile file(partial);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.size() > 100 * 1024);
        file.write(QByteArray(16, 'R'));
        file.close();

        f.limit = 0;
        // The file is locked and nobody enters the PIN again, so it has to come from the
        // credential store. Nobody calls resumeDownload either: the row saved paused also
        // continues by itself.
        f.start();
        QVERIFY(f.manager->state().find(id));
        QTRY_COMPARE_WITH_TIMEOUT(f.status(id), DownloadStatus::completed, 20000);
        QVERIFY(readFile(*f.task(id).savedPath) == QByteArray(16, 'R') + content.mid(16));
        // A finished task's PIN leaves the keyring.
        QTRY_VERIFY(!f.credentials.values.contains(DownloadPersistence::pinEntryName(id)));
    }

    void removingARunningDownloadStopsIt() {
        ManagerFixture f;
        f.limit = 50 * 1024;
        const SharedFile item = f.server.share(u"r.bin"_s, randomBytes(300 * 1024));
        const SharedFile next = f.server.share(u"n.bin"_s, "next");
        DownloadManager &manager = f.start();
        const QString id = f.add(item);
        QTRY_VERIFY(f.task(id).downloadedBytes > 0);
        manager.removeDownload(id);
        QVERIFY(!manager.state().find(id));
        // Built by hand, because the task has left the table and partialFilePath needs one.
        const QString partial = f.folder + u"/r.bin.%1.part"_s.arg(id);
        QTRY_VERIFY(!QFile::exists(partial));
        QTest::qWait(400);
        QVERIFY(!QFile::exists(partial)); // the stopped attempt does not write it again
        // And nothing of it comes back into the table.
        const QString other = f.add(next);
        QTRY_COMPARE(f.status(other), DownloadStatus::completed);
        QCOMPARE(manager.state().downloads.size(), 1);

        manager.clearCompleted();
        QVERIFY(manager.state().downloads.isEmpty());
    }

    void resumesAfterAnInterruption_data() {
        QTest::addColumn<int>("interruption");
        QTest::newRow("network lost, then a restart and a retry") << int(networkLost);
        QTest::newRow("killed before the first save") << int(killedBeforeTheFirstSave);
        QTest::newRow("sharer restarted on a new port") << int(sharerRestartedOnANewPort);
    }
    void resumesAfterAnInterruption() {
        QFETCH(int, interruption);
        ManagerFixture f;
        DroppingProxy proxy(f.server.port());
        std::unique_ptr<FileServerFixture> moved;
        // Set before start(), which passes it on. It captures moved by reference, so it finds
        // nobody until the new server exists and then answers with its port.
        f.findPeer = [&](const QString &id) -> std::optional<Peer> {
            if (id != u"sharer"_s || !moved)
                return std::nullopt;
            Peer peer;
            peer.id = id;
            peer.address = u"127.0.0.1"_s;
            peer.httpPort = moved->port();
            return peer;
        };
        f.limit = 1024 * 1024;
        // Larger than what loopback sockets hold, so a drop cuts the body.
        const QByteArray content = randomBytes(24 * 1024 * 1024);
        const SharedFile item = f.server.share(u"big.bin"_s, content);
        f.start();
        // Only the lost network goes through the proxy; the other cases talk to the server
        // directly.
        const quint16 port = interruption == networkLost ? proxy.port() : f.server.port();
        // The peer id lets the manager ask findPeer for the sharer's current address after the
        // restart.
        const QString id = f.manager->addDownload({.downloadPath = f.folder,
                                                   .fileId = item.id,
                                                   .fileName = item.name,
                                                   .httpPort = port,
                                                   .peerAddress = u"127.0.0.1"_s,
                                                   .totalBytes = item.size,
                                                   .peerId = u"sharer"_s});
        // Taken before the event loop runs, so it records the task without progress.
        const QString savedAtFirst = f.saved();
        QTRY_VERIFY(f.task(id).downloadedBytes > 64 * 1024);
        const QString partial = DownloadManager::partialFilePath(f.task(id));

        if (interruption == networkLost) {
            proxy.dropAll();
            QTRY_COMPARE_WITH_TIMEOUT(f.status(id), DownloadStatus::failed, 30000);
        }
        // Destroying the manager saves the progress, so for the kill the first snapshot is put
        // back over it.
        f.manager.reset();
        if (interruption == killedBeforeTheFirstSave)
            f.preferences.values.insert(u"active_downloads"_s, savedAtFirst); // as a kill leaves it
        if (interruption == sharerRestartedOnANewPort) {
            // The same files are now shared by a second server, and the one on the saved port is
            // gone.
            f.server.server.reset();
            moved = std::make_unique<FileServerFixture>();
            moved->shared = f.server.shared;
            moved->publish();
        }
        // Done while no manager exists, so nothing else writes the file. After the kill the saved
        // list knows of no progress, so finishing with the marks shows that the size on disk
        // decides.
        markStart(partial);

        f.limit = 0;
        f.start();
        if (interruption == networkLost) {
            // A failed download stays failed across the restart, with its bytes, until retried.
            QCOMPARE(f.status(id), DownloadStatus::failed);
            QVERIFY(f.task(id).errorMessage);
            QVERIFY(f.task(id).downloadedBytes > 0);
            f.manager->retryDownload(id);
        }
        QTRY_COMPARE_WITH_TIMEOUT(f.status(id), DownloadStatus::completed, 20000);
        QVERIFY(readFile(*f.task(id).savedPath) == QByteArray(16, 'R') + content.mid(16));
        QCOMPARE(f.folderEntries(), QStringList{u"big.bin"_s});
        if (interruption == sharerRestartedOnANewPort)
            QCOMPARE(f.task(id).httpPort, int(moved->port()));
    }

    void quittingBeforeTheKeyringAnswersKeepsTheSavedList() {
        ManagerFixture f;
        const SharedFile item = f.server.share(u"new.bin"_s, "new");
        f.saveTasks({savedTask(u"1765800000000"_s, DownloadStatus::paused, f.folder)});
        const QString before = f.saved();
        f.credentials.holdAnswers = true;

        // Quit while the PIN read is unanswered: nothing was loaded, so nothing is written.
        f.create();
        // The manager comes from create() and not start(), which would wait 5 s for a restore that
        // cannot end and then abort.
        f.add(item);
        QCOMPARE(f.saved(), before);
        f.manager.reset();
        QCOMPARE(f.saved(), before);

        // Once the answer comes, the saved download and the one added meanwhile are both kept.
        f.credentials.holdAnswers = false;
        f.start();
        const QString added = f.add(item);
        QVERIFY(f.saved().contains(u"1765800000000"_s));
        QVERIFY(f.saved().contains(added));
        f.manager->cancelDownload(u"1765800000000"_s);
    }

    void orphanedPartialFiles_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("ageSeconds");
        QTest::addColumn<bool>("removed");
        const qint64 day = DownloadManager::orphanAgeSeconds;
        // Twice the age limit is old enough to be removed; the next row has half of it and is
        // kept.
        QTest::newRow("old orphan") << u"lost.bin.1765800000001.part"_s << 2 * day << true;
        QTest::newRow("fresh orphan") << u"lost.bin.1765800000001.part"_s << day / 2 << false;
        // The name is made of old.bin and the id of the task saved by the test, so its age does
        // not matter.
        QTest::newRow("owned by a saved task") << u"old.bin.1765800000000.part"_s << 2 * day << false;
        // This name and the next lack the numeric id that partial files carry, so they may be a
        // user's own files and stay.
        QTest::newRow("not a partial file's name") << u"notes.part"_s << 2 * day << false;
        QTest::newRow("no task id in the name") << u"lost.bin.x1.part"_s << 2 * day << false;
    }
    void orphanedPartialFiles() {
        QFETCH(QString, name);
        QFETCH(qint64, ageSeconds);
        QFETCH(bool, removed);
        ManagerFixture f;
        f.saveTasks({savedTask(u"1765800000000"_s, DownloadStatus::failed, f.folder)});
        const QString path = f.folder + u"/"_s + name;
        writeFile(path, "bytes");
        setAge(path, ageSeconds);
        // An old orphan in the settings' folder, which is searched after the tasks' folders.
        f.settingsFolder = f.dir.filePath(u"settings-folder"_s);
        const QString last = f.settingsFolder + u"/x.1765800000002.part"_s;
        writeFile(last, "bytes");
        setAge(last, 2 * DownloadManager::orphanAgeSeconds);

        f.start();
        // This folder is searched last, so once its file is gone the other folder has been dealt
        // with, and a file kept there was really passed over, not merely not reached yet.
        QTRY_VERIFY(!QFile::exists(last));
        QTRY_COMPARE(QFile::exists(path), !removed);
    }

    void clearingFailedTasksRemovesTheirPartialFiles() {
        ManagerFixture f;
        const DownloadTask failed = savedTask(u"1765800000000"_s, DownloadStatus::failed, f.folder);
        f.saveTasks({failed});
        writeFile(DownloadManager::partialFilePath(failed), "0123456789");
        DownloadManager &manager = f.start();
        // Saved failed, it stays failed with its message and its bytes, offered for a retry.
        QCOMPARE(f.status(failed.id), DownloadStatus::failed);
        QCOMPARE(f.task(failed.id).errorMessage, u"Device disconnected"_s);
        QCOMPARE(f.task(failed.id).downloadedBytes, 10);

        manager.clearFailed();
        QVERIFY(!manager.state().find(failed.id));
        // The task leaves the table within the call; its file may go a little later, so that is
        // polled.
        QTRY_VERIFY(!QFile::exists(DownloadManager::partialFilePath(failed)));
        QVERIFY(!f.saved().contains(failed.id));
    }
};

// Runs with a QCoreApplication: the sockets and timers need an event loop but no display. The moc
// file is included because a class with Q_OBJECT stands in a .cpp file.
QTEST_GUILESS_MAIN(TestDownloadManager)
#include "tst_download_manager.moc"
