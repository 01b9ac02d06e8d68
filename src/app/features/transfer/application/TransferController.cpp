/*
 * Sends jobs of files and texts to other devices, one upload at a time per job. sendToPeer()
 * checks and queues a job, resumeTransfer() breaks it into steps of one target and one item, and
 * runNext() starts an UploadClient for the next step on the uploads thread; uploadFinished() then
 * leads back to runNext() until complete() or failJob() ends the run. The list in state_ is
 * replaced as a whole at each change, while running_ holds an entry only for jobs being sent.
 * Pausing, cancelling, removing and failing go through stop() before they change the job's state.
 */
#include "features/transfer/application/TransferController.h"

#include "common/utils/Ids.h"
#include "common/utils/OperationError.h"
#include "features/transfer/data/ResumableStore.h"
#include "features/transfer/data/UploadClient.h"
#include "main/Logger.h"

#include <QDateTime>
#include <QFileInfo>
#include <stdexcept>
#include <utility>

namespace qf {

using namespace Qt::StringLiterals;

namespace {

ResumableStore &requireStore(ResumableStore *store) {
    if (!store)
        throw std::logic_error("ResumableStore not initialized");
    return *store;
}

bool isActive(TransferState state) {
    return state == TransferState::inProgress || state == TransferState::negotiating || state == TransferState::queued;
}

// The item's kind follows from its fields: a savePath makes it a file even when it also has text.
// An item with neither gets no step in resumeTransfer(), so runNext() may read textContent of
// whatever is not a file.
bool isFileItem(const TransferItem &item) { return item.savePath.has_value(); }
bool isTextItem(const TransferItem &item) { return !item.savePath && item.textContent; }

} // namespace

QList<TransferJob> TransferListState::activeTransfers() const {
    QList<TransferJob> active;
    for (const TransferJob &job : transfers)
        if (isActive(job.state))
            active.append(job);
    return active;
}

QList<TransferJob> TransferListState::completedTransfers() const {
    QList<TransferJob> completed;
    for (const TransferJob &job : transfers)
        if (job.state == TransferState::completed)
            completed.append(job);
    return completed;
}

TransferController::TransferController(ResumableStore *store, TransferEnvironment environment, QObject *parent)
    : QObject(parent), store_(requireStore(store)), environment_(std::move(environment)) {
    uploads_.setObjectName(u"uploads"_s);
    uploads_.start();
    try {
        // A failed send stays in sight after a restart, with its Retry and Remove.
        state_ = state_.copyWith(store_.getAllResumable() + store_.getFailedSends());
    } catch (...) {
        logger(lcTransfers()).error(u"❌ Could not load the stored transfers"_s, std::current_exception());
    }
}

TransferController::~TransferController() {
    // The clients are handed to deleteLater() while their thread still exists, and wait() returns
    // only when that thread has ended, so no upload code runs while the members are destroyed.
    dispose();
    uploads_.quit();
    uploads_.wait();
}

void TransferController::dispose() {
    for (auto &[id, execution] : running_)
        if (execution.client)
            execution.client->deleteLater();
    running_.clear();
}

// The reference points into state_.transfers, which replace() swaps for a new list, so callers
// copy the job before changing it.
const TransferJob &TransferController::find(const QString &jobId) const {
    for (const TransferJob &job : state_.transfers)
        if (job.id == jobId)
            return job;
    throw std::runtime_error("Transfer not found");
}

void TransferController::replace(const TransferJob &job) {
    QList<TransferJob> transfers = state_.transfers;
    for (TransferJob &entry : transfers)
        if (entry.id == job.id)
            entry = job;
    state_ = state_.copyWith(std::move(transfers));
    Q_EMIT stateChanged();
}

void TransferController::save(const TransferJob &job) {
    try {
        store_.saveTransfer(job);
    } catch (...) {
        logger(lcTransfers()).error(u"❌ Could not store the transfer "_s + job.id, std::current_exception());
    }
}

void TransferController::addReceivedTransfer(const TransferJob &job) {
    const bool known = std::any_of(state_.transfers.cbegin(), state_.transfers.cend(),
                                   [&](const TransferJob &entry) { return entry.id == job.id; });
    if (known) {
        replace(job);
    } else {
        state_ = state_.copyWith(state_.transfers + QList<TransferJob>{job});
        Q_EMIT stateChanged();
    }
    logger(lcTransfers()).info(u"Received transfer added to UI: "_s + job.id);
}

QString TransferController::sendToPeer(const QString &peerId, const QStringList &filePaths,
                                       const std::optional<QString> &text) {
    // The checks throw before the job enters the list, so a refused send leaves neither an entry
    // nor a stored record.
    if (!environment_.findPeer(peerId))
        throw OperationError(OperationErrorType::deviceGone, "The device is not on the network: "_L1 + peerId);
    TransferJob job;
    job.id = newUuid();
    for (const QString &path : filePaths) {
        const QFileInfo info(path);
        if (!info.isFile())
            throw OperationError(OperationErrorType::fileMissing, "File not found: "_L1 + path);
        // The receiving device refuses an empty body.
        if (info.size() == 0)
            throw OperationError(OperationErrorType::emptyFile,
                                 "Nothing to send: "_L1 + info.fileName() + " is empty"_L1);
        job.items.append(TransferItem::file(info.fileName(), info.absoluteFilePath(), info.size()));
    }
    if (text && !text->isEmpty()) {
        TransferItem item;
        item.id = newUuid();
        item.name = u"text_"_s + QString::number(QDateTime::currentMSecsSinceEpoch()) + u".txt"_s;
        item.size = text->toUtf8().size();
        item.textContent = *text;
        job.items.append(item);
    }
    if (job.items.isEmpty())
        throw OperationError(OperationErrorType::nothingToSend, u"Nothing to send"_s);
    // Text only for a lone text item; a text along with a file makes a file job. For files of 300
    // and 200 bytes and a text of 5 bytes, totalBytes becomes 505.
    job.type = job.items.size() == 1 && isTextItem(job.items[0]) ? TransferType::text : TransferType::file;
    job.targetPeerIds = {peerId};
    for (const TransferItem &item : job.items)
        job.totalBytes += item.size;
    job.state = TransferState::queued;
    job.createdAt = LocalDateTime::now();

    state_ = state_.copyWith(state_.transfers + QList<TransferJob>{job});
    Q_EMIT stateChanged();
    save(job);
    // The first step starts at once. Should it fail right here, the id is still returned and the
    // failure stands in the job and in transferFailed.
    resumeTransfer(job.id);
    return job.id;
}

void TransferController::resumeTransfer(const QString &jobId) {
    TransferJob job = find(jobId);
    if (running_.contains(jobId))
        return; // sending twice would deliver every item twice
    Execution execution;
    execution.token = ++tokens_;
    // With one target, items it acknowledged before stay delivered; a partly sent one starts over.
    const bool oneTarget = job.targetPeerIds.size() == 1;
    // sentBytes is one counter per item, not per target. With several targets it cannot say who
    // has the item, so the items go to each of them again: two targets and three items give six
    // steps.
    for (qsizetype peer = 0; peer < job.targetPeerIds.size(); ++peer) {
        for (qsizetype item = 0; item < job.items.size(); ++item) {
            TransferItem &entry = job.items[item];
            if (!isFileItem(entry) && !isTextItem(entry))
                continue;
            // For a single target, 100 of 100 bytes means delivered and the item is skipped, while
            // 40 of 100 is set to 0 and sent whole. The size check keeps an empty item, where 0
            // equals 0, from passing as delivered.
            if (oneTarget && entry.size > 0 && entry.sentBytes == entry.size)
                continue;
            entry.sentBytes = 0;
            execution.steps.append({peer, item});
        }
    }
    job.state = TransferState::inProgress;
    job.errorMessage.reset();
    job.errorType.reset();
    replace(job);
    if (!job.targetPeerIds.isEmpty())
        save(job);
    running_.emplace(jobId, std::move(execution));
    runNext(jobId);
}

void TransferController::runNext(const QString &jobId) {
    const auto running = running_.find(jobId);
    if (running == running_.end())
        return;
    Execution &execution = running->second;
    if (execution.next >= execution.steps.size())
        return complete(jobId);
    const TransferJob &job = find(jobId);
    const Step step = execution.steps[execution.next];
    const QString peerId = job.targetPeerIds[step.peer];
    const TransferItem &item = job.items[step.item];
    if (execution.next == 0 || execution.steps[execution.next - 1].peer != step.peer)
        logger(lcTransfers()).info(u"Transferring to peer: "_s + peerId);
    if (isFileItem(item))
        logger(lcTransfers()).info(u"Transferring file: "_s + item.name + u" to "_s + peerId);
    else
        logger(lcTransfers()).info(u"Transferring text to "_s + peerId);

    // Looked up for each step, so a device whose address changed between two items is reached at
    // the new one, and one that has left fails the job here.
    const std::optional<Peer> peer = environment_.findPeer(peerId);
    if (!peer)
        return failJob(jobId, item.name, u"The device is not on the network: "_s + peerId, SendErrorType::deviceGone);
    const QString deviceName = environment_.deviceName ? environment_.deviceName() : QString();
    const qint64 limit = environment_.bandwidthLimit ? environment_.bandwidthLimit() : 0;

    UploadRequest request;
    request.host = peer->address;
    request.port = quint16(peer->httpPort);
    request.senderName = deviceName.isEmpty() ? u"Unknown Device"_s : deviceName;
    request.senderId = environment_.ownPeerId;
    request.transferId = job.id;
    request.bandwidthLimit = limit;
    // The device may ask its user first; it answers a little before this.
    request.waitForAnswerSeconds = answerWaitSeconds;
    // Each upload of a three-item job of 505 bytes carries the count 3 and the size 505, also on a
    // resumed run that sends only one of them.
    if (job.items.size() > 1) {
        // One question covers the whole transfer.
        request.transferCount = int(job.items.size());
        request.transferSize = job.totalBytes;
    }
    const QString url = u"http://%1:%2/upload"_s.arg(peer->address, QString::number(peer->httpPort));
    const QString limitText = limit < 1 ? u"unlimited"_s : QString::number(limit) + u" bytes/s"_s;
    if (isFileItem(item)) {
        request.fileName = item.name;
        request.filePath = *item.savePath;
        logger(lcTransfers()).info(u"Uploading to: "_s + url + u" (bandwidth limit: "_s + limitText + u")"_s);
    } else {
        request.fileName = u"text_"_s + QString::number(QDateTime::currentMSecsSinceEpoch()) + u".txt"_s;
        request.text = item.textContent->toUtf8();
        request.textPreview = *item.textContent;
        logger(lcTransfers()).info(u"Uploading text to: "_s + url + u" (bandwidth limit: "_s + limitText + u")"_s);
    }

    // No parent, since moveToThread() refuses an object that has one. The execution entry holds
    // the client instead, and deleteLater() destroys it on the uploads thread.
    auto *client = new UploadClient(std::move(request));
    client->moveToThread(&uploads_);
    execution.client = client;
    const quint64 token = execution.token;
    const qsizetype itemIndex = step.item;
    // Signals cross threads through the event queue and may arrive after their run has ended. If
    // run 4 was paused and the job now sends as run 5, a late progress signal of run 4 fails the
    // token test and is dropped.
    const auto current = [this, jobId, token] {
        const auto it = running_.find(jobId);
        return it != running_.end() && it->second.token == token;
    };
    connect(client, &UploadClient::waitingForAnswer, this, [this, current, jobId, name = peer->name] {
        if (current())
            setAwaitingAnswer(jobId, name);
    });
    connect(client, &UploadClient::progress, this, [this, current, jobId, itemIndex](qint64 sent) {
        if (current())
            setItemSent(jobId, itemIndex, sent);
    });
    // A client whose job was paused or cancelled meanwhile was handed to deleteLater by stop().
    connect(client, &UploadClient::finished, this,
            [this, current, jobId](int status, const QString &error, SendErrorType type) {
                if (current())
                    uploadFinished(jobId, status, error, type);
            });
    QMetaObject::invokeMethod(client, &UploadClient::start, Qt::QueuedConnection);
}

void TransferController::setItemSent(const QString &jobId, qsizetype item, qint64 sentBytes) {
    TransferJob job = find(jobId);
    // An unchanged byte count is skipped to spare a stateChanged, but not while the job is marked
    // as awaiting an answer, as that mark must still be cleared.
    if (item >= job.items.size() || (job.items[item].sentBytes == sentBytes && !job.awaitingAnswerFrom))
        return;
    job.items[item] = job.items[item].copyWithSentBytes(sentBytes);
    job.awaitingAnswerFrom.reset(); // bytes move: the device accepted
    replace(job);
}

void TransferController::setAwaitingAnswer(const QString &jobId, const std::optional<QString> &deviceName) {
    TransferJob job = find(jobId);
    if (job.awaitingAnswerFrom == deviceName)
        return;
    job.awaitingAnswerFrom = deviceName;
    replace(job);
}

void TransferController::uploadFinished(const QString &jobId, int status, const QString &error, SendErrorType type) {
    Execution &execution = running_.at(jobId);
    // The entry exists because the caller has just tested the token. The pointer is cleared along
    // with the deletion, so a stop() from failJob() does not hand the same client over again.
    std::exchange(execution.client, nullptr)->deleteLater();
    setAwaitingAnswer(jobId, std::nullopt);
    const qsizetype item = execution.steps[execution.next].item;
    const QString name = find(jobId).items[item].name;
    if (!error.isEmpty())
        return failJob(jobId, name, error, type);
    logger(lcTransfers()).info(u"✅ File transfer successful: "_s + name + u" (status %1)"_s.arg(status));
    // Setting the item to its full size lets a later resume for a single target skip it, even if
    // no last progress signal came.
    setItemSent(jobId, item, find(jobId).items[item].size);
    ++execution.next;
    runNext(jobId);
}

void TransferController::complete(const QString &jobId) {
    running_.erase(jobId);
    TransferJob job = find(jobId).copyWith(TransferState::completed, LocalDateTime::now());
    job.errorMessage.reset();
    job.errorType.reset();
    replace(job);
    if (!job.targetPeerIds.isEmpty())
        save(job);
    logger(lcTransfers()).info(u"✅ Transfer completed: "_s + jobId);
    Q_EMIT transferCompleted(jobId);
}

// The strings are taken by value because runNext() passes a name that lives in the list, which
// stop() and replace() swap out. stop() must come first: it takes back the unfinished item's bytes
// and frees the job for a retry, since resumeTransfer() does nothing while an entry exists.
void TransferController::failJob(const QString &jobId, QString itemName, QString error, SendErrorType type) {
    logger(lcTransfers()).error(u"❌ File transfer failed: "_s + itemName + u"\n   "_s + error);
    stop(jobId);
    TransferJob job = find(jobId).copyWith(TransferState::failed);
    job.errorMessage = error;
    job.errorType = type;
    replace(job);
    save(job);
    Q_EMIT transferFailed(jobId, error);
}

void TransferController::stop(const QString &jobId) {
    const auto running = running_.find(jobId);
    if (running == running_.end())
        return;
    // Moved out and erased before anything is emitted, so queued client signals no longer pass the
    // token test. The job's state is left to the callers.
    Execution execution = std::move(running->second);
    running_.erase(running);
    setAwaitingAnswer(jobId, std::nullopt);
    if (execution.client)
        execution.client->deleteLater(); // aborts the request on the uploads thread
    // Only the item in work loses its count. With three items of 100 bytes, stopped at 60 of the
    // second, the first keeps 100 and the second drops to 0, so a resume to one target sends the
    // second and third.
    if (execution.next < execution.steps.size()) {
        TransferJob job = find(jobId);
        TransferItem &item = job.items[execution.steps[execution.next].item];
        // The device keeps nothing of a body cut off, so the item starts over.
        if (item.sentBytes != 0) {
            item = item.copyWithSentBytes(0);
            replace(job);
        }
    }
}

void TransferController::pauseTransfer(const QString &jobId) {
    // Called for its exception on an unknown id, which stop() would pass over in silence.
    find(jobId);
    stop(jobId);
    const TransferJob paused = find(jobId).copyWith(TransferState::paused);
    replace(paused);
    save(paused);
}

void TransferController::cancelTransfer(const QString &jobId) {
    find(jobId);
    stop(jobId);
    // The job stays in the list as cancelled; once the store has dropped its record, a restart
    // does not bring it back.
    replace(find(jobId).copyWith(TransferState::cancelled));
    try {
        store_.removeTransfer(jobId);
    } catch (...) {
        logger(lcTransfers()).error(u"❌ Could not remove the transfer "_s + jobId, std::current_exception());
    }
}

void TransferController::removeTransfer(const QString &jobId) {
    find(jobId);
    stop(jobId);
    // Unlike a cancel, this takes the entry out of the list too, and a store failure does not put
    // it back.
    QList<TransferJob> transfers = state_.transfers;
    transfers.removeIf([&](const TransferJob &job) { return job.id == jobId; });
    state_ = state_.copyWith(std::move(transfers));
    Q_EMIT stateChanged();
    try {
        store_.removeTransfer(jobId);
    } catch (...) {
        logger(lcTransfers()).error(u"❌ Could not remove the transfer "_s + jobId, std::current_exception());
    }
}

// Turns an exception from the operation into a log entry and operationFailed. An upload that fails
// once its job exists does not come this way; failJob() reports it through transferFailed.
template <typename Operation>
void TransferController::reporting(Operation operation) {
    try {
        operation();
    } catch (...) {
        logger(lcTransfers()).error(u"❌ Transfer operation failed"_s, std::current_exception());
        Q_EMIT operationFailed(Logger::describe(std::current_exception()));
    }
}

QString TransferController::send(const QString &peerId, const QStringList &filePaths, const QString &text) {
    // Stays empty when sendToPeer() throws, which is how the caller sees a refused send.
    QString id;
    reporting([&] { id = sendToPeer(peerId, filePaths, text.isEmpty() ? std::nullopt : std::optional(text)); });
    return id;
}

void TransferController::resume(const QString &jobId) {
    reporting([&] { resumeTransfer(jobId); });
}

void TransferController::pause(const QString &jobId) {
    reporting([&] { pauseTransfer(jobId); });
}

void TransferController::cancel(const QString &jobId) {
    reporting([&] { cancelTransfer(jobId); });
}

void TransferController::remove(const QString &jobId) {
    reporting([&] { removeTransfer(jobId); });
}

} // namespace qf
