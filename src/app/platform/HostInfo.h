#pragma once

#include <QString>

namespace qf {

// Facts about the machine the program runs on.
class HostInfo {
public:
    virtual ~HostInfo() = default;

    virtual QString localHostName() const = 0;
    // The device name a new installation announces until the user picks one.
    virtual QString defaultDeviceName() const = 0;
    // Short lower-case name of the operating system, as written in logs and feedback ("linux").
    virtual QString operatingSystemName() const = 0;
    virtual QString operatingSystemVersion() const = 0;
};

} // namespace qf
