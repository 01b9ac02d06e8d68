#pragma once

#include "platform/DnsSdService.h"

#include <QPointer>
#include <avahi-client/publish.h>

namespace qf {

class AvahiDnsSdService;

// One announced service: an Avahi entry group that is made again whenever the daemon needs it
// (after a restart, a host-name change, or under a new name when another device has ours).
class AvahiAnnouncement : public DnsSdAnnouncement {
public:
    AvahiAnnouncement(AvahiDnsSdService &owner, ServiceInstance service);
    ~AvahiAnnouncement() override;

    // Adds the service to a new entry group and commits it. Throws PlatformError.
    void publish(AvahiClient *client);
    // Publishes, logging a failure instead of throwing it.
    void republishQuietly(AvahiClient *client);
    void withdraw();
    bool isPublished() const { return group_ != nullptr; }

private:
    void handleGroupState(AvahiEntryGroup *group, AvahiEntryGroupState state);

    QPointer<AvahiDnsSdService> owner_;
    ServiceInstance service_;
    QByteArray name_;
    AvahiEntryGroup *group_ = nullptr;
};

} // namespace qf
