#include "features/discovery/data/MdnsDiscoveryService.h"

#include <stdexcept>

namespace qf {

MdnsDiscoveryService::MdnsDiscoveryService(QString deviceName, QString fingerprint, quint16 port,
                                           QString publicKeyBase64)
    : deviceName_(std::move(deviceName)), fingerprint_(std::move(fingerprint)), port_(port),
      publicKeyBase64_(std::move(publicKeyBase64)) {}

void MdnsDiscoveryService::start(bool broadcast) {
    Q_UNUSED(broadcast)
    throw std::runtime_error("Discovery is not part of this build yet");
}

} // namespace qf
