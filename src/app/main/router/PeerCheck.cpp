#include "main/router/PeerCheck.h"

namespace qf {

bool isPeer(const QVariant &attached) {
    // The Peer record registers its meta type by this name.
    const QMetaType peerType = QMetaType::fromName("qf::Peer");
    return peerType.isValid() && attached.metaType() == peerType;
}

} // namespace qf
