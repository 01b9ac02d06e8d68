#pragma once

#include "features/downloads/domain/DownloadTask.h"

#include <QList>

namespace qf {

// Every download of the running application, in the order they were added.
struct DownloadManagerState {
    QList<DownloadTask> downloads;

    const DownloadTask *find(const QString &id) const;
    // Replaces the task of that id in place, or adds it at the end.
    DownloadManagerState withTask(const DownloadTask &task) const;
    DownloadManagerState without(const QString &id) const;

    QList<DownloadTask> activeDownloads() const; // queued, downloading, paused
    QList<DownloadTask> completedDownloads() const;
    QList<DownloadTask> failedDownloads() const;
    QList<DownloadTask> allDownloadsSorted() const; // newest first
};

} // namespace qf
