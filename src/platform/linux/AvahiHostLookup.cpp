/*
 * Runs one resolver for IPv4 and one for IPv6 and collects what they find. start puts the
 * resolvers into pending_, handleResolved takes each out as it answers, and finish frees the rest,
 * leaves the owner's list and calls back. Deleting the lookup earlier cancels it silently.
 */
#include "AvahiHostLookup.h"

#include "AvahiDnsSdService.h"
#include "AvahiText.h"

namespace qf {

using namespace Qt::StringLiterals;

AvahiHostLookup::AvahiHostLookup(AvahiDnsSdService &owner, QString hostName, QObject *context,
                                 std::function<void(const HostLookupResult &)> done)
    : owner_(owner), hostName_(std::move(hostName)), context_(context), done_(std::move(done)) {}

AvahiHostLookup::~AvahiHostLookup() { cancel(); }

bool AvahiHostLookup::start(AvahiClient *client) {
    const auto onResolve = [](AvahiHostNameResolver *resolver, AvahiIfIndex interfaceIndex, AvahiProtocol,
                              AvahiResolverEvent event, const char *, const AvahiAddress *address,
                              AvahiLookupResultFlags, void *self) {
        static_cast<AvahiHostLookup *>(self)->handleResolved(
            resolver, event == AVAHI_RESOLVER_FOUND ? address : nullptr, interfaceIndex);
    };
    const QByteArray name = hostName_.toUtf8();
    for (AvahiProtocol protocol : {AVAHI_PROTO_INET, AVAHI_PROTO_INET6}) {
        // The unspecified protocol lets the query travel over either IP version; the later
        // argument picks the address family wanted.
        AvahiHostNameResolver *resolver =
            avahi_host_name_resolver_new(client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, name.constData(), protocol,
                                         AvahiLookupFlags(0), onResolve, this);
        if (resolver)
            pending_.insert(resolver);
    }
    // One accepted resolver is enough to go on.
    return !pending_.empty();
}

void AvahiHostLookup::handleResolved(AvahiHostNameResolver *resolver, const AvahiAddress *address,
                                     AvahiIfIndex interfaceIndex) {
    // A null address means this resolver failed; it still counts as answered below.
    if (address) {
        const QString text = avahi::addressText(address, interfaceIndex);
        if (address->proto == AVAHI_PROTO_INET)
            result_.addresses.prepend(text);
        else
            result_.addresses.append(text);
    }
    // Taken out before it is freed, so that cancel, called from finish, does not free it a second
    // time.
    pending_.erase(resolver);
    avahi_host_name_resolver_free(resolver);
    const bool haveIpv4 = address && address->proto == AVAHI_PROTO_INET;
    if (haveIpv4 || pending_.empty())
        finish();
}

void AvahiHostLookup::cancel() {
    for (AvahiHostNameResolver *resolver : pending_)
        avahi_host_name_resolver_free(resolver);
    pending_.clear();
}

void AvahiHostLookup::finish() {
    cancel();
    if (result_.addresses.isEmpty())
        result_.error = u"no address found for "_s + hostName_;
    // The members die with the object, so the result, callback and context move to locals first.
    // The callback runs last, when the lookup is already off the owner's list, and is skipped if
    // its context is gone.
    const HostLookupResult result = result_;
    const auto done = std::move(done_);
    const QPointer<QObject> context = context_;
    owner_.lookups_.removeOne(this);
    delete this;
    if (context)
        done(result);
}

} // namespace qf
