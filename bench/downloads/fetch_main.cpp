// Downloads files through the download thread for benchmarks, the way the manager hands them
// over, and prints what the process measured of itself:
//   seconds <wall> cpu <user+sys seconds> idle_kib <RSS before> peak_kib <peak RSS> max_timer_delay_ms <n>
// The timer figure is the longest lateness of a 16 ms timer on the main thread during the run;
// with --idle-ms the program only runs that timer, as the reference of the same machine.
#include "LinuxConfinedFileSystem.h"
#include "features/downloads/data/DownloadIsolateWorker.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <cstdio>
#include <sys/resource.h>

using namespace qf;

namespace {

// Reads one figure of this process from /proc/self/status, or -1 if the file or the key is
// missing. For "VmRSS:    5120 kB" the key is cut off, the blanks are trimmed and the first word,
// 5120, is returned. The key has to include its colon, or the number would not be the first word
// left.
qint64 statusKib(const char *key) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(qstrlen(key)).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// User plus system time of the whole process. RUSAGE_SELF covers all its threads, so work on the
// download thread is counted too. A total of 1 s and 250000 µs gives 1.25.
double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("server port"), QStringLiteral("n"));
    const QCommandLineOption folder(QStringLiteral("folder"), QStringLiteral("destination"), QStringLiteral("dir"));
    const QCommandLineOption limit(QStringLiteral("limit"), QStringLiteral("bytes per second"), QStringLiteral("n"),
                                   QStringLiteral("0"));
    const QCommandLineOption size(QStringLiteral("size"), QStringLiteral("expected bytes per file"),
                                  QStringLiteral("n"), QStringLiteral("-1"));
    const QCommandLineOption idleOnly(QStringLiteral("idle-ms"),
                                      QStringLiteral("only run the timer this long (reference)"), QStringLiteral("ms"),
                                      QStringLiteral("0"));
    parser.addOptions({port, folder, limit, size, idleOnly});
    parser.addPositionalArgument(QStringLiteral("ids"), QStringLiteral("file ids to fetch, each as its own download"));
    parser.process(app);

    DownloadIsolateWorker worker(std::make_shared<LinuxConfinedFileSystem>());
    // Started before the baseline is read, so the memory of the idle worker is part of idle_kib
    // and not of the growth.
    worker.start();
    QTimer ticker;
    // The default coarse timer may be off by some percent of its interval, which would show up as
    // lateness here.
    ticker.setTimerType(Qt::PreciseTimer);
    QElapsedTimer sinceTick;
    qint64 worstDelay = 0;
    QObject::connect(&ticker, &QTimer::timeout, &app, [&] {
        // A tick 21 ms after the last one counts as 5 ms late. An early tick gives a negative
        // number, which never replaces the starting value 0.
        worstDelay = std::max(worstDelay, sinceTick.elapsed() - 16);
        sinceTick.start();
    });

    // Runs half a second into the event loop, so start-up work does not disturb the baselines.
    // Capturing by reference works because main()'s locals live until exec() returns.
    QTimer::singleShot(500, &app, [&] {
        const qint64 idle = statusKib("VmRSS:");
        const double cpuBefore = cpuSeconds();
        // On the heap because this lambda returns long before the callbacks run. They copy the
        // pointer; a reference to a local of this lambda would dangle. The same holds for `left`.
        auto *clock = new QElapsedTimer;
        clock->start();
        sinceTick.start();
        ticker.start(16);
        if (parser.value(idleOnly).toInt() > 0) {
            QTimer::singleShot(parser.value(idleOnly).toInt(), &app, [&, clock] {
                std::printf("seconds %.3f max_timer_delay_ms %lld\n", double(clock->nsecsElapsed()) / 1e9, worstDelay);
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
            // The reference run starts no download, so its figure shows the timer lateness of the
            // machine by itself.
            return;
        }
        const QStringList ids = parser.positionalArguments();
        auto *left = new int(int(ids.size()));
        int n = 0;
        for (const QString &id : ids) {
            DownloadIsolateWorker::Request request;
            // The running number keeps partial files apart when the same id is given twice: "a"
            // and "a" become a.1.part and a.2.part in the folder.
            request.downloadId = QString::number(++n);
            request.peerAddress = QStringLiteral("127.0.0.1");
            request.httpPort = parser.value(port).toInt();
            request.fileId = id;
            request.folder = parser.value(folder);
            request.fileName = id;
            request.partialPath = request.folder + QLatin1Char('/') + id + QLatin1Char('.') + request.downloadId +
                                  QStringLiteral(".part");
            request.expectedBytes = parser.value(size).toLongLong();
            request.bandwidthLimit = parser.value(limit).toLongLong();
            worker.downloadFile(
                request, {}, [&, left, idle, cpuBefore, clock](const DownloadIsolateWorker::Outcome &outcome) {
                    // The first failure ends the program with status 1 and prints no figures, so a
                    // partial run cannot be mistaken for a result.
                    if (const auto *failure = std::get_if<DownloadFailure>(&outcome)) {
                        std::fprintf(stderr, "failed: %s\n", qPrintable(failure->error));
                        QCoreApplication::exit(1);
                        return;
                    }
                    // Only the last outcome goes on to print. The counter is a plain int, so this
                    // relies on the outcomes being delivered on one thread.
                    if (--*left > 0)
                        return;
                    // VmHWM is the kernel's high-water mark of resident memory, so one reading at
                    // the end is enough to get the peak.
                    std::printf("seconds %.3f cpu %.3f idle_kib %lld peak_kib %lld max_timer_delay_ms %lld\n",
                                double(clock->nsecsElapsed()) / 1e9, cpuSeconds() - cpuBefore, idle,
                                statusKib("VmHWM:"), worstDelay);
                    std::fflush(stdout);
                    QCoreApplication::exit(0);
                });
        }
    });
    return app.exec();
}
