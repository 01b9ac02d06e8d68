#pragma once

#include "cli/CommandLine.h"
#include "common/utils/Json.h"
#include "main/Bootstrap.h"

#include <memory>

namespace qf {
class AppContainer;
}

namespace qf::cli {

// Where a command's words go: the terminal of a command run in process, or the connection to
// the command line that asked the running owner.
class CommandOutput {
public:
    virtual ~CommandOutput() = default;
    virtual void out(const QString &text) = 0;
    // One line for standard error.
    virtual void error(const QString &line) = 0;
    // The progress line of a download (shown only on a terminal), and its end.
    virtual void progress(const QString &text) = 0;
    virtual void progressDone() = 0;
    // The command ended with this exit status; called once.
    virtual void done(int code) = 0;
};

// What a command works with. In the owner it drives the live state holders (its discovery, its
// downloads, its transfers); in process it makes its own, for its own work only.
struct CommandPlace {
    AppContainer &container;
    bool owner = false;
};

// A command in progress. It may end (CommandOutput::done) before start returns.
class RunningCommand {
public:
    virtual ~RunningCommand() = default;
    // The one who asked has gone (Ctrl-C, or the connection closed): leave the work so that
    // running the same command again continues it. The command ends without output.
    virtual void interrupt() {}
};

std::unique_ptr<RunningCommand> startCommand(const Invocation &invocation, CommandPlace place, CommandOutput &output);

// Paths and folders made absolute against this process's folder, before the invocation goes
// to an owner that runs elsewhere.
Invocation withAbsolutePaths(Invocation invocation);

// The invocation as the owner's connection carries it.
Json invocationToJson(const Invocation &invocation);
// Null for anything but a runnable command of the right shape.
std::optional<Invocation> invocationFromJson(const Json &request);

QString commandName(Command command);

} // namespace qf::cli
