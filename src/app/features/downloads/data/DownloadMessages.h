#pragma once

#include "features/downloads/domain/DownloadErrorType.h"

#include <QMetaType>
#include <QString>
#include <QUrl>

namespace qf {

// Values that cross between the manager's thread and the download worker. Every message
// carries the attempt number, so that what an abandoned attempt still reports is told apart
// from what a later attempt of the same download reports.
struct DownloadParams {
    QString downloadId;
    quint64 attempt = 0;
    QUrl url;
    QString partialPath;        // where the bytes go while the download runs; fixed per task
    QString folder;             // where the finished file is put
    QString fileName;           // its cleaned name, before a free variant is picked
    qint64 downloadedBytes = 0; // what the manager last heard; the partial file on disk decides
    qint64 expectedBytes = -1;  // the size the task expects (the listing's or a later answer's); -1 = unknown
    qint64 bandwidthLimit = 0;  // bytes per second, 0 = unlimited
    QString etag;               // the file's validator from an earlier answer; sent as "If-Range" on a resume
};

// What an answer told about the file, once its framing was checked: the whole file's size and
// its strong validator (empty when the device sent none).
struct DownloadAnswer {
    qint64 total = -1;
    QString etag;
};

struct DownloadFailure {
    QString error;
    DownloadErrorType type = DownloadErrorType::other;
};

// The worker's limits; tests shorten them.
struct DownloadWorkerOptions {
    // A download that receives fewer than `minProgressBytes` in `progressWindowMs` while it waits
    // for the device (not for its own bandwidth limit or disk) has stalled.
    int progressWindowMs = 30000;
    qint64 minProgressBytes = 1024;
    // The folder and its free space are looked at after this many bytes or this long.
    qint64 checkEveryBytes = 8 * 1024 * 1024;
    int checkEveryMs = 1000;
};

} // namespace qf

Q_DECLARE_METATYPE(qf::DownloadParams)
Q_DECLARE_METATYPE(qf::DownloadFailure)
Q_DECLARE_METATYPE(qf::DownloadAnswer)
