#pragma once

#include "platform/Platform.h"

namespace qf {

// The program entry of App: starts every service, then the user interface. Returns the exit
// code of the event loop; a start-up that fails twice returns 1 without showing a window.
int runApplication(Platform platform);

} // namespace qf
