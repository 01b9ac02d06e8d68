#pragma once

#include "platform/NetworkAddresses.h"

namespace qf {

// The interfaces as the kernel lists them now.
class QtNetworkAddresses : public NetworkAddresses {
public:
    QList<InterfaceAddresses> interfaces() const override;
};

} // namespace qf
