/*
 * Maps each discovery cause to a fixed text.
 */
#include "features/discovery/domain/DiscoveryFinding.h"

namespace qf {

// The texts are a format of their own: renaming an enumerator must not change them.
QString discoveryCauseName(DiscoveryCause cause) {
    switch (cause) {
    case DiscoveryCause::responderNotRunning: return QStringLiteral("responderNotRunning");
    case DiscoveryCause::noNetwork: return QStringLiteral("noNetwork");
    case DiscoveryCause::ownAnnouncementUnseen: return QStringLiteral("ownAnnouncementUnseen");
    case DiscoveryCause::otherDeviceNotVisible: return QStringLiteral("otherDeviceNotVisible");
    case DiscoveryCause::multicastBlocked: return QStringLiteral("multicastBlocked");
    case DiscoveryCause::preferredPortTaken: return QStringLiteral("preferredPortTaken");
    }
    // Reached only by a value outside the enumeration.
    return {};
}

} // namespace qf
