/*
 * Keeps one shared atomic count of the bytes promised to uploads. reserve() raises it only while
 * the free-space rule allows the new total, and the Hold lowers it again, step by step in
 * written() and by the rest in its destructor.
 */
#include "features/transfer/data/server/UploadReservations.h"

#include "common/utils/FreeSpacePolicy.h"

#include <algorithm>
#include <limits>

namespace qf::http {

namespace {

qint64 saturatingSum(qint64 a, qint64 b) {
    return a > std::numeric_limits<qint64>::max() - b ? std::numeric_limits<qint64>::max() : a + b;
}

} // namespace

UploadReservations::Hold::Hold(std::shared_ptr<std::atomic<qint64>> reserved, qint64 bytes)
    : reserved_(std::move(reserved)), remaining_(bytes) {}

UploadReservations::Hold::~Hold() { reserved_->fetch_sub(remaining_); }

void UploadReservations::Hold::written(qint64 bytes) {
    // Counts no more than is left of the promise, so the destructor cannot give it back twice:
    // with 10 left, written(15) takes off 10.
    const qint64 counted = std::clamp<qint64>(bytes, 0, remaining_);
    remaining_ -= counted;
    reserved_->fetch_sub(counted);
}

bool UploadReservations::fits(const FileSystemSpace &space, qint64 bytes) const {
    return FreeSpacePolicy::allows(space, saturatingSum(reserved_->load(), std::max<qint64>(0, bytes)));
}

std::unique_ptr<UploadReservations::Hold> UploadReservations::reserve(const FileSystemSpace &space, qint64 bytes) {
    bytes = std::max<qint64>(0, bytes);
    qint64 current = reserved_->load();
    do {
        // A failed exchange reloads `current`, so the rule is checked again on the newest total.
        if (!FreeSpacePolicy::allows(space, saturatingSum(current, bytes)))
            return nullptr;
    } while (!reserved_->compare_exchange_weak(current, saturatingSum(current, bytes)));
    return std::make_unique<Hold>(reserved_, bytes);
}

} // namespace qf::http
