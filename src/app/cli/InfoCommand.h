#pragma once

#include "cli/Commands.h"

namespace qf::cli {

// `info`: this device as others reach it. In the owner, the port its server really uses; in
// process (nothing runs), the preferred port and that the device is not running.
int showDeviceInfo(const Invocation &invocation, CommandPlace place, CommandOutput &output);

} // namespace qf::cli
