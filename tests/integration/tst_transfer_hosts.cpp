/*
 * Pushes files from one device to another over a link between two test hosts and checks the result
 * on both sides. The devices are separate processes driven by text commands; the helpers here poll
 * their JSON answers until a job ends or a question appears. The tests share both devices and B's
 * inbox and build on each other in the order they are declared: the first needs A to be unknown to
 * B, the second makes A trusted, and the later ones rely on that. A test that changes a setting
 * for its own purpose therefore puts it back at its end.
 */
#include "DiscoveryPeer.h"
#include "TestHost.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <memory>

using namespace qf;
using namespace qf::test;
using namespace Qt::StringLiterals;

namespace {

// Gives an empty string when the key is missing, the value is not a string or the whole object is
// null, so a job that was not found simply fails a comparison. The key is looked up first because
// operator[] on a const Json needs it to exist.
QString text(const Json &value, const char *key) {
    return value.contains(key) && value[key].is_string() ? QString::fromStdString(value[key].get<std::string>())
                                                         : QString();
}

// Reads the file through the hash instead of loading it whole. An empty result means it could not
// be opened or read.
QByteArray digestOf(const QString &path) {
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    return file.open(QIODevice::ReadOnly) && hash.addData(&file) ? hash.result() : QByteArray();
}

// A file of `size` bytes that differ from block to block.
void writePattern(const QString &path, qint64 size) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    QByteArray block(1024 * 1024, Qt::Uninitialized);
    // Every 8-byte word holds its own offset in the file: the second word of block 1 is 1048576 +
    // 8 = 1048584. The last write is cut to what remains, so a size of 65536 takes only the first
    // 64 KiB of one block.
    for (qint64 written = 0, n = 0; written < size; written += block.size(), ++n) {
        for (qsizetype i = 0; i < block.size(); i += 8)
            qToLittleEndian<qint64>(n * block.size() + i, block.data() + i);
        file.write(block.constData(), std::min<qint64>(block.size(), size - written));
    }
}

} // namespace

// Two test hosts, each running a device with the real file server: A pushes to B.
class TestTransferHosts : public QObject {
    Q_OBJECT

    std::unique_ptr<TestHost> hostA_;
    std::unique_ptr<TestHost> hostB_;
    // Declared after the hosts, so the devices are destroyed before them even without
    // cleanupTestCase.
    std::unique_ptr<DiscoveryPeer> a_;
    std::unique_ptr<DiscoveryPeer> b_;
    QTemporaryDir files_;
    QString inboxB_;

    QString idOf(const DiscoveryPeer &peer) const { return text(peer.ready(), "id"); }
    // Hidden files count too, so a partial file under a dot name would also show. The list is
    // sorted by name, which lets tests address entries by position.
    QStringList inbox() const {
        return QDir(inboxB_).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    // The job of that id on a device, as its transfer list shows it now.
    Json job(DiscoveryPeer &device, const QString &id) {
        const Json listed = device.command(u"transfers"_s);
        for (const Json &entry : listed.value("transfers", Json::array()))
            if (text(entry, "id") == id)
                return entry;
        // Becomes a null Json, which callers test with is_null().
        return nullptr;
    }
    // Polls the device's job list until the job is in one of the three end states. The result is
    // null when the job never appeared in the list.
    Json waitForEnd(DiscoveryPeer &device, const QString &id, int timeoutMs = 60000) {
        Json found;
        // Callers check the state they get: the last one seen when the time runs out.
        (void)QTest::qWaitFor(
            [&] {
                found = job(device, id);
                const QString state = text(found, "state");
                return state == u"completed"_s || state == u"failed"_s || state == u"cancelled"_s;
            },
            timeoutMs);
        return found;
    }
    // The first push B asks about, once it does.
    Json waitForQuestion() {
        Json found;
        (void)QTest::qWaitFor(
            [&] {
                // Each round asks B again, because pending requests are reported only in reply to
                // this command.
                const Json listed = b_->command(u"incoming"_s);
                const Json requests = listed.value("requests", Json::array());
                if (!requests.empty())
                    found = requests.front();
                return !found.is_null();
            },
            20000);
        return found;
    }
    // Returns the id of the new job, or an empty string when A refused the command. The device
    // splits its command line at spaces, so the path must not contain one, while words after the
    // path are joined again as the text to send.
    QString send(const QString &path, const QString &extraText = {}) {
        // Without extra text the pattern leaves a space at the end, which trimmed() removes.
        const Json reply = a_->command(u"send %1 %2 %3"_s.arg(idOf(*b_), path, extraText).trimmed());
        if (!reply.contains("id"))
            qWarning("send failed: %s", reply.dump().c_str());
        return text(reply, "id");
    }

private Q_SLOTS:
    void initTestCase() {
        const QString reason = TestHost::unavailableReason();
        if (!reason.isEmpty())
            QSKIP(qPrintable(reason));
        inboxB_ = files_.filePath(u"inbox-b"_s);
        QVERIFY(QDir().mkpath(inboxB_));
        hostA_ = std::make_unique<TestHost>(u"qfsend"_s, u"10.214.0.1/24"_s);
        hostB_ = std::make_unique<TestHost>(u"qfrecv"_s, u"10.214.0.2/24"_s);
        hostA_->start();
        hostB_->start();
        TestHost::link(*hostA_, *hostB_);
        hostA_->startServices();
        hostB_->startServices();
        a_ = std::make_unique<DiscoveryPeer>(*hostA_, u"Sender"_s,
                                             QStringList{u"--downloads"_s, files_.filePath(u"inbox-a"_s)});
        // Auto-accept is on, but B trusts nobody yet, so it still asks about the first push. A
        // question left open is declined after 8 s.
        b_ = std::make_unique<DiscoveryPeer>(
            *hostB_, u"Receiver"_s,
            QStringList{u"--auto-accept"_s, u"--downloads"_s, inboxB_, u"--answer-within-ms"_s, u"8000"_s});
        // Each must know the other at its address: A to send, B to accept A.
        for (auto [viewer, seen] : {std::pair{a_.get(), b_.get()}, std::pair{b_.get(), a_.get()}}) {
            const QString id = idOf(*seen);
            // The list read so far is looked at first: waitFor sees only lines still to come, and
            // a device that already knows the other may print no further change.
            const bool listed =
                DiscoveryPeer::findPeer(viewer->peers(), id) ||
                !viewer->waitFor([&](const Json &line) { return DiscoveryPeer::findPeer(line, id) != nullptr; }, 15000)
                     .is_null();
            QVERIFY2(listed, qPrintable(id + u" was never discovered"_s));
        }
        writePattern(files_.filePath(u"small.bin"_s), 65536);
    }

    void cleanupTestCase() {
        // The devices go first, since each holds a plain pointer to a process that its host
        // started.
        a_.reset();
        b_.reset();
        hostA_.reset();
        hostB_.reset();
    }

    void anUntrustedSenderIsAskedAboutAndDeclinedNothingIsWritten() {
        const QString id = send(files_.filePath(u"small.bin"_s));
        QVERIFY(!id.isEmpty());
        const Json question = waitForQuestion();
        QVERIFY2(!question.is_null(), "B never asked");
        QCOMPARE(text(question, "senderId"), idOf(*a_));
        QCOMPARE(text(question, "senderName"), u"Sender"_s);
        QCOMPARE(text(question, "fileName"), u"small.bin"_s);
        QCOMPARE(question.value("size", 0LL), 65536LL);
        QCOMPARE(text(question, "fingerprint"), text(a_->ready(), "fingerprint"));
        b_->command(u"answer "_s + text(question, "id") + u" no"_s);
        // The refusal reaches A as an ordinary failure with a message, not as a cancellation.
        const Json ended = waitForEnd(*a_, id);
        QCOMPARE(text(ended, "state"), u"failed"_s);
        QCOMPARE(text(ended, "errorMessage"), u"The device did not accept the transfer"_s);
        QVERIFY(inbox().isEmpty());
        // A declined push leaves no job in B's list either.
        QVERIFY(b_->command(u"transfers"_s)["transfers"].empty());
    }

    void aTrustedPushArrivesWhole() {
        // From here on B trusts A, which the following tests depend on. Together with auto-accept
        // this lets pushes through without a question.
        b_->command(u"trust "_s + idOf(*a_));
        const QString big = files_.filePath(u"big.bin"_s);
        writePattern(big, 64LL * 1024 * 1024);
        // The text contains a letter of two bytes in UTF-8, so an encoding mistake on the way
        // would show in the note and in the byte count below.
        const QString id = send(big, u"héllo from A"_s);
        const Json ended = waitForEnd(*a_, id, 120000);
        QVERIFY2(text(ended, "state") == u"completed"_s, ended.dump().c_str());

        // The first test left the inbox empty, so these two entries are this push: the file, and
        // the text saved as a file of its own. Sorted by name, big.bin comes before text_.
        QStringList received = inbox();
        QCOMPARE(received.size(), 2);
        QCOMPARE(received[0], u"big.bin"_s);
        QCOMPARE(digestOf(inboxB_ + u"/big.bin"_s), digestOf(big));
        QVERIFY(received[1].startsWith(u"text_"_s));
        QFile note(inboxB_ + u"/"_s + received[1]);
        QVERIFY(note.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(note.readAll()), u"héllo from A"_s);

        // Both items of the push are one received job on B, under the job's id.
        const Json onB = job(*b_, id);
        QVERIFY2(!onB.is_null(), b_->command(u"transfers"_s).dump().c_str());
        QCOMPARE(text(onB, "state"), u"completed"_s);
        QCOMPARE(text(onB, "senderPeerId"), idOf(*a_));
        QCOMPARE(onB["items"].size(), size_t(2));
        // Sizes are counted in bytes, not characters: the 12 characters of the text take 13 bytes,
        // which gives 67108864 + 13 = 67108877.
        QCOMPARE(onB.value("totalBytes", 0LL), 64LL * 1024 * 1024 + QByteArray("héllo from A").size());
    }

    void theSendersIdFromAnotherAddressIsRefused() {
        // A third address on A's side of the link names A in its request.
        QVERIFY(hostA_->runToEnd(u"ip"_s,
                                 {u"addr"_s, u"add"_s, u"10.214.0.9/24"_s, u"dev"_s, hostA_->interfaceName()}) == 0);
        const QStringList before = inbox();
        QByteArray output;
        // The port is the one B announced in its ready line.
        const QString url =
            u"http://%1:%2/upload"_s.arg(hostB_->ipAddress(), QString::number(b_->ready().value("httpPort", 0)));
        const int code = hostA_->runToEnd(u"curl"_s,
                                          {u"-s"_s, u"-o"_s, u"/dev/null"_s, u"-w"_s, u"%{http_code}"_s,
                                           u"--interface"_s, u"10.214.0.9"_s, u"-H"_s, u"x-sender-id: "_s + idOf(*a_),
                                           u"-H"_s, u"x-filename: forged.txt"_s, u"--data-binary"_s, u"forged"_s, url},
                                          &output);
        // Without -f, curl also ends with 0 on a 403, so this only proves that B answered; the
        // status is checked next.
        QCOMPARE(code, 0);
        QCOMPARE(output, "403"_ba);
        QCOMPARE(inbox(), before);
    }

    void cancellingHalfWayEndsThePushAndLeavesNothing() {
        const QString huge = files_.filePath(u"huge.bin"_s);
        QFile file(huge);
        // resize() gives the file its length without writing 1 GiB of data. Its content does not
        // matter, because the push never completes.
        QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(1024LL * 1024 * 1024));
        file.close();
        // Slow enough that half-way is reached well before the end.
        a_->command(u"limit "_s + QString::number(64 * 1024 * 1024));
        const QStringList before = inbox();
        const QString id = send(huge);
        // At 67108864 bytes a second the whole file takes about 16 s and half of it about 8 s,
        // which leaves ample time between this poll and the end for the cancel.
        QVERIFY(QTest::qWaitFor([&] { return job(*a_, id).value("sentBytes", 0LL) >= 512LL * 1024 * 1024; }, 60000));
        a_->command(u"cancel "_s + id);
        // Checked without waiting: the job must already be cancelled when A replies to the
        // command.
        QCOMPARE(text(job(*a_, id), "state"), u"cancelled"_s);
        // B ends the request at once and keeps no part of the file.
        QTest::qWait(1000);
        QCOMPARE(inbox(), before);
        QVERIFY(job(*b_, id).is_null());
        // Keeps the limit of this test from slowing the next one.
        a_->command(u"limit 0"_s);
    }

    // A receiver with the default settings (auto-accept off) asks once for the whole push.
    void withDefaultSettingsAPushArrivesOnceAccepted() {
        // A is still trusted from the earlier test, so this switch alone makes B ask again.
        b_->command(u"autoaccept 0"_s);
        const QString path = files_.filePath(u"accepted.bin"_s);
        writePattern(path, 300 * 1024);
        const QString id = send(path, u"and a note"_s);
        const Json question = waitForQuestion();
        QVERIFY2(!question.is_null(), "B never asked");
        // The note counts as a second file, and its 10 bytes are part of the total: 307200 + 10 =
        // 307210.
        QCOMPARE(question.value("fileCount", 0), 2);
        QCOMPARE(question.value("totalSize", 0LL), 300LL * 1024 + QByteArray("and a note").size());
        b_->command(u"answer "_s + text(question, "id") + u" yes"_s);
        const Json ended = waitForEnd(*a_, id);
        QVERIFY2(text(ended, "state") == u"completed"_s, ended.dump().c_str());
        QCOMPARE(digestOf(inboxB_ + u"/accepted.bin"_s), digestOf(path));
        // The note of the same push was not asked about again.
        QVERIFY(b_->command(u"incoming"_s).value("requests", Json::array()).empty());
        QCOMPARE(job(*b_, id)["items"].size(), size_t(2));
        // Returns B to the setting it was started with.
        b_->command(u"autoaccept 1"_s);
    }
};

QTEST_GUILESS_MAIN(TestTransferHosts)
#include "tst_transfer_hosts.moc"
