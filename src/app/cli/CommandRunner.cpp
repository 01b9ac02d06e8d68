#include "cli/CommandRunner.h"

#include "cli/Commands.h"
#include "cli/InstanceLock.h"
#include "cli/OwnerServer.h"
#include "cli/Ownership.h"
#include "cli/Terminal.h"
#include "common/utils/AppInfoService.h"
#include "features/downloads/application/DownloadManager.h"
#include "features/transfer/application/TransferController.h"
#include "main/AppContainer.h"
#include "main/Bootstrap.h"
#include "main/Logger.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace qf::cli {

namespace {

// The event loop of one command: the command ends it through finish(); a termination signal
// ends it without, which counts as an interruption.
class Session {
public:
    void finish(int code) {
        if (code_)
            return;
        code_ = code;
        QCoreApplication::exit(code);
    }
    // Runs the loop unless the command already ended; null after an interruption.
    std::optional<int> exec() {
        if (!code_)
            QCoreApplication::exec();
        return code_;
    }

private:
    std::optional<int> code_;
};

// Runs start-up on the event loop; throws its failure, or on an interruption.
std::unique_ptr<AppContainer> startUp(Platform platform, Bootstrap::Services services) {
    QObject context;
    Session session;
    std::unique_ptr<AppContainer> container;
    std::exception_ptr failure;
    Bootstrap(std::move(platform), {}, services)
        .start(&context, [&](std::unique_ptr<AppContainer> started, std::exception_ptr error) {
            container = std::move(started);
            failure = error;
            session.finish(exitSuccess);
        });
    if (!session.exec())
        throw std::runtime_error("Interrupted while starting");
    if (failure)
        std::rethrow_exception(failure);
    return container;
}

// A command's words on this process's terminal.
class TerminalOutput : public CommandOutput {
public:
    explicit TerminalOutput(Session &session) : session_(session), progress_(isTerminal(STDOUT_FILENO)) {
        clock_.start();
    }
    void out(const QString &text) override {
        if (!text.isEmpty())
            printOut(text);
    }
    void error(const QString &line) override { printError(line); }
    void progress(const QString &text) override { progress_.show(text, clock_.elapsed()); }
    void progressDone() override { progress_.finish(); }
    void done(int code) override {
        progress_.finish();
        session_.finish(code);
    }

private:
    Session &session_;
    ProgressLine progress_;
    QElapsedTimer clock_;
};

QString interruptedText(Command command) {
    return command == Command::get || command == Command::resume
               ? u"Interrupted; run the same command again to continue"_s
               : u"Interrupted"_s;
}

// No owner runs: the command opens the stores itself, holding the lock, for its own work only.
int runInProcess(Platform platform, const Invocation &invocation) {
    // The stores only: a download or a send makes its own engine part.
    auto container = startUp(std::move(platform), StartedServices{false, false, false});
    Session session;
    TerminalOutput output(session);
    std::unique_ptr<RunningCommand> command = startCommand(invocation, {*container, false}, output);
    const std::optional<int> code = session.exec();
    if (code)
        return *code;
    command->interrupt();
    printError(interruptedText(invocation.command));
    return exitFailure;
}

// The running owner does the work; this process shows its answer. Ctrl-C closes the
// connection, which leaves the work resumable in the owner.
int runAgainstOwner(OwnerClient &owner, const Invocation &invocation) {
    Session session;
    TerminalOutput output(session);
    owner.send(
        invocationToJson(invocation),
        [&output](const Json &line) {
            if (const auto text = json::optionalString(line, "out"))
                output.out(*text);
            if (const auto text = json::optionalString(line, "err"))
                output.error(*text);
            if (const auto text = json::optionalString(line, "progress"))
                output.progress(*text);
            if (line.contains("progressDone"))
                output.progressDone();
        },
        [&](std::optional<int> code) {
            if (!code) {
                output.error(u"QuillFerry stopped before the command ended"_s);
                return output.done(exitFailure);
            }
            output.done(*code);
        });
    const std::optional<int> code = session.exec();
    // The answer's handlers refer to this frame.
    owner.close();
    if (code)
        return *code;
    printError(interruptedText(invocation.command));
    return exitFailure;
}

int runHeadless(Platform platform) {
    const OwnerPlace place = OwnerPlace::of(platform);
    InstanceLock lock(place.stateFolder);
    const Claim claim = claimState(lock, place, u"Waiting for another quillferry command to finish"_s);
    if (claim.owner) {
        printError(u"QuillFerry is already running"_s);
        return exitFailure;
    }
    if (!claim.locked)
        return exitFailure;
    // Start-up runs on the event loop, which meanwhile also answers a termination signal.
    QObject startUp;
    std::unique_ptr<AppContainer> container;
    std::unique_ptr<OwnerServer> server;
    const std::shared_ptr<InstanceBusName> busName = platform.busName;
    const auto started = [&](std::unique_ptr<AppContainer> ready, std::exception_ptr failure) {
        if (!ready) {
            printError(Logger::describe(failure));
            return QCoreApplication::exit(exitFailure);
        }
        container = std::move(ready);
        AppInfoService::instance().init();
        server = std::make_unique<OwnerServer>(*container, OwnerServer::Role::headless);
        // A window that starts takes over: this process quits, and the window takes the lock.
        QObject::connect(server.get(), &OwnerServer::handOverRequested, qApp, [] { QCoreApplication::quit(); });
        if (const auto refused = server->listen(place.socketPath))
            logger(lcApp()).warning(u"⚠️ The command line cannot reach this instance: "_s + *refused);
        // Without a window there is nothing to bring forward.
        claimBusName(busName, place, [] { logger(lcApp()).info(u"Activated; this instance has no window"_s); });
        logger(lcApp()).info(u"✅ Running without a window"_s);
    };
    Bootstrap(std::move(platform)).start(&startUp, started);
    const int code = QCoreApplication::exec();
    server.reset();
    if (!container)
        return code; // start-up failed or was interrupted
    // Quitting (a termination signal included) ends the loop here: keep the downloads' progress.
    if (DownloadManager *downloads = container->downloadManagerProvider().peek())
        downloads->dispose();
    if (TransferController *transfers = container->transferControllerProvider().peek())
        transfers->dispose();
    logger(lcApp()).info(u"Stopped"_s);
    return code;
}

} // namespace

int runInvocation(Platform platform, const Invocation &given) {
    try {
        if (given.command == Command::headless)
            return runHeadless(std::move(platform));
        const Invocation invocation = withAbsolutePaths(given);
        // Listing another device touches no state of this one.
        if (invocation.command == Command::ls)
            return runInProcess(std::move(platform), invocation);
        const OwnerPlace place = OwnerPlace::of(platform);
        InstanceLock lock(place.stateFolder);
        const Claim claim =
            claimState(lock, place, u"Waiting for another quillferry command to finish (Ctrl+C to give up)"_s);
        if (claim.owner)
            return runAgainstOwner(*claim.owner, invocation);
        if (!claim.locked)
            return exitFailure;
        return runInProcess(std::move(platform), invocation);
    } catch (...) {
        printError(Logger::describe(std::current_exception()));
    }
    return exitFailure;
}

int runCommandLine(Platform platform, const QStringList &arguments) {
    Invocation invocation = parseCommandLine(arguments);
    if (invocation.output) {
        printOut(*invocation.output);
        return exitSuccess;
    }
    if (invocation.error) {
        printError(*invocation.error);
        return exitUsage;
    }
    if (invocation.askPin) {
        invocation.pin = readSecretLine(u"PIN: "_s);
        if (!invocation.pin || invocation.pin->isEmpty()) {
            printError(u"No PIN given"_s);
            return exitUsage;
        }
        invocation.askPin = false;
    }
    // A one-shot command speaks in its own lines, without the toolkit's warnings; QT_LOGGING_RULES
    // still turns logs on.
    if (invocation.command != Command::headless)
        QLoggingCategory::setFilterRules(u"quillferry.*=false\ndefault.warning=false"_s);
    return runInvocation(std::move(platform), invocation);
}

} // namespace qf::cli
