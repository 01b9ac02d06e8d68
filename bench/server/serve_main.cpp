// Runs the file server alone for benchmarks: shares the given files (each as many times as
// --copies says), accepts every upload into --downloads, and prints "port <n>" once listening.
#include "LinuxServerSystemCalls.h"
#include "common/utils/Ids.h"
#include "features/transfer/data/HttpFileServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <csignal>
#include <cstdio>

using namespace qf;

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    std::signal(SIGPIPE, SIG_IGN); // a client that leaves mid-response ends only that response
    QCommandLineParser parser;
    const QCommandLineOption limit(QStringLiteral("limit"), QStringLiteral("bytes per second"), QStringLiteral("n"),
                                   QStringLiteral("0"));
    const QCommandLineOption copies(QStringLiteral("copies"), QStringLiteral("times each file is shared"),
                                    QStringLiteral("n"), QStringLiteral("1"));
    const QCommandLineOption downloads(QStringLiteral("downloads"), QStringLiteral("upload folder"),
                                       QStringLiteral("dir"), QStringLiteral("/tmp"));
    parser.addOptions({limit, copies, downloads});
    parser.addPositionalArgument(QStringLiteral("files"), QStringLiteral("files to share"));
    parser.process(app);

    QList<SharedFile> shared;
    for (const QString &path : parser.positionalArguments()) {
        // With --copies 0 nothing is shared, and the server runs with an empty list.
        for (int i = 0; i < parser.value(copies).toInt(); ++i) {
            SharedFile item;
            // The first copy uses the file name as its id, so a client can request it without
            // reading the listing first. Further copies need ids of their own and get random ones,
            // though they all point to the same file on disk.
            item.id = i == 0 ? QFileInfo(path).fileName() : newUuid();
            item.name = QFileInfo(path).fileName();
            item.path = QFileInfo(path).absoluteFilePath();
            item.size = QFileInfo(path).size();
            item.sharedAt = LocalDateTime::now();
            shared.append(item);
        }
    }
    auto snapshot = std::make_shared<FileServerSnapshot>();
    snapshot->downloadPath = parser.value(downloads);
    snapshot->sharedFiles = shared;
    snapshot->bandwidthLimit = parser.value(limit).toLongLong();
    FileServerCallbacks callbacks;
    // Accepts each upload without asking, since nobody is there to answer a request during a
    // benchmark.
    callbacks.shouldAutoAccept = [](const AutoAcceptInputs &, const QString &, const QString &) { return true; };
    callbacks.onTransferReceived = [](const TransferJob &) {};
    // Listens on the loopback address alone, so other machines cannot reach it. The handle stays
    // in main() because the server has to live as long as the event loop below.
    const auto server =
        HttpFileServer::start(std::move(snapshot), std::move(callbacks), std::make_shared<LinuxServerSystemCalls>(), {},
                              QHostAddress(QHostAddress::LocalHost));
    std::printf("port %d\n", server->port());
    // Output to a pipe is buffered in blocks. Without the flush, a script waiting for the port
    // line would not see it while the server runs, as exec() does not return until the program is
    // told to quit.
    std::fflush(stdout);
    return app.exec();
}
