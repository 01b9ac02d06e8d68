// Pushes one file to a device's POST "/upload" through the transfer controller, as the program
// does, and prints how long it took and the process's resident memory before and at its peak.
#include "features/transfer/application/TransferController.h"
#include "features/transfer/data/ResumableStore.h"
#include "platform/StandardDirectories.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

using namespace qf;

namespace {

// Points all the directories at one root, so the state a transfer leaves behind lands in the
// benchmark's temporary folder and not among the user's files.
class BenchDirectories : public StandardDirectories {
public:
    explicit BenchDirectories(QString root) : root_(std::move(root)) {}
    QString documentsDirectory() const override { return root_; }
    QString applicationSupportDirectory() const override { return root_; }
    QString temporaryDirectory() const override { return root_; }
    QString downloadDirectory() const override { return root_; }
    QString preferencesBackingFile() const override { return {}; }

private:
    QString root_;
};

// Value of one line of /proc/self/status in KiB, or -1 if the file or the key is missing. "VmHWM:
// 20480 kB" gives 20480: the key is cut off, the rest trimmed, and the first word converted.
qint64 statusKib(const char *key) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qstrlen(key)).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("device port"), QStringLiteral("n"));
    const QCommandLineOption limit(QStringLiteral("limit"), QStringLiteral("bytes per second"), QStringLiteral("n"),
                                   QStringLiteral("0"));
    parser.addOptions({port, limit});
    parser.addPositionalArgument(QStringLiteral("file"), QStringLiteral("file to push"));
    parser.process(app);
    // value(0) gives an empty path when no file was named, where indexing the list would be out of
    // range.
    const QString file = parser.positionalArguments().value(0);

    // Declared before the store and the controller, so it is destroyed after them and the folder
    // exists for as long as they may use it.
    QTemporaryDir state;
    BenchDirectories directories(state.path());
    auto store = ResumableStore::initialize(directories);
    TransferEnvironment environment;
    // Answers any id with the loopback device, so the id passed to sendToPeer() below is free to
    // choose. These functions hold references to the parser, which therefore has to outlive the
    // controller.
    environment.findPeer = [&](const QString &id) {
        Peer peer;
        peer.id = id;
        peer.address = QStringLiteral("127.0.0.1");
        peer.httpPort = parser.value(port).toInt();
        return std::optional(peer);
    };
    environment.deviceName = [] { return QStringLiteral("bench"); };
    environment.bandwidthLimit = [&] { return parser.value(limit).toLongLong(); };
    environment.ownPeerId = QStringLiteral("bench-host");
    // The controller gets a bare pointer. The store was declared earlier and is destroyed later,
    // so the pointer stays valid.
    TransferController controller(store.get(), environment);

    // Read after the controller is set up, so the difference to the peak is what the push itself
    // adds.
    const qint64 before = statusKib("VmRSS:");
    QElapsedTimer clock;
    int code = 0;
    // Connected before the push starts, so its result cannot be missed. The status given to exit()
    // is what exec() returns below.
    QObject::connect(&controller, &TransferController::transferCompleted, &app, [&] { QCoreApplication::exit(0); });
    QObject::connect(&controller, &TransferController::transferFailed, &app,
                     [&](const QString &, const QString &error) {
                         std::fprintf(stderr, "failed: %s\n", error.toUtf8().constData());
                         QCoreApplication::exit(1);
                     });
    clock.start();
    controller.sendToPeer(QStringLiteral("device"), {file}, std::nullopt);
    code = app.exec();
    // Taken right after the loop ends, before the output is formatted. The figures are printed
    // after a failed push as well; the exit status tells the two apart.
    const qint64 elapsed = clock.nsecsElapsed();
    std::printf("seconds %.3f\nrss_before_kib %lld\nrss_peak_kib %lld\n", double(elapsed) / 1e9, before,
                statusKib("VmHWM:"));
    return code;
}
