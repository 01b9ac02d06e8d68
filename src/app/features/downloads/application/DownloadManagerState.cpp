/*
 * Looks up, filters, sorts and edits the download table as a plain value. The two editing methods
 * copy the state, change the copy and return it, so a change counts only once the caller stores
 * the result.
 */
#include "features/downloads/application/DownloadManagerState.h"

#include <algorithm>

namespace qf {

namespace {

// Matches keep their relative order, so each filtered list is still in the order the tasks were
// added.
template <typename Keep>
QList<DownloadTask> select(const QList<DownloadTask> &tasks, Keep keep) {
    QList<DownloadTask> selected;
    std::copy_if(tasks.begin(), tasks.end(), std::back_inserter(selected), keep);
    return selected;
}

} // namespace

// The pointer leads into this state's own list: it is good only until that list changes or the
// state is replaced. An unknown id gives null.
const DownloadTask *DownloadManagerState::find(const QString &id) const {
    const auto it = std::find_if(downloads.begin(), downloads.end(), [&](const DownloadTask &t) { return t.id == id; });
    return it == downloads.end() ? nullptr : &*it;
}

DownloadManagerState DownloadManagerState::withTask(const DownloadTask &task) const {
    DownloadManagerState next = *this;
    // The non-const begin() detaches the implicitly shared list, so the write below cannot reach
    // the state this was copied from.
    const auto it = std::find_if(next.downloads.begin(), next.downloads.end(),
                                 [&](const DownloadTask &t) { return t.id == task.id; });
    if (it == next.downloads.end())
        next.downloads.append(task);
    else
        *it = task;
    return next;
}

DownloadManagerState DownloadManagerState::without(const QString &id) const {
    DownloadManagerState next = *this;
    // An unknown id removes nothing and yields an equal state.
    next.downloads.removeIf([&](const DownloadTask &t) { return t.id == id; });
    return next;
}

QList<DownloadTask> DownloadManagerState::activeDownloads() const {
    return select(downloads, [](const DownloadTask &t) {
        return t.status == DownloadStatus::queued || t.status == DownloadStatus::downloading ||
               t.status == DownloadStatus::paused;
    });
}

QList<DownloadTask> DownloadManagerState::completedDownloads() const {
    return select(downloads, [](const DownloadTask &t) { return t.status == DownloadStatus::completed; });
}

QList<DownloadTask> DownloadManagerState::failedDownloads() const {
    return select(downloads, [](const DownloadTask &t) { return t.status == DownloadStatus::failed; });
}

QList<DownloadTask> DownloadManagerState::allDownloadsSorted() const {
    QList<DownloadTask> sorted = downloads;
    // Being stable, the sort leaves tasks with equal start times in the order they were added:
    // starts of 5, 9, 5 come out as 9, the first 5, the second 5.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const DownloadTask &a, const DownloadTask &b) { return a.startedAt > b.startedAt; });
    return sorted;
}

} // namespace qf
