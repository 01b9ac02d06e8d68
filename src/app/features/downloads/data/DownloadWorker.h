#pragma once

#include "features/downloads/data/DownloadMessages.h"
#include "platform/ConfinedDirectory.h"

#include <QHash>
#include <QObject>
#include <memory>

class QNetworkAccessManager;

namespace qf {

class DownloadAttempt;

// Lives on the download thread and runs every download there: the requests, the bandwidth
// waits and the file writes. It talks to the manager's side only through its slots and signals
// (queued), and touches nothing of that side. Each attempt opens its folder once and writes,
// measures and renames only beneath it, never through a link.
class DownloadWorker : public QObject {
    Q_OBJECT
public:
    explicit DownloadWorker(std::shared_ptr<ConfinedFileSystem> files, DownloadWorkerOptions options = {},
                            QObject *parent = nullptr);
    ~DownloadWorker() override;

public Q_SLOTS:
    void startDownload(const qf::DownloadParams &params);
    // Stops that attempt at once: the connection is dropped and the file closed before the
    // next message is handled, so a later attempt of the id finds the file closed.
    void cancelDownload(const QString &downloadId, quint64 attempt);
    void stopAll();

Q_SIGNALS:
    // Once per attempt, when the answer's head was accepted and before its first byte is written.
    void answered(const QString &downloadId, quint64 attempt, const qf::DownloadAnswer &answer);
    void progress(const QString &downloadId, quint64 attempt, qint64 received, qint64 total);
    void completed(const QString &downloadId, quint64 attempt, const QString &path);
    void failed(const QString &downloadId, quint64 attempt, const qf::DownloadFailure &failure);

private:
    friend class DownloadAttempt;
    void finishAttempt(DownloadAttempt *attempt);

    QNetworkAccessManager *network();

    const std::shared_ptr<ConfinedFileSystem> files_;
    const DownloadWorkerOptions options_;
    QNetworkAccessManager *network_ = nullptr;
    QHash<QString, DownloadAttempt *> attempts_; // the running attempt of each id
};

// Moves the finished partial file to the first free name among "name.ext", "name (1).ext", ...
// in the folder, never over an existing file. Returns the new name; throws on failure.
QString moveToFreeName(ConfinedDirectory &folder, const QString &partialName, const QString &fileName);

} // namespace qf
