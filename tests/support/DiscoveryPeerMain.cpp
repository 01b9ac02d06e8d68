// A QuillFerry device for network tests: starts like the program (fake stores, real DNS-SD) and
// answers commands on standard input with JSON lines on standard output:
//   visible 0|1 | refresh | trust ID | accept ID ADDRESS | lookup HOST | peers | quit
//   send PEER PATH [TEXT...] | limit BYTES_PER_SECOND | cancel JOB | transfers
// Every change of the discovered peers is printed as {"event":"peers","at":ms,"peers":[...]};
// a sent job that ends as {"event":"transferEnded","id":...,"state":...,"error":...}.
// --stale-after-ms and --sweep-ms shorten how long a peer counts as present and how often that is checked.
#include "Answered.h"
#include "FakePlatform.h"
#include "LinuxHostInfo.h"
#include "LinuxPlatform.h"
#include "features/discovery/application/DiscoveryController.h"
#include "features/discovery/data/MdnsDiscoveryService.h"
#include "features/pairing/application/PairingController.h"
#include "features/pairing/data/KeyStore.h"
#include "features/settings/application/SettingsController.h"
#include "features/settings/data/SettingsRepository.h"
#include "features/transfer/application/AutoAcceptRule.h"
#include "features/transfer/application/IncomingRequestsController.h"
#include "features/transfer/application/TransferController.h"
#include "features/transfer/data/HttpFileServer.h"
#include "main/AppContainer.h"
#include "main/Bootstrap.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QSocketNotifier>
#include <cstdio>
#include <unistd.h>

using namespace qf;
using namespace Qt::StringLiterals;

namespace {

// Adds the time and writes the object as one line, the unit in which the test side reads.
void print(Json object) {
    object["at"] = QDateTime::currentMSecsSinceEpoch();
    const QByteArray line = json::dump(object) + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    // Standard output is a pipe here and would otherwise be held back in a buffer while the test
    // waits for the line.
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({u"name"_s, u"device name"_s, u"name"_s});
    parser.addOption({u"invisible"_s, u"start without announcing"_s});
    parser.addOption({u"auto-accept"_s, u"accept uploads of trusted peers"_s});
    parser.addOption({u"stale-after-ms"_s, u"drop peers not seen for longer"_s, u"ms"_s});
    parser.addOption({u"sweep-ms"_s, u"look for stale peers this often"_s, u"ms"_s});
    parser.addOption({u"downloads"_s, u"folder for accepted uploads"_s, u"dir"_s});
    parser.addOption({u"answer-within-ms"_s, u"decline pushes nobody answered after this long"_s, u"ms"_s});
    parser.process(app);

    test::FakePlatform fake;
    Settings settings;
    settings.deviceName = parser.value(u"name"_s);
    settings.visibleToOthers = !parser.isSet(u"invisible"_s);
    settings.autoAcceptTrusted = parser.isSet(u"auto-accept"_s);
    if (parser.isSet(u"downloads"_s))
        settings.downloadPath = parser.value(u"downloads"_s);
    // The settings must be in the fake preferences before start-up reads them, so the options act
    // like settings saved by an earlier run.
    fake.preferences->values.insert(u"settings"_s, QString::fromUtf8(json::dump(settings.toJson())));
    Platform platform = fake.platform();
    const Platform system = makeLinuxPlatform();
    // Only the host information and DNS-SD come from the real system; the rest of the platform
    // stays fake.
    platform.host = system.host;
    platform.dnsSd = system.dnsSd;

    http::ConnectionLimits limits;
    if (parser.isSet(u"answer-within-ms"_s)) {
        limits.decisionTimeoutMs = parser.value(u"answer-within-ms"_s).toInt();
        // Both limits get the same value, so the maximum wait does not outlast the time given on
        // the command line. Without the option the defaults stay.
        limits.decisionMaxWaitMs = limits.decisionTimeoutMs;
    }
    const std::shared_ptr<ServerSystemCalls> serverCalls = platform.serverCalls;
    // Blocks until start-up has ended. The server is started through a function given here because
    // that is how the limits reach it.
    auto container = test::startUp(
        Bootstrap(platform, [serverCalls, limits](FileServerSnapshotPtr snapshot, FileServerCallbacks callbacks) {
            return HttpFileServer::start(std::move(snapshot), std::move(callbacks), serverCalls, limits);
        }));
    DiscoveryController &discovery = container->discoveryControllerProvider().read();
    // May be null; the device then still runs and reports discovery as false and port 0 in its
    // ready line.
    MdnsDiscoveryService *service = container->discoveryServiceProvider().read();
    if (service) {
        // Starts from the default timings, so an option that is not given leaves its value alone.
        DiscoveryTimings timings;
        if (parser.isSet(u"stale-after-ms"_s))
            timings.staleAfter = std::chrono::milliseconds(parser.value(u"stale-after-ms"_s).toLongLong());
        if (parser.isSet(u"sweep-ms"_s))
            timings.sweepInterval = std::chrono::milliseconds(parser.value(u"sweep-ms"_s).toLongLong());
        service->setTimings(timings);
    }
    const KeyStore &keys = *container->keyStoreProvider().read();

    Json ready = Json::object();
    ready["event"] = "ready";
    ready["id"] = json::string(platform.host->localHostName());
    ready["discovery"] = service != nullptr;
    ready["httpPort"] = service ? service->port() : 0;
    ready["fingerprint"] = json::string(keys.publicKeyFingerprint());
    ready["publicKey"] = json::string(keys.publicKeyBase64());
    // Printed once the container is up and before the signals below are connected, so this is the
    // first line the test sees. Commands that arrive before the notifier exists wait in the pipe.
    print(ready);

    // Used for changes of the discovery state and for the peers command, so both print the list in
    // the same form.
    const auto printPeers = [&discovery] {
        Json peers = Json::array();
        for (const Peer &peer : discovery.state().peers)
            peers.push_back(peer.toJson());
        Json event = Json::object();
        event["event"] = "peers";
        event["peers"] = std::move(peers);
        print(event);
    };
    QObject::connect(&discovery, &DiscoveryController::stateChanged, &app, printPeers);

    TransferController &transfers = container->transferControllerProvider().read();
    // The signal carries only the id, so state and error are looked up in the current job list.
    // Nothing is printed when the job is no longer there.
    const auto printEnded = [&transfers](const QString &id) {
        for (const TransferJob &job : transfers.state().transfers) {
            if (job.id != id)
                continue;
            Json event = Json::object();
            event["event"] = "transferEnded";
            event["id"] = json::string(id);
            event["state"] = json::string(transferStateName(job.state));
            event["error"] = json::stringOrNull(job.errorMessage);
            print(event);
        }
    };
    QObject::connect(&transfers, &TransferController::transferCompleted, &app, printEnded);
    QObject::connect(&transfers, &TransferController::transferFailed, &app, printEnded);

    // Commands are read from the event loop, so discovery and transfers go on between them.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray buffer;
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char chunk[4096];
        const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
        // Zero means the other end closed the pipe, so the device ends with the test that started
        // it; a read error ends it too.
        if (got <= 0) {
            QCoreApplication::quit();
            return;
        }
        buffer.append(chunk, got);
        qsizetype end;
        // One read may bring several commands or only part of one. Complete lines are handled in
        // turn, and the rest stays in buffer until its newline arrives.
        while ((end = buffer.indexOf('\n')) >= 0) {
            // Decoding only whole lines keeps a UTF-8 character intact when its bytes come in two
            // reads. Empty parts are skipped, so a blank line gets no reply.
            const QStringList words = QString::fromUtf8(buffer.left(end)).split(u' ', Qt::SkipEmptyParts);
            buffer.remove(0, end + 1);
            if (words.isEmpty())
                continue;
            Json reply = Json::object();
            // The reply carries the command's own name, which is what DiscoveryPeer::command waits
            // for.
            reply["event"] = json::string(words[0]);
            try {
                // Most branches also check the number of words, so a known command with too few or
                // too many ends up as "unknown command".
                if (words[0] == u"visible"_s && words.size() == 2)
                    container->settingsControllerProvider().read().toggleVisibility(words[1] == u"1"_s);
                else if (words[0] == u"refresh"_s)
                    discovery.refresh();
                else if (words[0] == u"trust"_s && words.size() == 2)
                    container->pairingControllerProvider().read().trustPeer(words[1], words[1], {}, {});
                else if (words[0] == u"accept"_s && words.size() == 3) {
                    // What the running file server was last given.
                    const HttpFileServer *server = container->fileServerProvider().read();
                    // Without a running server the snapshot is built from the container, so the
                    // rule can be asked either way. Nothing is transferred by this command.
                    const FileServerSnapshotPtr snapshot =
                        server ? server->snapshot() : Bootstrap::fileServerSnapshot(*container);
                    reply["result"] = shouldAutoAccept(snapshot->autoAccept, words[1], words[2]);
                } else if (words[0] == u"lookup"_s && words.size() == 2)
                    platform.dnsSd->lookupHost(words[1], &app, [](const HostLookupResult &result) {
                        // The result comes later as a separate "lookedUp" line, while the "lookup"
                        // reply below is printed without waiting for it.
                        Json answer = Json::object();
                        answer["event"] = "lookedUp";
                        answer["addresses"] = Json::array();
                        for (const QString &address : result.addresses)
                            answer["addresses"].push_back(json::string(address));
                        answer["error"] = json::string(result.error);
                        print(answer);
                    });
                else if (words[0] == u"peers"_s)
                    printPeers();
                else if (words[0] == u"send"_s && words.size() >= 3) {
                    // Everything from the fourth word on is the text, joined with single spaces:
                    // "send ID /tmp/a.bin and a note" sends "and a note". With three words it is
                    // empty, and the push is made without a text.
                    const QString text = words.mid(3).join(u' ');
                    // Returns the job's id at once; the test follows the transfer with it through
                    // the transfers command.
                    reply["id"] = json::string(transfers.sendToPeer(
                        words[1], {words[2]}, text.isEmpty() ? std::nullopt : std::optional(text)));
                } else if (words[0] == u"autoaccept"_s && words.size() == 2)
                    container->settingsControllerProvider().read().toggleAutoAcceptTrusted(words[1] == u"1"_s);
                else if (words[0] == u"incoming"_s) {
                    // Set even when nothing is pending, so the test gets an empty array instead of
                    // a missing key.
                    reply["requests"] = Json::array();
                    for (const IncomingRequest &request :
                         container->incomingRequestsControllerProvider().read().pending())
                        reply["requests"].push_back(request.toJson());
                } else if (words[0] == u"answer"_s && words.size() == 3) {
                    IncomingRequestsController &incoming = container->incomingRequestsControllerProvider().read();
                    // Any word other than yes declines.
                    if (words[2] == u"yes"_s)
                        incoming.accept(words[1]);
                    else
                        incoming.decline(words[1]);
                } else if (words[0] == u"limit"_s && words.size() == 2)
                    container->settingsControllerProvider().read().setBandwidthLimit(words[1].toLongLong());
                else if (words[0] == u"cancel"_s && words.size() == 2)
                    transfers.cancelTransfer(words[1]);
                else if (words[0] == u"transfers"_s) {
                    reply["transfers"] = Json::array();
                    for (const TransferJob &job : transfers.state().transfers) {
                        Json entry = job.toJson();
                        // Added beside the job's own fields so that a test can follow the
                        // progress, for example to cancel half-way.
                        entry["sentBytes"] = job.sentBytes();
                        reply["transfers"].push_back(std::move(entry));
                    }
                } else if (words[0] == u"quit"_s)
                    QCoreApplication::quit();
                else
                    reply["error"] = "unknown command";
            } catch (const std::exception &e) {
                // A failing command is reported in its reply, and the device goes on to the next
                // one.
                reply["error"] = e.what();
            }
            // Printed after the command was carried out, so its direct effects are in place when
            // the test reads the reply.
            print(reply);
        }
    });
    return QCoreApplication::exec();
}
