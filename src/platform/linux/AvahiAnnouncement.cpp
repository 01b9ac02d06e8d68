/*
 * Keeps one service registered with the Avahi daemon through an entry group that is thrown away
 * and rebuilt on each publish. Avahi reports the group's progress to handleGroupState, which on a
 * name collision picks another name and queues a new publish. The chosen name lives in name_ and
 * outlasts the group, so later publishes start from it, while service_ keeps the name first asked
 * for.
 */
#include "AvahiAnnouncement.h"

#include "AvahiDnsSdService.h"
#include "AvahiText.h"
#include "main/Logger.h"
#include "platform/PlatformError.h"

#include <avahi-common/alternative.h>
#include <avahi-common/malloc.h>

namespace qf {

using namespace Qt::StringLiterals;
using namespace qf::avahi;

// name_ is built from the member service_, because the parameter has been moved from by then; this
// relies on service_ being declared before name_.
AvahiAnnouncement::AvahiAnnouncement(AvahiDnsSdService &owner, ServiceInstance service)
    : owner_(&owner), service_(std::move(service)), name_(instanceName(service_.name)) {
    owner_->announcements_.append(this);
}

AvahiAnnouncement::~AvahiAnnouncement() {
    withdraw();
    if (owner_)
        owner_->announcements_.removeOne(this);
}

void AvahiAnnouncement::publish(AvahiClient *client) {
    // Drops any earlier group first, so publishing again replaces the registration instead of
    // adding a second one.
    withdraw();
    const auto onState = [](AvahiEntryGroup *group, AvahiEntryGroupState state, void *self) {
        static_cast<AvahiAnnouncement *>(self)->handleGroupState(group, state);
    };
    group_ = avahi_entry_group_new(client, onState, this);
    if (!group_)
        throw PlatformError(u"Cannot create the announcement: "_s + clientErrorText(client));
    AvahiStringList *txt = toStringList(service_.attributes);
    int error = avahi_entry_group_add_service_strlst(group_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0),
                                                     name_.constData(), service_.type.toUtf8().constData(), nullptr,
                                                     nullptr, service_.port, txt);
    // The list belongs to the caller, so it is freed before the result is examined, on success and
    // failure alike.
    avahi_string_list_free(txt);
    // Commits only if adding worked; otherwise `error` still holds the code from adding, and the
    // check below reports that one.
    if (error >= 0)
        error = avahi_entry_group_commit(group_);
    if (error < 0) {
        // Leaves group_ null, so isPublished() is false after a failed publish.
        withdraw();
        throw PlatformError(u"Cannot announce "_s + service_.name + u": "_s + errorText(error));
    }
}

void AvahiAnnouncement::republishQuietly(AvahiClient *client) {
    try {
        publish(client);
    } catch (...) {
        logger(lcDiscovery()).error(u"❌ Announcement failed"_s, std::current_exception());
    }
}

void AvahiAnnouncement::withdraw() {
    if (group_) {
        avahi_entry_group_free(group_);
        group_ = nullptr;
    }
}

void AvahiAnnouncement::handleGroupState(AvahiEntryGroup *group, AvahiEntryGroupState state) {
    if (state == AVAHI_ENTRY_GROUP_COLLISION) {
        // Another device took this name: go on under the next free one ("Name #2").
        char *alternative = avahi_alternative_service_name(name_.constData());
        logger(lcDiscovery())
            .warning(u"⚠️ Service name %1 is taken, announcing as %2"_s.arg(QString::fromUtf8(name_),
                                                                                QString::fromUtf8(alternative)));
        // Copies the text into name_ before Avahi's buffer is freed. A further collision continues
        // from here: "Name" becomes "Name #2", then "Name #3".
        name_ = alternative;
        avahi_free(alternative);
        // Not from inside Avahi's callback; the client may be gone by then.
        QMetaObject::invokeMethod(
            this,
            [this] {
                // publish() frees the current group, the very one whose callback queued this call.
                // The client is read from the owner now, not captured, so a replaced client is
                // picked up.
                if (owner_ && owner_->isRunning())
                    republishQuietly(owner_->client_);
            },
            Qt::QueuedConnection);
    } else if (state == AVAHI_ENTRY_GROUP_FAILURE) {
        logger(lcDiscovery())
            .error(u"❌ Announcement failed: "_s + clientErrorText(avahi_entry_group_get_client(group)));
    } else if (state == AVAHI_ENTRY_GROUP_ESTABLISHED) {
        logger(lcDiscovery()).debug(u"Announced as "_s + QString::fromUtf8(name_));
    }
}

} // namespace qf
