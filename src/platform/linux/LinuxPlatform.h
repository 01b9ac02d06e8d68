#pragma once

#include "platform/Platform.h"

namespace qf {

// The platform services of a Linux desktop session.
Platform makeLinuxPlatform();

} // namespace qf
