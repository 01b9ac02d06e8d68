#pragma once

#include "common/utils/TxtAttributes.h"

#include <avahi-client/client.h>
#include <avahi-common/address.h>
#include <avahi-common/strlst.h>

// Conversions between Avahi's types and ours.
namespace qf::avahi {

QString errorText(int error);
QString clientErrorText(AvahiClient *client);
// A DNS label holds at most 63 bytes; longer names are cut at a character boundary.
QByteArray instanceName(const QString &name);
// Identifies one service instance across browse, resolve and loss events.
QString instanceKey(const QString &name, const QString &type, const QString &domain);
// The caller frees the list with avahi_string_list_free.
AvahiStringList *toStringList(const TxtAttributes &attributes);
TxtAttributes fromStringList(AvahiStringList *list);
// An IPv6 link-local address gets its interface as zone ("fe80::1%eth0").
QString addressText(const AvahiAddress *address, AvahiIfIndex interfaceIndex);

} // namespace qf::avahi
