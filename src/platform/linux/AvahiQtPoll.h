#pragma once

#include <avahi-common/watch.h>

namespace qf {

// Avahi's poll interface on the Qt event loop: watches become QSocketNotifiers and timeouts
// single-shot QTimers, so Avahi callbacks run on the thread that owns this object.
class AvahiQtPoll {
public:
    AvahiQtPoll();
    AvahiQtPoll(const AvahiQtPoll &) = delete;
    AvahiQtPoll &operator=(const AvahiQtPoll &) = delete;

    const AvahiPoll *api() const { return &api_; }

private:
    AvahiPoll api_;
};

} // namespace qf
