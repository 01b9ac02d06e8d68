/*
 * Downloads files between two linked test hosts and compares SHA-256 digests of the served and the
 * saved copies, through pauses, kills and restarts. Device wraps one program on a host: it writes
 * a command line, takes the next JSON line with event "state" as the reply, and polls that state
 * until a condition holds. One server on host A is shared by the tests, while each test starts a
 * receiver on host B with its own state and folder. Speed limits stretch the transfers so that the
 * tests can step in midway.
 */
#include "TestHost.h"
#include "common/utils/Json.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <memory>

using namespace qf;
using namespace qf::test;
using namespace Qt::StringLiterals;

namespace {

// Used twice, to start the server and in each "get" command, so both sides agree.
constexpr quint16 frontPort = 18080;
// With the limits used below this takes about 4 s at 16 MiB/s, 8 s at 8 MiB/s and 11 s at 6 MiB/s;
// the points at which the tests interrupt depend on it.
constexpr qint64 bigSize = 64 * 1024 * 1024;
const QString pin = u"7391"_s;

// An unreadable file gives a text that no hex digest can equal, so the comparison fails and names
// the path. The file is fed to the hash as a device and need not fit in memory.
QByteArray sha256(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<missing " + path.toUtf8() + '>';
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result().toHex();
}

// The seed fixes the content, so each run serves the same bytes. Random data also makes lost,
// repeated or swapped blocks show up in the digest.
void writeRandom(const QString &path, qint64 size, quint32 seed) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    QRandomGenerator generator(seed);
    QByteArray block(1024 * 1024, Qt::Uninitialized);
    // The last round writes only what is left. For 3 MiB + 5 bytes, three full blocks are followed
    // by a fourth of which 5 bytes are written.
    for (qint64 written = 0; written < size; written += block.size()) {
        // The generator fills 32-bit words, so the count is the block size divided by 4: 262,144
        // words for 1 MiB.
        generator.fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
        file.write(block.constData(), std::min<qint64>(block.size(), size - written));
    }
}

// One device program in a test host, spoken to by lines of text and JSON.
class Device {
public:
    // Returns only once the program has reported itself ready, so commands can follow at once. The
    // host starts the process and also ends it, in stop().
    Device(TestHost &host, const QStringList &arguments, const QString &log) : host_(host) {
        process_ = host.run(QStringLiteral(QF_DOWNLOAD_PEER), arguments, log);
        // The object check comes first because looking up a key in any other kind of JSON value
        // fails. The same order is kept in command().
        ready_ = next([](const Json &line) { return line.is_object() && line.value("event", "") == "ready"; }, 15000);
        if (ready_.is_null())
            throw std::runtime_error("the device did not start");
    }
    ~Device() { stop(); }

    const Json &ready() const { return ready_; }

    // Replies carry no mark of the command they belong to, so commands must go out one at a time.
    // Null means that no state line came within 10 s.
    Json command(const QString &line) {
        process_->write(line.toUtf8() + '\n');
        return next([](const Json &reply) { return reply.is_object() && reply.value("event", "") == "state"; }, 10000);
    }

    // Null stands both for "no reply" and for "no such download"; callers treat the two alike.
    Json task(const QString &id) {
        const Json state = command(u"state"_s);
        if (!state.is_object())
            return Json();
        for (const Json &task : state.value("downloads", Json::array())) {
            if (task.value("id", "") == id.toStdString())
                return task;
        }
        return Json();
    }

    // Polls the task until `done` holds for it; null when the time is up.
    Json waitFor(const QString &id, const std::function<bool(const Json &)> &done, int timeoutMs = 60000) {
        // The deadline is looked at between polls, and one poll may itself wait up to 10 s for a
        // reply, so the call can outlast its timeout. Conditions should hold for longer than the
        // 100 ms pause, or a poll may miss them.
        QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            const Json t = task(id);
            if (!t.is_null() && done(t))
                return t;
            QTest::qWait(100);
        }
        return Json();
    }

    // SIGKILL gives the program no chance to save or say goodbye, which is what the crash tests
    // need. stop() then lets the host clear up the process.
    void kill() {
        if (process_)
            ::kill(pid_t(process_->processId()), SIGKILL);
        stop();
    }
    void stop() {
        if (process_)
            host_.stopProcess(process_);
        // Clearing the pointer makes a second stop() harmless, as when the destructor runs after
        // kill().
        process_ = nullptr;
    }

private:
    // Lines that do not match are dropped for good, including text that is not JSON. Lines behind
    // the matching one stay buffered for the next call.
    Json next(const std::function<bool(const Json &)> &matches, int timeoutMs) {
        QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            // Complete lines already buffered are used up before waiting for more, because no new
            // data may arrive to end the wait.
            while (process_->canReadLine()) {
                const QByteArray line = process_->readLine().trimmed();
                try {
                    const Json value = json::parse(line);
                    if (matches(value))
                        return value;
                } catch (const FormatError &) {
                }
            }
            // Short waits let the deadline be checked about every 50 ms.
            process_->waitForReadyRead(50);
        }
        return Json();
    }

    // Only a reference, so the host must outlive the device.
    TestHost &host_;
    QProcess *process_ = nullptr;
    Json ready_;
};

// Accepts the null of a timed-out wait and answers false, so a check after a timeout fails
// normally.
bool isStatus(const Json &task, const char *status) { return task.is_object() && task.value("status", "") == status; }
qint64 bytesOf(const Json &task) { return task.is_object() ? task.value("downloadedBytes", qint64(0)) : 0; }

} // namespace

// Host A shares a 64 MiB file and a PIN-protected one; host B downloads them over a veth pair.
class TestDownloadHosts : public QObject {
    Q_OBJECT

    std::unique_ptr<TestHost> hostA_;
    std::unique_ptr<TestHost> hostB_;
    QTemporaryDir dir_;
    QString served_;
    QByteArray bigHash_;
    QByteArray secretHash_;
    // Declared after the host so that it is also destroyed before it.
    std::unique_ptr<Device> server_;

    // The PIN follows the path after "=". The new Device is built before the old one is released,
    // so the port must be free already: the restart test kills the old server first.
    void startServer() {
        server_ = std::make_unique<Device>(*hostA_,
                                           QStringList{u"--serve"_s, u"--front-port"_s, QString::number(frontPort),
                                                       u"--share"_s, served_ + u"/big.bin"_s, u"--share"_s,
                                                       served_ + u"/secret.bin="_s + pin, u"--share"_s,
                                                       served_ + u"/locked.bin="_s + pin},
                                           u"server"_s);
    }

    // The name selects the state and download folders. Reusing a name continues from what that
    // receiver saved; a new name starts empty.
    std::unique_ptr<Device> receiver(const QString &name, qint64 limit = 0) {
        const QString state = dir_.filePath(name + u"-state"_s);
        return std::make_unique<Device>(*hostB_,
                                        QStringList{u"--receive"_s, u"--state"_s, state, u"--folder"_s,
                                                    dir_.filePath(name + u"-in"_s), u"--limit"_s,
                                                    QString::number(limit)},
                                        name);
    }

    QString get(Device &device, const QString &fileId, qint64 size, const QString &withPin = {}) {
        QString line = u"get %1 %2 %3 %3 %4"_s.arg(hostA_->ipAddress()).arg(frontPort).arg(fileId).arg(size);
        if (!withPin.isEmpty())
            line += u' ' + withPin;
        const Json reply = device.command(line);
        return reply.is_object() ? QString::fromStdString(reply.value("id", "")) : QString();
    }

    // The path may be absent from a download that did not finish; the empty result then makes
    // sha256() report a missing file.
    static QString savedPath(const Json &task) {
        return task.is_object() && task["savedPath"].is_string()
                   ? QString::fromStdString(task["savedPath"].get<std::string>())
                   : QString();
    }

private Q_SLOTS:
    void initTestCase() {
        const QString reason = TestHost::unavailableReason();
        if (!reason.isEmpty())
            QSKIP(qPrintable(reason));
        served_ = dir_.filePath(u"served"_s);
        QDir().mkpath(served_);
        writeRandom(served_ + u"/big.bin"_s, bigSize, 1);
        // The 5 extra bytes keep the size off any round block boundary, so a short last piece is
        // covered too.
        writeRandom(served_ + u"/secret.bin"_s, 3 * 1024 * 1024 + 5, 2);
        // A copy of the big file, so bigHash_ serves for both.
        QVERIFY(QFile::copy(served_ + u"/big.bin"_s, served_ + u"/locked.bin"_s));
        bigHash_ = sha256(served_ + u"/big.bin"_s);
        secretHash_ = sha256(served_ + u"/secret.bin"_s);
        hostA_ = std::make_unique<TestHost>(u"qfserve"_s, u"10.213.1.1/24"_s);
        hostB_ = std::make_unique<TestHost>(u"qfget"_s, u"10.213.1.2/24"_s);
        hostA_->start();
        hostB_->start();
        TestHost::link(*hostA_, *hostB_);
        startServer();
    }

    void cleanupTestCase() {
        server_.reset();
        hostB_.reset();
        hostA_.reset();
    }

    void wholeFiles() {
        auto device = receiver(u"whole"_s);
        const QString big = get(*device, u"big.bin"_s, bigSize);
        const QString secret = get(*device, u"secret.bin"_s, 3 * 1024 * 1024 + 5, pin);
        // The wait ends on any status other than the two that precede a result, so a failure shows
        // at once in the dump and not after the timeout.
        const Json bigDone =
            device->waitFor(big, [](const Json &t) { return !isStatus(t, "downloading") && !isStatus(t, "queued"); });
        const Json secretDone = device->waitFor(
            secret, [](const Json &t) { return !isStatus(t, "downloading") && !isStatus(t, "queued"); });
        QVERIFY2(isStatus(bigDone, "completed"), bigDone.dump().c_str());
        QVERIFY2(isStatus(secretDone, "completed"), secretDone.dump().c_str());
        QCOMPARE(sha256(savedPath(bigDone)), bigHash_);
        QCOMPARE(sha256(savedPath(secretDone)), secretHash_);
    }

    void pausedHalfWayAndResumed() {
        auto device = receiver(u"paused"_s, 16 * 1024 * 1024);
        const QString id = get(*device, u"big.bin"_s, bigSize);
        // Half is reached after about 2 s at this limit, leaving about as long to get the pause
        // in.
        QVERIFY(!device->waitFor(id, [](const Json &t) { return bytesOf(t) >= bigSize / 2; }).is_null());
        device->command(u"pause "_s + id);
        QVERIFY(isStatus(device->task(id), "paused"));
        QTest::qWait(500);
        device->command(u"resume "_s + id);
        const Json done =
            device->waitFor(id, [](const Json &t) { return isStatus(t, "completed") || isStatus(t, "failed"); });
        QVERIFY2(isStatus(done, "completed"), done.dump().c_str());
        // A resume at the wrong offset could still end as "completed"; the digest would show the
        // gap or overlap.
        QCOMPARE(sha256(savedPath(done)), bigHash_);
    }

    void killedHalfWayAndStartedAgain() {
        auto device = receiver(u"killed"_s, 6 * 1024 * 1024);
        // The protected copy: the PIN has to come back from the credential store after the kill.
        const QString id = get(*device, u"locked.bin"_s, bigSize, pin);
        // Past one periodic save (5 s), well before the end (about 11 s).
        QTest::qWait(6500);
        const Json before = device->task(id);
        // If the transfer had already ended, the kill would interrupt nothing.
        QVERIFY(isStatus(before, "downloading"));
        device->kill();
        const QString partial = dir_.filePath(u"killed-in/locked.bin.%1.part"_s.arg(id));
        // A missing file has size 0, so the check below also proves that the partial file exists
        // under this name.
        const qint64 onDisk = QFileInfo(partial).size();
        QVERIFY2(onDisk > 0 && onDisk < bigSize, qPrintable(QString::number(onDisk)));

        device = receiver(u"killed"_s, 6 * 1024 * 1024);
        // The first figure is the one saved before the kill; the next one is the new attempt's.
        const Json restored = device->task(id);
        QVERIFY(!restored.is_null());
        const qint64 savedCount = bytesOf(restored);
        QVERIFY(savedCount > 0);
        // The saved count can lag behind the disk: a save at 5 s holds about 30 MiB while about 39
        // MiB are written at 6.5 s. A changed figure therefore comes from the new attempt, and one
        // that began at zero would stay below onDisk.
        const Json resumed = device->waitFor(id, [savedCount](const Json &t) { return bytesOf(t) != savedCount; });
        QVERIFY(!resumed.is_null());
        // It goes on from the bytes on disk instead of starting over.
        QVERIFY2(bytesOf(resumed) >= onDisk, resumed.dump().c_str());
        const Json done =
            device->waitFor(id, [](const Json &t) { return isStatus(t, "completed") || isStatus(t, "failed"); });
        QVERIFY2(isStatus(done, "completed"), done.dump().c_str());
        QCOMPARE(sha256(savedPath(done)), bigHash_);
    }

    void servingDeviceRestartedMidDownload() {
        auto device = receiver(u"restart"_s, 8 * 1024 * 1024);
        const QString id = get(*device, u"big.bin"_s, bigSize);
        // A quarter is 16 MiB, about 2 s in, with some 6 s of transfer still to go when the server
        // is killed.
        QVERIFY(!device->waitFor(id, [](const Json &t) { return bytesOf(t) >= bigSize / 4; }).is_null());
        server_->kill();
        const Json failed = device->waitFor(
            id, [](const Json &t) { return isStatus(t, "failed"); }, 30000);
        QVERIFY2(!failed.is_null(), device->task(id).dump().c_str());
        const QString message = failed["errorMessage"].is_string()
                                    ? QString::fromStdString(failed["errorMessage"].get<std::string>())
                                    : QString();
        // The text must exist and stay short enough to show to a user.
        QVERIFY2(!message.isEmpty() && message.size() < 120, qPrintable(message));
        // The server has to listen again before the retry, which uses the same id and so carries
        // on the same download.
        startServer();
        device->command(u"retry "_s + id);
        const Json done =
            device->waitFor(id, [](const Json &t) { return isStatus(t, "completed") || isStatus(t, "failed"); });
        QVERIFY2(isStatus(done, "completed"), done.dump().c_str());
        QCOMPARE(sha256(savedPath(done)), bigHash_);
    }
};

QTEST_GUILESS_MAIN(TestDownloadHosts)
#include "tst_download_hosts.moc"
