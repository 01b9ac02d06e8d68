#pragma once

#include "features/downloads/data/DownloadMessages.h"
#include "platform/ConfinedDirectory.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <functional>
#include <variant>

class QThread;

namespace qf {

class DownloadWorker;

// The manager's handle on the download thread. It hands each download over as one message and
// routes what comes back to the caller of that attempt; a cancelled attempt's late messages are
// dropped, also when a later attempt of the same id is running.
class DownloadIsolateWorker : public QObject {
    Q_OBJECT
public:
    struct Request {
        QString downloadId;
        QString peerAddress;
        int httpPort = 0;
        QString fileId;
        std::optional<QString> pin;
        QString partialPath;
        QString folder;
        QString fileName;
        qint64 downloadedBytes = 0;
        qint64 expectedBytes = -1;
        qint64 bandwidthLimit = 0;
        QString etag; // the validator of an earlier answer, if any
    };
    using Outcome = std::variant<QString, DownloadFailure>; // the saved path, or why not
    using ProgressCallback = std::function<void(qint64 received, qint64 total)>;
    using DoneCallback = std::function<void(const Outcome &)>;
    using AnswerCallback = std::function<void(const DownloadAnswer &)>;

    // Downloads are written beneath folders that `files` opens.
    explicit DownloadIsolateWorker(std::shared_ptr<ConfinedFileSystem> files, QObject *parent = nullptr);
    ~DownloadIsolateWorker() override;

    bool isReady() const { return thread_ != nullptr; }
    // Takes effect at the next start.
    void setOptions(DownloadWorkerOptions options) { options_ = std::move(options); }
    void start();
    // Ends the thread; every pending attempt is forgotten without an answer.
    void stop();

    // Replaces any earlier attempt of the id; `done` runs once unless the attempt is cancelled.
    // `onAnswer` learns the file's size and validator from the answer before its bytes arrive.
    void downloadFile(const Request &request, ProgressCallback onProgress, DoneCallback done,
                      AnswerCallback onAnswer = {});
    // Forgets the id's attempt (its callbacks never run) and stops it on the thread.
    void cancelDownload(const QString &downloadId);
    // Deletes a partial file on the download thread, after what was asked of the thread before,
    // so an attempt cancelled just now has closed it and cannot write it again.
    void removePartialFile(const QString &path);

    static QUrl downloadUrl(const QString &peerAddress, int httpPort, const QString &fileId,
                            const std::optional<QString> &pin);

Q_SIGNALS:
    void startRequested(const qf::DownloadParams &params);
    void cancelRequested(const QString &downloadId, quint64 attempt);

private:
    struct Pending {
        quint64 attempt = 0;
        ProgressCallback onProgress;
        DoneCallback done;
        AnswerCallback onAnswer;
    };
    void onAnswered(const QString &downloadId, quint64 attempt, const qf::DownloadAnswer &answer);
    void onProgress(const QString &downloadId, quint64 attempt, qint64 received, qint64 total);
    void onCompleted(const QString &downloadId, quint64 attempt, const QString &path);
    void onFailed(const QString &downloadId, quint64 attempt, const qf::DownloadFailure &failure);
    std::optional<Pending> take(const QString &downloadId, quint64 attempt);

    std::shared_ptr<ConfinedFileSystem> files_;
    DownloadWorkerOptions options_;
    QThread *thread_ = nullptr;
    DownloadWorker *worker_ = nullptr;
    quint64 nextAttempt_ = 1;
    QHash<QString, Pending> pending_;
};

} // namespace qf
