#pragma once

#include "features/discovery/domain/Announcement.h"
#include "features/transfer/domain/SharedFile.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <memory>
#include <mutex>
#include <optional>

namespace qf {

// What the auto-accept rule looks at.
struct AutoAcceptInputs {
    bool enabled = false; // the user's setting
    QSet<QString> trustedPeerIds;
    // Peer id -> the address discovery holds that peer at (a host name while it has none).
    QHash<QString, QString> discoveredAddresses;
    // Peer id -> the IP address a device added by hand was last reached at.
    QHash<QString, QString> manualAddresses;
};

// Everything the file server reads from the rest of the application, as one immutable value.
// The main thread builds a new one whenever an input changes and publishes it; the server
// thread takes the latest at each request and keeps it for that request. Nothing in it points
// back into main-thread objects.
struct FileServerSnapshot {
    QList<SharedFile> sharedFiles;
    // Set when the stored list could not be read: listing and downloads answer with it.
    std::optional<QString> sharedFilesFailure;
    qint64 bandwidthLimit = 0; // bytes per second; 0 or less is unlimited
    QString downloadPath;
    AutoAcceptInputs autoAccept;
    QString deviceName; // shown on the page browsers open
    // What "/device" describes: the attributes this device announces. Absent until known.
    std::optional<mdns::AnnouncedDevice> device;
};

using FileServerSnapshotPtr = std::shared_ptr<const FileServerSnapshot>;

// The latest snapshot, replaced whole by one thread and read by another. The lock guards the
// pointer copy only; what the pointer refers to never changes.
class FileServerSnapshotSlot {
public:
    explicit FileServerSnapshotSlot(FileServerSnapshotPtr initial)
        : snapshot_(initial ? std::move(initial) : std::make_shared<const FileServerSnapshot>()) {}

    FileServerSnapshotPtr current() const {
        std::lock_guard lock(mutex_);
        return snapshot_;
    }

    void publish(FileServerSnapshotPtr next) {
        if (!next)
            return;
        {
            std::lock_guard lock(mutex_);
            snapshot_.swap(next);
        }
        // `next` now holds the old value, released outside the lock.
    }

private:
    mutable std::mutex mutex_;
    FileServerSnapshotPtr snapshot_;
};

} // namespace qf
