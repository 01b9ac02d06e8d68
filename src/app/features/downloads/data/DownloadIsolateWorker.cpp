/*
 * Runs a download worker on its own thread and matches its messages to the callers waiting for
 * them. A download is entered in a table under its id with a fresh attempt number, then sent to
 * the worker by signal. Answers, progress and results come back as signals carrying the same id
 * and number, and are passed on only while the table still holds that pair. The table is used on
 * this object's thread alone, so it needs no lock.
 */
#include "features/downloads/data/DownloadIsolateWorker.h"

#include "features/downloads/data/DownloadWorker.h"
#include "features/downloads/data/PartialFileCleanup.h"

#include <QThread>
#include <QThreadPool>
#include <QUrlQuery>

namespace qf {

DownloadIsolateWorker::DownloadIsolateWorker(std::shared_ptr<ConfinedFileSystem> files, QObject *parent)
    : QObject(parent), files_(std::move(files)) {
    // These types travel in signals between threads, where Qt stores copies of the arguments in an
    // event and must know each type at run time.
    qRegisterMetaType<DownloadParams>();
    qRegisterMetaType<DownloadFailure>();
    qRegisterMetaType<DownloadAnswer>();
}

DownloadIsolateWorker::~DownloadIsolateWorker() { stop(); }

void DownloadIsolateWorker::start() {
    if (thread_)
        return;
    thread_ = new QThread(this);
    thread_->setObjectName(QStringLiteral("downloads"));
    // The worker gets no parent, because Qt refuses to move an object that has one to another
    // thread. The connection to finished deletes it instead.
    worker_ = new DownloadWorker(files_, options_);
    worker_->moveToThread(thread_);
    connect(thread_, &QThread::finished, worker_, &QObject::deleteLater);
    connect(this, &DownloadIsolateWorker::startRequested, worker_, &DownloadWorker::startDownload);
    connect(this, &DownloadIsolateWorker::cancelRequested, worker_, &DownloadWorker::cancelDownload);
    connect(worker_, &DownloadWorker::answered, this, &DownloadIsolateWorker::onAnswered);
    connect(worker_, &DownloadWorker::progress, this, &DownloadIsolateWorker::onProgress);
    connect(worker_, &DownloadWorker::completed, this, &DownloadIsolateWorker::onCompleted);
    connect(worker_, &DownloadWorker::failed, this, &DownloadIsolateWorker::onFailed);
    thread_->start();
}

void DownloadIsolateWorker::stop() {
    // Results already posted to this thread can still arrive after the disconnect below. With the
    // table empty they match nothing and are dropped.
    pending_.clear();
    if (!thread_)
        return;
    disconnect(worker_, nullptr, this, nullptr);
    QMetaObject::invokeMethod(worker_, &DownloadWorker::stopAll, Qt::QueuedConnection);
    thread_->quit();
    // Every file is closed before the process goes on (and ends).
    thread_->wait();
    // Only a finished QThread may be destroyed, so this has to follow wait(). Clearing both
    // pointers lets start() build a new pair and sends removePartialFile() to the thread pool
    // meanwhile.
    delete thread_;
    thread_ = nullptr;
    worker_ = nullptr;
}

QUrl DownloadIsolateWorker::downloadUrl(const QString &peerAddress, int httpPort, const QString &fileId,
                                        const std::optional<QString> &pin) {
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(peerAddress);
    url.setPort(httpPort);
    // The id comes from the peer: it stays one path segment whatever it holds.
    url.setPath(QStringLiteral("/shared/") + QString::fromLatin1(QUrl::toPercentEncoding(fileId)), QUrl::TolerantMode);
    if (pin && !pin->isEmpty()) {
        QUrlQuery query;
        // Encoding the pin first keeps characters that QUrlQuery would pass through: "1+2" is sent
        // as "1%2B2", whereas a bare plus is often read as a space.
        query.addQueryItem(QStringLiteral("pin"), QString::fromLatin1(QUrl::toPercentEncoding(*pin)));
        url.setQuery(query);
    }
    return url;
}

void DownloadIsolateWorker::downloadFile(const Request &request, ProgressCallback onProgress, DoneCallback done,
                                         AnswerCallback onAnswer) {
    start();
    // Numbers are not reused, even after a stop and restart. If attempt 4 of an id is replaced by
    // attempt 5, a late completion marked 4 fails the comparison in take() and leaves the new
    // entry alone.
    const quint64 attempt = nextAttempt_++;
    // The entry has to exist before the signal goes out, so that the first message back finds its
    // callbacks.
    pending_.insert(request.downloadId, Pending{attempt, std::move(onProgress), std::move(done), std::move(onAnswer)});
    DownloadParams params;
    params.downloadId = request.downloadId;
    params.attempt = attempt;
    params.url = downloadUrl(request.peerAddress, request.httpPort, request.fileId, request.pin);
    params.partialPath = request.partialPath;
    params.folder = request.folder;
    params.fileName = request.fileName;
    params.downloadedBytes = request.downloadedBytes;
    params.expectedBytes = request.expectedBytes;
    params.bandwidthLimit = request.bandwidthLimit;
    params.etag = request.etag;
    Q_EMIT startRequested(params);
}

void DownloadIsolateWorker::cancelDownload(const QString &downloadId) {
    const auto it = pending_.find(downloadId);
    if (it == pending_.end())
        return;
    // Read the number before erasing, since the iterator dies with the entry.
    const quint64 attempt = it->attempt;
    pending_.erase(it);
    if (thread_)
        Q_EMIT cancelRequested(downloadId, attempt);
}

void DownloadIsolateWorker::removePartialFile(const QString &path) {
    if (!files_)
        return;
    // The lambda holds its own copies of the path and the shared pointer, so it does not depend on
    // this object when it runs later on another thread.
    const auto remove = [files = files_, path] { qf::removePartialFile(*files, path); };
    if (worker_)
        QMetaObject::invokeMethod(worker_, remove, Qt::QueuedConnection);
    else
        QThreadPool::globalInstance()->start(remove);
}

// Ends an attempt by moving its entry out of the table, which is why a second result for the same
// attempt finds nothing and `done` cannot run twice.
std::optional<DownloadIsolateWorker::Pending> DownloadIsolateWorker::take(const QString &downloadId, quint64 attempt) {
    const auto it = pending_.find(downloadId);
    if (it == pending_.end() || it->attempt != attempt)
        return std::nullopt;
    Pending pending = std::move(*it);
    pending_.erase(it);
    return pending;
}

// The entry stays in the table here, as progress and the final result still have to find it.
void DownloadIsolateWorker::onAnswered(const QString &downloadId, quint64 attempt, const DownloadAnswer &answer) {
    const auto it = pending_.constFind(downloadId);
    if (it == pending_.constEnd() || it->attempt != attempt || !it->onAnswer)
        return;
    const AnswerCallback callback = it->onAnswer;
    callback(answer);
}

void DownloadIsolateWorker::onProgress(const QString &downloadId, quint64 attempt, qint64 received, qint64 total) {
    const auto it = pending_.constFind(downloadId);
    if (it == pending_.constEnd() || it->attempt != attempt || !it->onProgress)
        return;
    const ProgressCallback callback = it->onProgress; // the callback may cancel and so erase it
    callback(received, total);
}

void DownloadIsolateWorker::onCompleted(const QString &downloadId, quint64 attempt, const QString &path) {
    // The entry is gone before `done` runs, so the callback may start the same id again without
    // its new entry being erased afterwards.
    if (auto pending = take(downloadId, attempt); pending && pending->done)
        pending->done(Outcome(path));
}

void DownloadIsolateWorker::onFailed(const QString &downloadId, quint64 attempt, const DownloadFailure &failure) {
    // A failure uses up the attempt just as a success does: trying again takes a new
    // downloadFile() call, with a new number.
    if (auto pending = take(downloadId, attempt); pending && pending->done)
        pending->done(Outcome(failure));
}

} // namespace qf
