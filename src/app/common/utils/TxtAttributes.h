#pragma once

#include <QList>
#include <QString>
#include <QStringView>
#include <optional>

namespace qf {

// One key=value pair of a DNS-SD TXT record. Order matters when announcing.
struct TxtAttribute {
    QString key;
    QString value;
    friend bool operator==(const TxtAttribute &, const TxtAttribute &) = default;
};
using TxtAttributes = QList<TxtAttribute>;

// The value of `key`, absent when the record has no such key. A key written twice counts
// only with its first value, as DNS-SD readers do.
std::optional<QString> findAttribute(const TxtAttributes &attributes, QStringView key);

} // namespace qf
