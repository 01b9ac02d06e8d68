#pragma once

#include <QString>
#include <functional>
#include <optional>

namespace qf {

// The running instance's well-known name on the desktop's session bus, through which the
// desktop (a launcher, the file manager, a second launch) brings that instance forward instead
// of starting another one.
class InstanceBusName {
public:
    virtual ~InstanceBusName() = default;

    // Asks for `name` without waiting for the bus, and answers "Activate" on it by calling
    // `activate` on this thread; the name is held until the object is gone. `done` gets the
    // reason the name could not be taken, or null.
    virtual void claim(const QString &name, std::function<void()> activate,
                       std::function<void(std::optional<QString> refused)> done) = 0;
};

} // namespace qf
