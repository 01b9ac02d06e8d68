/*
 * Keeps one Avahi client and shares it among announcements, browsers and host lookups. The first
 * use opens it through connectedClient; from then on handleClientState records each state the
 * daemon reports, and attachAll puts browsers and unpublished announcements on the client. When
 * the daemon goes away, dropClient takes everything off the client, frees it and hands over to
 * reconnect, which makes a new one. Freeing an Avahi client also frees the browsers, resolvers and
 * entry groups made on it, so their holders let go first.
 */
#include "AvahiDnsSdService.h"

#include "AvahiAnnouncement.h"
#include "AvahiBrowser.h"
#include "AvahiHostLookup.h"
#include "AvahiText.h"
#include "NetworkInterfaces.h"
#include "main/Logger.h"
#include "platform/PlatformError.h"

#include <avahi-client/client.h>
#include <avahi-common/error.h>

namespace qf {

using namespace Qt::StringLiterals;
using namespace qf::avahi;

namespace {

constexpr int reconnectIntervalMs = 2000;

} // namespace

AvahiDnsSdService::AvahiDnsSdService(QObject *parent) : DnsSdService(parent) {
    // Single shot, because reconnect starts the timer again itself after a failed attempt.
    reconnectTimer_.setSingleShot(true);
    reconnectTimer_.setInterval(reconnectIntervalMs);
    connect(&reconnectTimer_, &QTimer::timeout, this, &AvahiDnsSdService::reconnect);
}

AvahiDnsSdService::~AvahiDnsSdService() {
    // The lookups belong to this service and are deleted without calling their callbacks. Browsers
    // and announcements were handed to callers as unique pointers, so they are only taken off the
    // client here.
    qDeleteAll(std::exchange(lookups_, {}));
    for (AvahiBrowser *browser : std::as_const(browsers_))
        browser->detach(false);
    for (AvahiAnnouncement *announcement : std::as_const(announcements_))
        announcement->withdraw();
    if (client_)
        avahi_client_free(client_);
}

bool AvahiDnsSdService::isUsable() const {
    // A host name collision still counts as usable, since browsing and lookups do not depend on
    // our own name. Connecting, failure and the initial -1 do not count.
    return client_ && (clientState_ == AVAHI_CLIENT_S_RUNNING || clientState_ == AVAHI_CLIENT_S_REGISTERING ||
                       clientState_ == AVAHI_CLIENT_S_COLLISION);
}

bool AvahiDnsSdService::isRunning() const { return client_ && clientState_ == AVAHI_CLIENT_S_RUNNING; }

AvahiClient *AvahiDnsSdService::connectedClient() {
    if (!client_ && !lost_) {
        int error = 0;
        // Without flags Avahi fails at once when the daemon is absent, so the caller gets an error
        // instead of a client that waits.
        client_ = newClient(0, &error);
        if (!client_)
            throw PlatformError(u"Cannot reach the mDNS responder (avahi-daemon): "_s + errorText(error));
        clientState_ = avahi_client_get_state(client_);
        if (!isUsable()) {
            // client_ is cleared while lost_ stays false, so the next call tries a fresh
            // connection instead of returning null.
            avahi_client_free(std::exchange(client_, nullptr));
            throw PlatformError(u"The mDNS responder (avahi-daemon) is not running"_s);
        }
    }
    // While a lost daemon is awaited, new announcements and browsers wait for it as well.
    return isUsable() ? client_ : nullptr;
}

std::unique_ptr<DnsSdAnnouncement> AvahiDnsSdService::announce(const ServiceInstance &service) {
    // Connecting comes first: if it throws, no announcement has been made. With a null client or a
    // daemon still registering, the announcement is returned unpublished and attachAll publishes
    // it on the running state.
    AvahiClient *client = connectedClient();
    auto announcement = std::make_unique<AvahiAnnouncement>(*this, service);
    // While the daemon settles its own host name, publishing waits for the running state.
    if (client && clientState_ == AVAHI_CLIENT_S_RUNNING)
        announcement->publish(client);
    return announcement;
}

std::unique_ptr<DnsSdBrowser> AvahiDnsSdService::browse(const QString &type) {
    AvahiClient *client = connectedClient();
    auto browser = std::make_unique<AvahiBrowser>(*this, type);
    // Browsing does not wait for the running state: any usable client will do. Without one,
    // attachAll attaches the browser later.
    if (client)
        browser->attach(client);
    return browser;
}

bool AvahiDnsSdService::isResponderReachable() {
    // Once there is a client or one is awaited, the known state answers. Otherwise this opens the
    // connection, and a successful one is kept for later use.
    if (client_ || lost_)
        return isUsable();
    try {
        return connectedClient() != nullptr;
    } catch (const PlatformError &) {
        return false;
    }
}

void AvahiDnsSdService::lookupHost(const QString &hostName, QObject *context,
                                   std::function<void(const HostLookupResult &)> done) {
    // The callback is copied into the lookup, so it is still at hand below if the start fails. A
    // lookup never opens a connection itself: before the first announce, browse or reachability
    // check it reports the responder as unavailable.
    auto *lookup = new AvahiHostLookup(*this, hostName, context, done);
    if (isUsable() && lookup->start(client_)) {
        lookups_.append(lookup);
        return;
    }
    const QString error = isUsable() ? clientErrorText(client_) : u"mDNS responder unavailable"_s;
    delete lookup;
    // The failure is queued, so the callback does not run while the caller is still inside
    // lookupHost. It is dropped if context is destroyed first.
    QMetaObject::invokeMethod(
        context,
        [done, error] {
            done({{}, error});
        },
        Qt::QueuedConnection);
}

QList<NetworkInterfaceInfo> AvahiDnsSdService::networkInterfaces() const { return listNetworkInterfaces(); }

std::optional<QString> AvahiDnsSdService::wirelessIpv4Address() const { return findWirelessIpv4Address(); }

AvahiClient *AvahiDnsSdService::newClient(int flags, int *error) {
    // A lambda without captures converts to the C callback Avahi expects; the service travels in
    // the userdata pointer.
    const auto onState = [](AvahiClient *client, AvahiClientState state, void *self) {
        static_cast<AvahiDnsSdService *>(self)->handleClientState(client, state);
    };
    return avahi_client_new(poll_.api(), AvahiClientFlags(flags), onState, this, error);
}

void AvahiDnsSdService::handleClientState(AvahiClient *client, int state) {
    clientState_ = state;
    switch (state) {
    case AVAHI_CLIENT_S_RUNNING:
    case AVAHI_CLIENT_S_REGISTERING:
        // Also reached from inside avahi_client_new, before client_ is set.
        if (client_ && lost_) {
            lost_ = false;
            logger(lcDiscovery()).info(u"✅ The mDNS responder is back"_s);
            Q_EMIT availabilityChanged(true);
        }
        // During creation client_ is still null, so only the state is recorded. reconnect calls
        // this method again once client_ is set, and that second call clears lost_ and attaches.
        if (client_ == client)
            attachAll();
        break;
    case AVAHI_CLIENT_S_COLLISION:
        // Our host name is taken; the daemon picks another and publishing starts over.
        for (AvahiAnnouncement *announcement : std::as_const(announcements_))
            announcement->withdraw();
        break;
    case AVAHI_CLIENT_FAILURE:
        // A plain disconnect of the current client is logged by dropClient, other failures here. A
        // failure during creation is left to the caller of newClient, as there is no client_ to
        // drop yet.
        if (client_ != client || avahi_client_errno(client) != AVAHI_ERR_DISCONNECTED) {
            logger(lcDiscovery()).warning(u"⚠️ mDNS client failure: "_s + clientErrorText(client));
            if (client_ != client)
                break;
        }
        // Free the client once Avahi has returned from this callback.
        QMetaObject::invokeMethod(this, &AvahiDnsSdService::dropClient, Qt::QueuedConnection);
        break;
    default: break;
    }
}

void AvahiDnsSdService::dropClient() {
    // A queued call may find the client already gone.
    if (!client_)
        return;
    logger(lcDiscovery()).warning(u"⚠️ Lost the mDNS responder (avahi-daemon); waiting for it to return"_s);
    // Pending lookups end here without an answer to their callers.
    qDeleteAll(std::exchange(lookups_, {}));
    for (AvahiAnnouncement *announcement : std::as_const(announcements_))
        announcement->withdraw();
    for (AvahiBrowser *browser : std::as_const(browsers_))
        browser->detach(true);
    avahi_client_free(client_);
    client_ = nullptr;
    clientState_ = -1;
    // Set before the signal, so that a slot calling announce or browse gets an object that waits
    // for the daemon, not an exception.
    lost_ = true;
    Q_EMIT availabilityChanged(false);
    reconnect();
}

void AvahiDnsSdService::reconnect() {
    if (client_)
        return;
    int error = 0;
    // Waits in the connecting state until the daemon shows up on the bus again.
    client_ = newClient(AVAHI_CLIENT_NO_FAIL, &error);
    if (!client_) {
        logger(lcDiscovery()).debug(u"mDNS responder still unreachable: "_s + errorText(error));
        reconnectTimer_.start();
        return;
    }
    clientState_ = avahi_client_get_state(client_);
    // The state callback made during creation could not attach anything, so a daemon that is
    // already up is handled now.
    if (isUsable())
        handleClientState(client_, clientState_);
}

void AvahiDnsSdService::attachAll() {
    for (AvahiBrowser *browser : std::as_const(browsers_)) {
        // One browser that fails to attach must not keep the others from resuming. A browser can
        // be attached twice to the same client, once on registering and again on running.
        try {
            browser->attach(client_);
        } catch (...) {
            logger(lcDiscovery()).error(u"❌ Browsing could not resume"_s, std::current_exception());
        }
    }
    if (clientState_ != AVAHI_CLIENT_S_RUNNING)
        return;
    for (AvahiAnnouncement *announcement : std::as_const(announcements_)) {
        // The running state can be reported repeatedly; this check keeps a live announcement from
        // being published again.
        if (!announcement->isPublished())
            announcement->republishQuietly(client_);
    }
}

} // namespace qf
