#pragma once

#include "platform/ConfinedDirectory.h"

#include <atomic>
#include <memory>

namespace qf::http {

// Bytes promised to uploads under way. The file system's free count shows only what they have
// written so far, so each upload holds the rest of its length here until it ends, and a new one
// is taken only while the free-space rule holds with all of them together.
class UploadReservations {
public:
    // Gives back what it still holds when dropped: the upload ended, stored or not.
    class Hold {
    public:
        Hold(std::shared_ptr<std::atomic<qint64>> reserved, qint64 bytes);
        ~Hold();
        Hold(const Hold &) = delete;
        Hold &operator=(const Hold &) = delete;
        // `bytes` of the upload reached the disk, where the file system counts them now.
        void written(qint64 bytes);

    private:
        std::shared_ptr<std::atomic<qint64>> reserved_;
        qint64 remaining_;
    };

    // Whether `bytes` more fit beside what is promised already.
    bool fits(const FileSystemSpace &space, qint64 bytes) const;
    // A hold on `bytes`, or null when they do not fit.
    std::unique_ptr<Hold> reserve(const FileSystemSpace &space, qint64 bytes);
    qint64 reservedBytes() const { return reserved_->load(); }

private:
    std::shared_ptr<std::atomic<qint64>> reserved_ = std::make_shared<std::atomic<qint64>>(0);
};

} // namespace qf::http
