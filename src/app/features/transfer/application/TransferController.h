#pragma once

#include "features/discovery/domain/Peer.h"
#include "features/transfer/domain/TransferJob.h"

#include <QList>
#include <QObject>
#include <QThread>
#include <functional>
#include <map>
#include <optional>

namespace qf {

class ResumableStore;
class UploadClient;

struct TransferListState {
    // Stored jobs first (in the store's order), then jobs added during this run.
    QList<TransferJob> transfers;

    // Jobs in progress, negotiating or queued, in list order.
    QList<TransferJob> activeTransfers() const;
    QList<TransferJob> completedTransfers() const;
    TransferListState copyWith(QList<TransferJob> newTransfers) const { return {std::move(newTransfers)}; }
};

// What the controller reads from the rest of the program at the moment of each upload.
struct TransferEnvironment {
    std::function<std::optional<Peer>(const QString &peerId)> findPeer;
    std::function<QString()> deviceName;    // empty when there are no settings
    std::function<qint64()> bandwidthLimit; // bytes per second; 0 or less is unlimited
    QString ownPeerId;                      // what discovery announces as this device's id
};

// Keeps the list of transfer jobs and sends outgoing ones: every item to every target peer,
// in order, one upload at a time per job. Uploads run on a thread of their own; each running
// upload is registered under its job's id, so pausing or cancelling ends it at once. A job ends
// completed, or failed with a message for the user, and a failed or paused job can be resumed:
// items that a single target already acknowledged are not sent again.
class TransferController : public QObject {
    Q_OBJECT
public:
    static constexpr int progressIntervalMs = 100;
    // Announced to the receiving device, which may ask its user before it takes an upload.
    static constexpr int answerWaitSeconds = 120;

    // Throws std::logic_error("ResumableStore not initialized") without a store. Loads the
    // paused and running jobs of the last run, and its failed sends.
    TransferController(ResumableStore *store, TransferEnvironment environment, QObject *parent = nullptr);
    ~TransferController() override;

    const TransferListState &state() const { return state_; }
    bool isRunning(const QString &jobId) const { return running_.contains(jobId); }

    // A job that an upload from another device created (the store holds it already). A job of
    // that id, which the store merged it into, is replaced; otherwise it is appended.
    void addReceivedTransfer(const TransferJob &job);

    // Each throws std::runtime_error("Transfer not found") for an unknown id.
    void resumeTransfer(const QString &jobId);
    void pauseTransfer(const QString &jobId);
    void cancelTransfer(const QString &jobId);
    // Takes the job off the list and out of the store; a running one stops first.
    void removeTransfer(const QString &jobId);

    // Makes an outgoing job with one item per file and one for the text, stores it and sends it.
    // Throws, adding nothing, when the peer is unknown, a file is missing or empty, or there is
    // nothing to send. Returns the job's id.
    QString sendToPeer(const QString &peerId, const QStringList &filePaths, const std::optional<QString> &text);

    // Ends every running upload.
    void dispose();

    // For QML: failures arrive as operationFailed.
    Q_INVOKABLE QString send(const QString &peerId, const QStringList &filePaths, const QString &text);
    Q_INVOKABLE void resume(const QString &jobId);
    Q_INVOKABLE void pause(const QString &jobId);
    Q_INVOKABLE void cancel(const QString &jobId);
    Q_INVOKABLE void remove(const QString &jobId);

Q_SIGNALS:
    void stateChanged();
    void transferCompleted(const QString &jobId);
    void transferFailed(const QString &jobId, const QString &message);
    void operationFailed(const QString &message);

private:
    struct Step {
        qsizetype peer;
        qsizetype item;
    };
    struct Execution {
        QList<Step> steps;
        qsizetype next = 0;
        UploadClient *client = nullptr; // lives on the uploads thread; deleted later once
        quint64 token = 0;
    };

    const TransferJob &find(const QString &jobId) const;
    void replace(const TransferJob &job);
    void save(const TransferJob &job);
    void runNext(const QString &jobId);
    void uploadFinished(const QString &jobId, int status, const QString &error, SendErrorType type);
    void setItemSent(const QString &jobId, qsizetype item, qint64 sentBytes);
    void setAwaitingAnswer(const QString &jobId, const std::optional<QString> &deviceName);
    void complete(const QString &jobId);
    void failJob(const QString &jobId, QString itemName, QString error, SendErrorType type);
    // Ends a running upload; its item counts as not sent.
    void stop(const QString &jobId);
    template <typename Operation>
    void reporting(Operation operation);

    ResumableStore &store_;
    TransferEnvironment environment_;
    TransferListState state_;
    std::map<QString, Execution> running_;
    quint64 tokens_ = 0;
    QThread uploads_;
};

} // namespace qf
