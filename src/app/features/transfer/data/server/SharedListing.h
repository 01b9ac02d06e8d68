#pragma once

#include "features/transfer/domain/SharedFile.h"

#include <QByteArray>
#include <QFileSystemWatcher>
#include <QList>

namespace qf::http {

// The encoded answer of the listing route. It is built again only when the stored items or the
// presence of their files change: the files are watched instead of being looked at on every
// request.
class SharedListing {
public:
    SharedListing();

    QByteArray body(const QList<SharedFile> &items);

private:
    void rebuild(const QList<SharedFile> &items);

    QFileSystemWatcher watcher_;
    QList<SharedFile> items_;
    QByteArray body_;
    bool valid_ = false;
};

} // namespace qf::http
