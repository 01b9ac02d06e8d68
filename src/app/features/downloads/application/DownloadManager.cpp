/*
 * Runs a queue of downloads with a cap on how many the queue lets transfer at once, and keeps the
 * task list saved. The tasks live in one state object that is replaced as a whole and announced by
 * a signal at each change. A worker does the transfers and reports back through callbacks that
 * carry the task's id. The user can pause, cancel or remove a task at any moment, so each callback
 * looks the task up again and checks it before acting. The list is not saved before the stored one
 * was read, nor after disposal.
 */
#include "features/downloads/application/DownloadManager.h"

#include "common/utils/UnsafeText.h"
#include "features/downloads/data/DownloadNotificationService.h"
#include "features/downloads/data/PartialFileCleanup.h"
#include "main/Logger.h"

#include <QDateTime>
#include <QDir>
#include <QHostAddress>
#include <QThreadPool>
#include <algorithm>

namespace qf {

namespace {

// The task's message for a kind of failure; the worker's own text where it says more.
QString failureMessage(const DownloadFailure &failure) {
    switch (failure.type) {
    case DownloadErrorType::pinRequired: return QStringLiteral("This file requires a PIN");
    case DownloadErrorType::invalidPin: return QStringLiteral("Incorrect PIN");
    case DownloadErrorType::timedOut: return QStringLiteral("Connection timed out");
    case DownloadErrorType::cannotConnect: return QStringLiteral("Cannot connect to device");
    case DownloadErrorType::disconnected: return QStringLiteral("Device disconnected");
    case DownloadErrorType::notFound: return QStringLiteral("File not found on device");
    case DownloadErrorType::serverError:
        return QStringLiteral("Sharing device error - file may have been removed or moved");
    case DownloadErrorType::noSpace:
    case DownloadErrorType::permission:
    case DownloadErrorType::folderMissing:
    case DownloadErrorType::badAnswer:
    case DownloadErrorType::other: return failure.error;
    }
    // Reached only by a value outside the enumeration.
    return failure.error;
}

// Longest cleaned name in UTF-8 bytes, leaving room for " (n)" and ".<id>.part" within the
// 255 bytes a file name may have.
constexpr qsizetype maxNameBytes = 200;

} // namespace

// Members are initialised in the order the class declares them, not the order written here. files_
// must be declared before worker_, so that it copies the pointer before the move empties the
// parameter.
DownloadManager::DownloadManager(PreferencesStore &preferences, CredentialStore *credentials,
                                 std::function<qint64()> bandwidthLimit, DownloadNotificationService *notifications,
                                 std::shared_ptr<ConfinedFileSystem> files, QObject *parent)
    : QObject(parent), bandwidthLimit_(std::move(bandwidthLimit)), notifications_(notifications), files_(files),
      persistence_(preferences, credentials), worker_(std::move(files)) {
    queueTimer_.setInterval(queueIntervalMs);
    saveTimer_.setInterval(saveIntervalMs);
    connect(&queueTimer_, &QTimer::timeout, this, &DownloadManager::processQueue);
    connect(&saveTimer_, &QTimer::timeout, this, &DownloadManager::saveActiveDownloads);
    initialize();
}

DownloadManager::~DownloadManager() { dispose(); }

// Makes a name usable as a single path component. The same input must keep giving the same result,
// because partialFilePath() recomputes the path from the task each time, also after a restart.
QString DownloadManager::cleanFileName(const QString &fileName) {
    QString cleaned;
    cleaned.reserve(fileName.size());
    for (const QChar c : fileName) {
        const char16_t u = c.unicode();
        // These are the Unicode hyphens and dashes. They are tested first so that they become "-"
        // and not "_".
        if (u >= 0x2010 && u <= 0x2015)
            cleaned += QLatin1Char('-');
        else if (isUnsafeTextCharacter(u) || QStringView(u"<>:\"/\\|?*").contains(c))
            cleaned += QLatin1Char('_');
        else
            cleaned += c;
    }
    // Names that would point at the folder itself or its parent.
    if (cleaned.isEmpty() || cleaned == QLatin1String(".") || cleaned == QLatin1String(".."))
        cleaned = QStringLiteral("download");
    // The limit counts bytes, not characters: 100 characters of three bytes each are 300 bytes and
    // get cut.
    if (cleaned.toUtf8().size() > maxNameBytes) {
        const qsizetype dot = cleaned.lastIndexOf(QLatin1Char('.'));
        // An extension is kept when it has at most 16 characters with its dot and the dot is not
        // the first character. A name of 250 times "a" plus ".gz" keeps ".gz" and 197 of the
        // letters.
        QString suffix = dot > 0 && cleaned.size() - dot <= 16 ? cleaned.mid(dot) : QString();
        QString stem = cleaned.left(cleaned.size() - suffix.size());
        while (!stem.isEmpty() && (stem + suffix).toUtf8().size() > maxNameBytes)
            stem.chop(stem.size() >= 2 && stem.at(stem.size() - 1).isLowSurrogate() ? 2 : 1);
        cleaned = stem + suffix;
    }
    return cleaned;
}

// The id keeps tasks with the same file name apart: "report.pdf" with id 42 gives
// "report.pdf.42.part". A change of name, folder or id would lose track of the bytes already on
// disk.
QString DownloadManager::partialFilePath(const DownloadTask &task) {
    return QDir(task.downloadPath)
        .filePath(cleanFileName(task.fileName) + QLatin1Char('.') + task.id + QStringLiteral(".part"));
}

void DownloadManager::initialize() {
    try {
        if (notifications_)
            notifications_->initialize();
        worker_.start();
    } catch (...) {
        // Returning here leaves loaded_ false, so later saves do nothing and the stored list is
        // not overwritten.
        logger(lcDownloads())
            .error(QStringLiteral("❌ Download manager initialization failed"), std::current_exception());
        return;
    }
    persistence_.loadActiveDownloads([this](const QList<DownloadTask> &saved) {
        if (disposed_)
            return;
        // Must come before restore(), whose save is refused while this is false.
        loaded_ = true;
        restore(saved);
        // Runs after restore(), so that the partial files of restored tasks count as owned.
        removeOrphanedPartialFiles();
        queueTimer_.start();
        saveTimer_.start();
        initialized_ = true;
        Q_EMIT initializedChanged();
    });
}

void DownloadManager::restore(const QList<DownloadTask> &saved) {
    if (saved.isEmpty()) {
        // Downloads added while the list was read were not saved yet.
        if (!state_.downloads.isEmpty())
            saveActiveDownloads();
        return;
    }
    logger(lcDownloads()).info(QStringLiteral("Resuming %1 saved downloads").arg(saved.size()));
    DownloadManagerState next;
    for (const DownloadTask &task : saved) {
        // A failed task waits for the user's retry, as it did before the restart.
        DownloadTask restored =
            task.status == DownloadStatus::failed ? task : task.copyWith({.status = DownloadStatus::queued});
        // The speed measured before the restart no longer applies.
        restored.speed = 0;
        next.downloads.append(restored);
    }
    // Downloads added while the saved ones were read come after them.
    for (const DownloadTask &task : state_.downloads) {
        // Where both lists hold an id, the saved task wins, so ids stay unique.
        if (!next.find(task.id))
            next.downloads.append(task);
    }
    setState(std::move(next));
    // The saved list stays until this save replaces it, so a crash now loses nothing.
    saveActiveDownloads();
    processQueue();
}

// The id is the current time in milliseconds, raised until it is free: when 1000 and 1001 are
// taken, a download added at 1000 gets 1002.
QString DownloadManager::newId() const {
    qint64 ms = QDateTime::currentMSecsSinceEpoch();
    while (state_.find(QString::number(ms)))
        ++ms;
    return QString::number(ms);
}

QString DownloadManager::addDownload(const NewDownload &download) {
    DownloadTask task;
    task.id = newId();
    task.fileName = download.fileName;
    task.fileId = download.fileId;
    task.peerAddress = download.peerAddress;
    task.httpPort = download.httpPort;
    // An empty id leaves peerId unset, which makes withCurrentAddress() keep the address given
    // here.
    if (!download.peerId.isEmpty())
        task.peerId = download.peerId;
    task.totalBytes = download.totalBytes;
    task.downloadPath = download.downloadPath;
    task.pin = download.pin;
    task.status = DownloadStatus::queued;
    setState(state_.withTask(task));
    logger(lcDownloads()).info(QStringLiteral("📥 Download added: ") + task.fileName);
    // Keeps the PIN in the keyring and the task in the saved list at once.
    saveActiveDownloads();
    processQueue();
    return task.id;
}

// Fills the free slots with queued tasks. It is called after changes that free a slot or queue a
// task, and also by a timer, which picks up tasks that the start filter held back earlier.
void DownloadManager::processQueue() {
    if (disposed_)
        return;
    const auto running = std::count_if(state_.downloads.begin(), state_.downloads.end(),
                                       [](const DownloadTask &t) { return t.status == DownloadStatus::downloading; });
    if (running >= maxConcurrent)
        return;
    // The tasks are copied out because startDownload() replaces state_, which would invalidate
    // iterators into its list.
    QList<DownloadTask> queued;
    std::copy_if(
        state_.downloads.begin(), state_.downloads.end(), std::back_inserter(queued),
        [this](const DownloadTask &t) { return t.status == DownloadStatus::queued && (!mayStart_ || mayStart_(t)); });
    // The earliest startedAt goes first; the stable sort keeps list order among equal times.
    std::stable_sort(queued.begin(), queued.end(),
                     [](const DownloadTask &a, const DownloadTask &b) { return a.startedAt < b.startedAt; });
    // `running` was counted once before the loop. With a cap of 3 and one task running, at most
    // two are started.
    for (qsizetype i = 0; i < queued.size() && i < maxConcurrent - running; ++i)
        startDownload(queued[i].id);
}

void DownloadManager::startDownload(const QString &id) {
    const DownloadTask *found = state_.find(id);
    if (!found)
        return;
    // Two attempts for one id would write to the same partial file, so a second is refused.
    if (inFlight_.contains(id)) {
        logger(lcDownloads()).info(QStringLiteral("Download already active: ") + found->fileName);
        return;
    }
    // Works on a copy, since updateTask() replaces the state that `found` points into.
    const DownloadTask task = withCurrentAddress(found->copyWith({.status = DownloadStatus::downloading}));
    // The status is set before the worker is called, because the callbacks ignore a task that is
    // not downloading.
    updateTask(task);
    inFlight_.insert(id);

    DownloadIsolateWorker::Request request;
    request.downloadId = id;
    request.peerAddress = task.peerAddress;
    request.httpPort = task.httpPort;
    request.fileId = task.fileId;
    request.pin = task.pin;
    request.partialPath = partialFilePath(task);
    request.folder = task.downloadPath;
    request.fileName = cleanFileName(task.fileName);
    request.downloadedBytes = task.downloadedBytes;
    request.expectedBytes = task.totalBytes;
    // A missing limit function and a negative limit both become 0.
    request.bandwidthLimit = bandwidthLimit_ ? std::max<qint64>(0, bandwidthLimit_()) : 0;
    request.etag = task.etag.value_or(QString());
    // The callbacks capture the id and not the task, which may be replaced or removed before they
    // run.
    worker_.downloadFile(
        request, [this, id](qint64 received, qint64 total) { onProgress(id, received, total); },
        [this, id](const DownloadIsolateWorker::Outcome &outcome) { onFinished(id, outcome); },
        [this, id](const DownloadAnswer &answer) { onAnswered(id, answer); });
}

void DownloadManager::onAnswered(const QString &id, const DownloadAnswer &answer) {
    const DownloadTask *found = state_.find(id);
    if (!found || found->status != DownloadStatus::downloading)
        return;
    // The answer's size wins over the listed one (a file that grew since it was listed), and
    // its validator goes with the bytes on disk to the next resume.
    DownloadTask task = *found;
    // A negative total gives no size, so the listed one stays.
    if (answer.total >= 0)
        task.totalBytes = answer.total;
    // An answer without a validator clears the old one, so that it is not sent with the next
    // resume.
    task.etag = answer.etag.isEmpty() ? std::nullopt : std::optional(answer.etag);
    // Skips the state change, and with it the signal, when the answer brought nothing new.
    if (task.totalBytes != found->totalBytes || task.etag != found->etag)
        updateTask(task);
}

// Returns the task pointed at its sharer's present address, which may have changed since the
// download was added. Without a peer id or a lookup function the stored address stands.
DownloadTask DownloadManager::withCurrentAddress(DownloadTask task) const {
    if (!task.peerId || !findPeer_)
        return task;
    const std::optional<Peer> peer = findPeer_(*task.peerId);
    // A peer known only by host name keeps the last address that worked.
    if (!peer || QHostAddress(peer->address).isNull() || peer->httpPort <= 0 || peer->httpPort > 65535)
        return task;
    if (peer->address != task.peerAddress || peer->httpPort != task.httpPort) {
        logger(lcDownloads())
            .info(QStringLiteral("Sharer of %1 is now at %2:%3").arg(task.fileName, peer->address).arg(peer->httpPort));
        task.peerAddress = peer->address;
        task.httpPort = peer->httpPort;
    }
    return task;
}

void DownloadManager::onProgress(const QString &id, qint64 received, qint64 total) {
    const DownloadTask *found = state_.find(id);
    // A report can still arrive after the user paused, cancelled or removed the task. It must not
    // change the task, and the attempt is told to stop.
    if (!found || found->status != DownloadStatus::downloading) {
        logger(lcDownloads()).info(QStringLiteral("Download cancelled/paused during progress: ") + id);
        stopAttempt(id);
        return;
    }
    DownloadTask task = found->copyWith({.downloadedBytes = received});
    task.updateProgress(received);
    updateTask(task);
    if (!notifications_)
        return;
    auto last = lastProgressNotification_.find(id);
    // The task is updated at every report, the notification only once per interval and task. The
    // first report has no entry yet and is shown at once.
    if (last == lastProgressNotification_.end() || last->elapsed() >= progressNotificationIntervalMs) {
        QElapsedTimer now;
        now.start();
        lastProgressNotification_.insert(id, now);
        notifications_->showDownloadProgress(id, task.fileName, received, total);
    }
}

void DownloadManager::onFinished(const QString &id, const DownloadIsolateWorker::Outcome &outcome) {
    // Cleared before the early returns below, since an id left here could not be started again.
    inFlight_.remove(id);
    lastProgressNotification_.remove(id);
    const DownloadTask *found = state_.find(id);
    if (const auto *path = std::get_if<QString>(&outcome)) {
        if (!found || found->status != DownloadStatus::downloading)
            return;
        // The byte count is set to the total, so a finished task shows as full even if the last
        // progress report fell short.
        const DownloadTask done = found->copyWith({.status = DownloadStatus::completed,
                                                   .downloadedBytes = found->totalBytes,
                                                   .savedPath = *path,
                                                   .completedAt = LocalDateTime::now()});
        updateTask(done);
        logger(lcDownloads()).info(QStringLiteral("✅ Download completed: ") + *path);
        persistence_.addToHistory(done);
        if (notifications_)
            notifications_->showDownloadCompleted(id, done.fileName, DownloadTask::formatBytes(done.totalBytes));
        saveActiveDownloads();
        processQueue();
        return;
    }
    const DownloadFailure &failure = std::get<DownloadFailure>(outcome);
    // A task removed while its attempt ran stays removed.
    if (!found)
        return;
    // isPinError marks a failure that a new PIN can cure; retryDownload() takes that PIN and
    // clears the mark.
    if (failure.type == DownloadErrorType::pinRequired || failure.type == DownloadErrorType::invalidPin) {
        updateTask(found->copyWith({.status = DownloadStatus::failed,
                                    .errorMessage = failureMessage(failure),
                                    .isPinError = true,
                                    .errorType = failure.type}));
        if (notifications_)
            notifications_->cancelProgressNotification(id);
        return;
    }
    // A failure reported for a task that was already paused or cancelled keeps that status and is
    // not shown as an error.
    if (found->status == DownloadStatus::paused || found->status == DownloadStatus::cancelled) {
        logger(lcDownloads()).info(QStringLiteral("Download stopped: ") + found->fileName);
        if (notifications_)
            notifications_->cancelProgressNotification(id);
        processQueue();
        return;
    }
    const DownloadTask failed = found->copyWith({.status = DownloadStatus::failed,
                                                 .errorMessage = failureMessage(failure),
                                                 .isPinError = false,
                                                 .errorType = failure.type});
    updateTask(failed);
    // The log gets the worker's own error, the notification the wording meant for users.
    logger(lcDownloads())
        .warning(QStringLiteral("❌ Download failed: ") + failed.fileName + QStringLiteral(": ") + failure.error);
    if (notifications_)
        notifications_->showDownloadFailed(id, failed.userFriendlyError(), failed.fileName);
    // Saved at once, so that after a restart restore() finds the task failed and leaves it waiting
    // instead of queueing it.
    saveActiveDownloads();
    processQueue();
}

// Ends the attempt and its notification but leaves the task's status to the caller. The id leaves
// inFlight_ right away, without waiting for the worker's final report.
void DownloadManager::stopAttempt(const QString &id) {
    worker_.cancelDownload(id);
    inFlight_.remove(id);
    lastProgressNotification_.remove(id);
    if (notifications_)
        notifications_->cancelProgressNotification(id);
}

void DownloadManager::pauseDownload(const QString &id) {
    const DownloadTask *found = state_.find(id);
    if (!found || (found->status != DownloadStatus::downloading && found->status != DownloadStatus::queued))
        return;
    // The status changes before the attempt is stopped, so a failure reported by that attempt
    // finds the task paused and does not mark it failed. `found` must not be used after this line,
    // because the state it points into is replaced.
    updateTask(found->copyWith({.status = DownloadStatus::paused}));
    stopAttempt(id);
    saveActiveDownloads();
    processQueue();
}

void DownloadManager::resumeDownload(const QString &id) {
    const DownloadTask *found = state_.find(id);
    if (!found || found->status != DownloadStatus::paused)
        return;
    // Only queues the task: it may wait for a free slot or for the start filter.
    updateTask(found->copyWith({.status = DownloadStatus::queued}));
    processQueue();
}

void DownloadManager::cancelDownload(const QString &id) {
    const DownloadTask *found = state_.find(id);
    if (!found)
        return;
    // This copy keeps the status from before the cancel, by which removePartialFiles() recognises
    // a completed task and skips it.
    const DownloadTask before = *found;
    updateTask(before.copyWith({.status = DownloadStatus::cancelled}));
    // The attempt is stopped before its partial file is removed, so that it does not go on writing
    // to it.
    stopAttempt(id);
    removePartialFiles({before});
    saveActiveDownloads();
    // The cancelled task stays listed for a moment before it is dropped. With `this` as context,
    // the timer does not fire once the manager is destroyed.
    QTimer::singleShot(cancelledVisibleMs, this, [this, id] {
        // A task retried in the meantime stays.
        const DownloadTask *task = state_.find(id);
        if (task && task->status == DownloadStatus::cancelled)
            setState(state_.without(id));
    });
    processQueue();
}

void DownloadManager::retryDownload(const QString &id, const std::optional<QString> &newPin) {
    const DownloadTask *found = state_.find(id);
    // Tested before the status changes. Otherwise startDownload() would refuse the running id and
    // leave its task marked as queued.
    if (!found || inFlight_.contains(id))
        return;
    // Continues from the bytes on disk; the count shown stays until the first progress report.
    DownloadTask retried = found->copyWith({.status = DownloadStatus::queued, .isPinError = false, .newPin = newPin});
    updateTask(retried);
    // A new PIN is stored at once; without one the periodic save is enough.
    if (newPin)
        saveActiveDownloads();
    // Started directly and not through processQueue(), so a retry waits neither for a free slot
    // nor for the start filter.
    startDownload(id);
}

void DownloadManager::removeDownload(const QString &id) {
    const DownloadTask *found = state_.find(id);
    if (!found)
        return;
    // The copy is needed for the partial file's path, which is built from the task's name, folder
    // and id.
    const DownloadTask removed = *found;
    // The attempt ends before the file is removed and the task dropped. A late report then finds
    // no task and changes nothing.
    if (inFlight_.contains(id))
        stopAttempt(id);
    removePartialFiles({removed});
    setState(state_.without(id));
    saveActiveDownloads();
    processQueue();
}

// Clears list entries only; the downloaded files stay on disk.
void DownloadManager::clearCompleted() {
    DownloadManagerState next = state_;
    next.downloads.removeIf([](const DownloadTask &t) { return t.status == DownloadStatus::completed; });
    setState(std::move(next));
    saveActiveDownloads();
}

void DownloadManager::clearFailed() {
    // The failed tasks are copied before they leave the list, since their partial file paths are
    // computed from them.
    QList<DownloadTask> failed;
    std::copy_if(state_.downloads.begin(), state_.downloads.end(), std::back_inserter(failed),
                 [](const DownloadTask &t) { return t.status == DownloadStatus::failed; });
    DownloadManagerState next = state_;
    next.downloads.removeIf([](const DownloadTask &t) { return t.status == DownloadStatus::failed; });
    setState(std::move(next));
    removePartialFiles(failed);
    saveActiveDownloads();
}

void DownloadManager::removePartialFiles(const QList<DownloadTask> &tasks) {
    for (const DownloadTask &task : tasks) {
        // A completed task's bytes are the finished file now.
        if (task.status != DownloadStatus::completed)
            worker_.removePartialFile(partialFilePath(task));
    }
}

// Looks for leftover partial files in the folders of the listed tasks and in the current download
// folder. Files that belong to a listed task are passed along as owned, whatever its status, so
// paused and failed downloads can still resume.
void DownloadManager::removeOrphanedPartialFiles() {
    QStringList folders;
    QSet<QString> owned;
    for (const DownloadTask &task : state_.downloads) {
        folders.append(task.downloadPath);
        owned.insert(partialFilePath(task));
    }
    // The download folder is added because it may hold leftovers although no listed task uses it.
    if (downloadFolder_)
        folders.append(downloadFolder_());
    if (!files_)
        return;
    // `owned` is a snapshot, so a download added later is not in it; the age limit is what spares
    // its new file.
    const QDateTime olderThan = QDateTime::currentDateTime().addSecs(-orphanAgeSeconds);
    // The disk work runs on a pool thread. The lambda holds copies and a shared pointer but not
    // `this`, so it may outlast the manager.
    QThreadPool::globalInstance()->start([files = files_, folders, owned, olderThan] {
        // The qualifier is needed: the plain name would find this member function, which takes no
        // arguments.
        qf::removeOrphanedPartialFiles(*files, folders, owned, olderThan);
    });
}

void DownloadManager::saveActiveDownloads() {
    // A save before the stored list was read would replace it with only the downloads added since
    // the start.
    if (disposed_ || !loaded_)
        return;
    persistence_.saveActiveDownloads(state_.downloads);
}

void DownloadManager::dispose() {
    // The destructor calls this as well, so a second call must do nothing.
    if (disposed_)
        return;
    // Before the saved list was read this writes nothing, so quitting early keeps it as it was.
    saveActiveDownloads();
    // Set after the save above, which it would block, and before the worker stops, so that a
    // callback arriving from then on starts no queued task.
    disposed_ = true;
    queueTimer_.stop();
    saveTimer_.stop();
    worker_.stop();
    inFlight_.clear();
    lastProgressNotification_.clear();
    if (notifications_)
        notifications_->cancelAll();
}

// An empty function lets every queued task start. Tasks already running are not affected, and a
// new filter applies from the next run of the queue.
void DownloadManager::setStartFilter(std::function<bool(const DownloadTask &)> mayStart) {
    mayStart_ = std::move(mayStart);
}

void DownloadManager::setState(DownloadManagerState state) {
    // Assigned before the signal, so that slots read the new state. Each call invalidates pointers
    // obtained earlier from state_.find(), so callers copy what they still need.
    state_ = std::move(state);
    Q_EMIT stateChanged();
}

void DownloadManager::updateTask(const DownloadTask &task) { setState(state_.withTask(task)); }

} // namespace qf
