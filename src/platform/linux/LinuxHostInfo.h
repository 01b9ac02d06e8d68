/*
 * Declares the Linux answers for host name, default device name, and system name and version.
 */
#pragma once

#include "platform/HostInfo.h"

namespace qf {

class LinuxHostInfo : public HostInfo {
public:
    QString localHostName() const override;
    QString defaultDeviceName() const override;
    QString operatingSystemName() const override;
    QString operatingSystemVersion() const override;
};

} // namespace qf
