#pragma once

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
    qint64 downloadedBytes = 0; // above 0: continue from the bytes in the partial file
    qint64 expectedBytes = -1;  // the listed size: a peer may not send more; -1 = unknown
    qint64 bandwidthLimit = 0;  // bytes per second, 0 = unlimited
};

enum class DownloadErrorType { none, pinRequired, invalidPin };

struct DownloadFailure {
    QString error;
    DownloadErrorType type = DownloadErrorType::none;
};

} // namespace qf

Q_DECLARE_METATYPE(qf::DownloadParams)
Q_DECLARE_METATYPE(qf::DownloadFailure)
