// The real application's window between two test hosts: A runs quillferry --headless sharing a
// file; B runs the whole application (start-up with the Linux services and real discovery, the
// real screens offscreen), and qf_screens_walk clicks through it: A appears on the home screen,
// its files open, the download completes and shows in the history. The bytes are compared.
#include "TestHost.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <memory>

using namespace qf::test;
using namespace Qt::StringLiterals;

namespace {

// An empty array means the file could not be opened or read; it never equals a real SHA-256
// digest, which has 32 bytes.
QByteArray digestOf(const QString &path) {
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    return file.open(QIODevice::ReadOnly) && hash.addData(&file) ? hash.result() : QByteArray();
}

// A file that does not exist yet reads as an empty string, so a log can be polled before the
// program has created it.
QString readAll(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The environment of one user on a host: a home of their own, errors into a file.
QStringList userCommand(const QString &home, const QString &errors, const QString &program,
                        const QStringList &arguments, const QStringList &environment = {}) {
    QStringList command{u"HOME="_s + home, u"XDG_CONFIG_HOME="_s + home + u"/.config"_s,
                        u"XDG_DATA_HOME="_s + home + u"/.local/share"_s, u"QF_ERRORS="_s + errors};
    // These follow the defaults because env applies assignments from left to right and a later one
    // for the same name wins. They must still stand before sh, since env takes the first word
    // without an equals sign as the program.
    command += environment;
    // The second sh fills $0, so "$@" starts at the program and keeps arguments with spaces whole.
    // With exec the program replaces the shell, and >> lets several runs append to one error file.
    command += QStringList{u"sh"_s, u"-c"_s, u"exec \"$@\" 2>>\"$QF_ERRORS\""_s, u"sh"_s, program};
    command += arguments;
    return command;
}

} // namespace

class TestScreensHosts : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    std::unique_ptr<TestHost> hostA_;
    std::unique_ptr<TestHost> hostB_;

    QString path(const QString &name) const { return dir_.filePath(name); }

    // Runs one command on A to its end, in the same home the headless run uses later, so the name
    // and the share set here are found there. The output is dropped; callers check the returned
    // code.
    int runOnA(const QStringList &arguments) {
        QByteArray output;
        return hostA_->runToEnd(
            u"env"_s,
            userCommand(path(u"home-a"_s), path(u"a-errors.txt"_s), QStringLiteral(QF_HOST_EXECUTABLE), arguments),
            &output, 60000);
    }

private Q_SLOTS:
    void initTestCase() {
        const QString reason = TestHost::unavailableReason();
        if (!reason.isEmpty())
            QSKIP(qPrintable(reason));
        hostA_ = std::make_unique<TestHost>(u"qfuia"_s, u"10.216.0.1/24"_s);
        hostB_ = std::make_unique<TestHost>(u"qfuib"_s, u"10.216.0.2/24"_s);
        hostA_->start();
        hostB_->start();
        // The hosts are started before they are linked, and their services come last, once the
        // link exists. Both addresses lie in one /24 network, so A and B reach each other without
        // a router.
        TestHost::link(*hostA_, *hostB_);
        hostA_->startServices();
        hostB_->startServices();
    }

    void cleanupTestCase() {
        hostA_.reset();
        hostB_.reset();
    }

    void shareDiscoverBrowseDownloadHistory() {
        QVERIFY(QDir().mkpath(path(u"home-a"_s)));
        QVERIFY(QDir().mkpath(path(u"home-b"_s)));
        const QString shared = path(u"Holiday photos.zip"_s);
        {
            QFile file(shared);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QByteArray block(64 * 1024, Qt::Uninitialized);
            for (int n = 0; n < 80; ++n) { // 5 MiB that differ from block to block
                // The byte is (i * 31 + n * 7) mod 256, so block 0 starts with 0, block 1 with 7
                // and block 2 with 14. As 7 is odd, no start repeats within 80 blocks, and a lost
                // or swapped block changes the digest.
                for (qsizetype i = 0; i < block.size(); ++i)
                    block[i] = char((i * 31 + n * 7) & 0xff);
                file.write(block);
            }
        }
        QCOMPARE(runOnA({u"config"_s, u"set"_s, u"name"_s, u"Studio Share"_s}), 0);
        QCOMPARE(runOnA({u"share"_s, shared}), 0);
        // This run logs to a file of its own, so the line waited for below cannot come from the
        // two commands before it.
        QProcess *headless = hostA_->run(u"env"_s, userCommand(path(u"home-a"_s), path(u"a-headless.txt"_s),
                                                               QStringLiteral(QF_HOST_EXECUTABLE), {u"--headless"_s}));
        QVERIFY(QTest::qWaitFor([&] { return readAll(path(u"a-headless.txt"_s)).contains(u"HTTP server started"_s); },
                                30000));

        QProcess *walk = hostB_->run(
            u"env"_s, userCommand(path(u"home-b"_s), path(u"b-walk.txt"_s), QStringLiteral(QF_SCREENS_WALK),
                                  {u"Studio Share"_s, u"Holiday photos.zip"_s}, {u"QT_QPA_PLATFORM=offscreen"_s}));
        const bool ended = walk->waitForFinished(240000);
        const QString steps = QString::fromUtf8(walk->readAllStandardOutput());
        // Output is collected even when the walk timed out, so the message shows how far it got.
        // Only the end of the error log goes into the message; the warning below prints all of it.
        const QString why = steps + readAll(path(u"b-walk.txt"_s)).right(4000);
        if (!ended || walk->exitStatus() != QProcess::NormalExit || walk->exitCode() != 0)
            qWarning().noquote() << "walk on B:\n" << steps << readAll(path(u"b-walk.txt"_s));
        // The way the process ended is checked first, because an exit code means something only
        // after a normal exit.
        QVERIFY2(ended && walk->exitStatus() == QProcess::NormalExit, qPrintable(why));
        QVERIFY2(walk->exitCode() == 0, qPrintable(why));
        for (const QString &reached : {u"device on the home screen: Studio Share"_s, u"its files listed"_s,
                                       u"download completed"_s, u"in the download history"_s})
            QVERIFY2(steps.contains(reached), qPrintable(why));
        hostB_->stopProcess(walk);

        QString downloaded;
        // The whole home of B is searched, so the test does not depend on which folder the
        // application downloads to. The file must have kept its exact name to be found.
        QDirIterator files(path(u"home-b"_s), {u"Holiday photos.zip"_s}, QDir::Files, QDirIterator::Subdirectories);
        if (files.hasNext())
            downloaded = files.next();
        QVERIFY2(!downloaded.isEmpty(), qPrintable(why));
        QCOMPARE(digestOf(downloaded), digestOf(shared));

        ::kill(pid_t(headless->processId()), SIGTERM);
        // Leaves the program up to 15 s to end by itself after SIGTERM before stopProcess is
        // called.
        headless->waitForFinished(15000);
        hostA_->stopProcess(headless);
    }
};

QTEST_GUILESS_MAIN(TestScreensHosts)
#include "tst_screens_hosts.moc"
