#pragma once

#include <QVariant>

namespace qf {

// Whether an object attached to a navigation is a discovered Peer.
bool isPeer(const QVariant &attached);

} // namespace qf
