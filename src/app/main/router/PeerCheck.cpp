/*
 * Compares the stored metatype with Peer's exactly, so an invalid variant fails.
 */
#include "main/router/PeerCheck.h"

#include "features/discovery/domain/Peer.h"

namespace qf {

bool isPeer(const QVariant &attached) { return attached.metaType() == QMetaType::fromType<Peer>(); }

} // namespace qf
