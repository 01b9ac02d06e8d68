// The real file server alone on 127.0.0.1, for tests of the command line:
//   qf_loopback_device [--refuse] [--received DIR] PATH[=PIN]...
// shares each file under its file name as id (protected when a PIN follows), accepts pushes into
// DIR unless --refuse, and prints "port <n>" once listening.
#include "LinuxServerSystemCalls.h"
#include "common/utils/LocalDateTime.h"
#include "features/transfer/data/HttpFileServer.h"
#include "features/transfer/data/SharedFileAccess.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <csignal>
#include <cstdio>

using namespace qf;
using namespace Qt::StringLiterals;

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    std::signal(SIGPIPE, SIG_IGN); // a client that leaves mid-response ends only that response
    QCommandLineParser parser;
    const QCommandLineOption refuse(u"refuse"_s, u"refuse every push"_s);
    const QCommandLineOption received(u"received"_s, u"folder for pushes"_s, u"dir"_s, u"/tmp"_s);
    parser.addOptions({refuse, received});
    parser.addPositionalArgument(u"files"_s, u"files to share, PATH[=PIN]"_s);
    parser.process(app);

    QList<SharedFile> shared;
    for (const QString &spec : parser.positionalArguments()) {
        const QFileInfo info(spec.section(u'=', 0, 0));
        SharedFile item;
        item.id = info.fileName();
        item.name = info.fileName();
        item.path = info.absoluteFilePath();
        item.size = info.size();
        item.sharedAt = LocalDateTime::now();
        if (spec.contains(u'='))
            item.pinHash = sharedfiles::hashPinIfGiven(spec.section(u'=', 1));
        shared.append(item);
    }
    const bool accept = !parser.isSet(refuse);
    auto snapshot = std::make_shared<FileServerSnapshot>();
    snapshot->downloadPath = parser.value(received);
    snapshot->sharedFiles = shared;
    FileServerCallbacks callbacks;
    callbacks.shouldAutoAccept = [accept](const AutoAcceptInputs &, const QString &, const QString &) {
        return accept;
    };
    callbacks.onTransferReceived = [](const TransferJob &) {};
    const auto server =
        HttpFileServer::start(std::move(snapshot), std::move(callbacks), std::make_shared<LinuxServerSystemCalls>(), {},
                              QHostAddress(QHostAddress::LocalHost));
    std::printf("port %d\n", server->port());
    std::fflush(stdout);
    return app.exec();
}
