#pragma once

#include "features/transfer/data/FileServerSnapshot.h"

#include <QString>

namespace qf {

// Whether a push is stored without asking: auto-accept is on, the sender is trusted, and
// discovery holds that sender at the address the request came from, or the user added it by an
// address that was last reached there. The sender id is a header
// any device can write, so trust alone is not enough. Reads only its arguments, so the file
// server may ask it on its own thread.
bool shouldAutoAccept(const AutoAcceptInputs &inputs, const QString &senderId, const QString &remoteAddress);

// Whether the address discovery holds for a device is the one a request came from. A device still
// known by host name never matches.
bool isSameAddress(const QString &known, const QString &remote);

} // namespace qf
