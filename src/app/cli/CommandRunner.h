#pragma once

#include "cli/CommandLine.h"
#include "platform/Platform.h"

namespace qf::cli {

// Parses the arguments, prints help or a usage error, or runs the command in the running
// QCoreApplication. Returns the process's exit status. No QML engine is created.
int runCommandLine(Platform platform, const QStringList &arguments);

// Runs one parsed command (neither help nor an error).
int runInvocation(Platform platform, const Invocation &invocation);

} // namespace qf::cli
