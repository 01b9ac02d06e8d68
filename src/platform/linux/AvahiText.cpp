/*
 * Translates error codes, service names, TXT attributes and addresses between Avahi's C types and
 * Qt's. The functions are independent of each other and keep no state.
 */
#include "AvahiText.h"

#include <avahi-common/error.h>
#include <net/if.h>

namespace qf::avahi {

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype maxInstanceNameBytes = 63;

} // namespace

QString errorText(int error) { return QString::fromUtf8(avahi_strerror(error)); }

QString clientErrorText(AvahiClient *client) { return errorText(avahi_client_errno(client)); }

QByteArray instanceName(const QString &name) {
    QByteArray utf8 = name.toUtf8();
    if (utf8.size() <= maxInstanceNameBytes)
        return utf8;
    // utf8[cut] is the first byte to be dropped. While it is a continuation byte (binary 10xxxxxx)
    // the cut would split a character, so it moves back: 40 two-byte characters make 80 bytes,
    // byte 63 is a second half, and 62 bytes or 31 characters remain.
    qsizetype cut = maxInstanceNameBytes;
    while (cut > 0 && (quint8(utf8[cut]) & 0xC0) == 0x80)
        --cut;
    return utf8.left(cut);
}

QString instanceKey(const QString &name, const QString &type, const QString &domain) {
    // The control character as separator keeps different splits of the same text apart, such as
    // "a" with "bc" and "ab" with "c".
    return name + QChar(0x1f) + type + QChar(0x1f) + domain;
}

AvahiStringList *toStringList(const TxtAttributes &attributes) {
    // Null is Avahi's empty list; each call returns the new head. An attribute without a value is
    // written as "key=".
    AvahiStringList *list = nullptr;
    for (const TxtAttribute &attribute : attributes)
        list =
            avahi_string_list_add_pair(list, attribute.key.toUtf8().constData(), attribute.value.toUtf8().constData());
    return list;
}

TxtAttributes fromStringList(AvahiStringList *list) {
    TxtAttributes attributes;
    for (AvahiStringList *item = list; item; item = avahi_string_list_get_next(item)) {
        const QByteArray text(reinterpret_cast<const char *>(avahi_string_list_get_text(item)),
                              qsizetype(avahi_string_list_get_size(item)));
        // Only the first equals sign splits: "path=/a=b" gives the key "path" and the value
        // "/a=b", and "flag" gives a key with a null value. Entries without a key, such as "=x",
        // are skipped.
        const qsizetype equals = text.indexOf('=');
        if (equals == 0 || text.isEmpty())
            continue;
        attributes.append({QString::fromUtf8(text.left(equals < 0 ? text.size() : equals)),
                           equals < 0 ? QString() : QString::fromUtf8(text.mid(equals + 1))});
    }
    return attributes;
}

QString addressText(const AvahiAddress *address, AvahiIfIndex interfaceIndex) {
    char buffer[AVAHI_ADDRESS_STR_MAX];
    avahi_address_snprint(buffer, sizeof buffer, address);
    QString text = QString::fromLatin1(buffer);
    // A link-local address is only meaningful together with its interface. If the index is
    // unspecified or has no name, the address is returned without a zone.
    if (address->proto == AVAHI_PROTO_INET6 && text.startsWith(u"fe80"_s, Qt::CaseInsensitive)) {
        char name[IF_NAMESIZE] = {};
        if (interfaceIndex >= 0 && if_indextoname(unsigned(interfaceIndex), name))
            text += u'%' + QString::fromLatin1(name);
    }
    return text;
}

} // namespace qf::avahi
