#pragma once

#include "features/discovery/domain/Peer.h"
#include "features/downloads/application/DownloadManagerState.h"
#include "features/downloads/data/DownloadIsolateWorker.h"
#include "features/downloads/data/DownloadPersistence.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <functional>

namespace qf {

class DownloadNotificationService;

// Owns every download: the table, the queue of three, the hand-over to the download thread,
// pause, resume, cancel and retry, saving unfinished downloads and resuming them at the next
// start. Runs on the window's thread and never waits there on disk, network or keyring.
//
// While a download runs its bytes go to "<cleaned name>.<task id>.part" in the destination
// folder, so a resumed task always finds its own bytes and never touches another file; the
// finished file takes the first free name among "name.ext", "name (1).ext", ...
class DownloadManager : public QObject {
    Q_OBJECT
public:
    static constexpr int maxConcurrent = 3;
    static constexpr int queueIntervalMs = 2000;
    static constexpr int saveIntervalMs = 5000;
    static constexpr int cancelledVisibleMs = 3000;
    static constexpr int progressNotificationIntervalMs = 500;

    struct NewDownload {
        QString downloadPath;
        QString fileId;
        QString fileName;
        int httpPort = 0;
        QString peerAddress;
        std::optional<QString> pin;
        qint64 totalBytes = 0;
        QString peerId; // empty for a typed address: the task then stays on that address
    };

    // The peer that discovery currently knows under a device id.
    using FindPeer = std::function<std::optional<Peer>(const QString &peerId)>;
    // Partial files no task owns are removed after this long, at the next start.
    static constexpr qint64 orphanAgeSeconds = 24 * 60 * 60;

    // Starts restoring the saved downloads at once; `bandwidthLimit` reads the current setting.
    // `notifications` may be null. Every file is written beneath a folder that `files` opens.
    DownloadManager(PreferencesStore &preferences, CredentialStore *credentials, std::function<qint64()> bandwidthLimit,
                    DownloadNotificationService *notifications, std::shared_ptr<ConfinedFileSystem> files,
                    QObject *parent = nullptr);
    ~DownloadManager() override;

    // Before each attempt of a task that knows its sharer's id, the sharer's current address and
    // port come from here (a device gets a new port at every start). Set it, and the folder
    // below, before the event loop runs again: both are first read when the saved tasks are back.
    void setPeerFinder(FindPeer findPeer) { findPeer_ = std::move(findPeer); }
    // The settings' download folder, searched for orphaned partial files with the tasks' folders.
    void setDownloadFolder(std::function<QString()> folder) { downloadFolder_ = std::move(folder); }

    const DownloadManagerState &state() const { return state_; }
    bool isInitialized() const { return initialized_; }

    QString addDownload(const NewDownload &download);
    void pauseDownload(const QString &id);
    void resumeDownload(const QString &id);
    void cancelDownload(const QString &id);
    void retryDownload(const QString &id, const std::optional<QString> &newPin = std::nullopt);
    void removeDownload(const QString &id);
    void clearCompleted();
    void clearFailed();
    // Saves the unfinished downloads and stops the download thread; the manager is idle after.
    void dispose();
    // Which queued downloads the queue may start (default: all). A one-shot command runs only
    // its own and leaves the others queued and saved for the next owner.
    void setStartFilter(std::function<bool(const DownloadTask &)> mayStart);

    static QString cleanFileName(const QString &fileName);
    static QString partialFilePath(const DownloadTask &task);

Q_SIGNALS:
    void stateChanged();
    void initializedChanged();

private:
    void initialize();
    void restore(const QList<DownloadTask> &saved);
    void processQueue();
    void startDownload(const QString &id);
    void onProgress(const QString &id, qint64 received, qint64 total);
    void onAnswered(const QString &id, const DownloadAnswer &answer);
    void onFinished(const QString &id, const DownloadIsolateWorker::Outcome &outcome);
    void saveActiveDownloads();
    void setState(DownloadManagerState state);
    void updateTask(const DownloadTask &task);
    void stopAttempt(const QString &id);
    void removePartialFiles(const QList<DownloadTask> &tasks);
    void removeOrphanedPartialFiles();
    DownloadTask withCurrentAddress(DownloadTask task) const;
    QString newId() const;

    std::function<qint64()> bandwidthLimit_;
    FindPeer findPeer_;
    std::function<QString()> downloadFolder_;
    std::function<bool(const DownloadTask &)> mayStart_;
    DownloadNotificationService *notifications_;
    std::shared_ptr<ConfinedFileSystem> files_;
    DownloadPersistence persistence_;
    DownloadIsolateWorker worker_;
    DownloadManagerState state_;
    QSet<QString> inFlight_;
    QHash<QString, QElapsedTimer> lastProgressNotification_;
    QTimer queueTimer_;
    QTimer saveTimer_;
    bool initialized_ = false;
    // Set once the saved tasks are read: nothing is saved before, or a save would replace them.
    bool loaded_ = false;
    bool disposed_ = false;
};

} // namespace qf
