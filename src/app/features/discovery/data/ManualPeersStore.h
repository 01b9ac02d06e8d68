#pragma once

#include "features/discovery/domain/ManualPeer.h"

#include <QList>
#include <QString>

namespace qf {

// The devices added by hand, in "manual_peers.json" in the state folder, in the order they were
// added. Every operation reads the file afresh and replaces it atomically, so the command line
// and a running instance never keep stale copies. A damaged file is logged, kept beside as a
// copy, and read as empty; one damaged entry costs only itself.
class ManualPeersStore {
public:
    static constexpr const char *fileName = "manual_peers.json";
    // More than a person adds by hand; bounds what a damaged or planted file can cost.
    static constexpr qsizetype maxPeers = 256;
    static constexpr qint64 maxFileBytes = 1024 * 1024;

    explicit ManualPeersStore(QString filePath) : filePath_(std::move(filePath)) {}

    QList<ManualPeer> peers() const;
    // Adds the address unless it is there already (then false). Throws PlatformError when the
    // file cannot be written, std::length_error when the list is full.
    bool add(const ManualAddress &address, const LocalDateTime &now = LocalDateTime::now());
    // Removes the device with this address text ("host:port"), or whose id is this; false when none.
    bool remove(const QString &addressOrId);
    // Remembers what the device at this address said about itself; false when nothing changed.
    bool remember(const ManualPeer &learned);

    QString filePath() const { return filePath_; }

private:
    void write(const QList<ManualPeer> &peers) const;

    QString filePath_;
};

} // namespace qf
