/*
 * Turns transfer jobs into finished list rows. setJobs makes a row per job through
 * TransferRow::of, which takes its permitted actions from TransferActions::of, and hands the whole
 * list to setRows; data then only reads stored fields. Since the texts are fixed when a row is
 * made, a change of language shows only after setJobs runs again.
 */
#include "features/transfer/presentation/TransferRowsModel.h"

#include "features/transfer/presentation/DisplayTexts.h"
#include "features/transfer/presentation/FailureTexts.h"

namespace qf {

// A job counts as outgoing when it has target peers. A paused one with targets may resume, cancel
// and be removed; without targets it loses only resume. A job in progress offers pause and cancel,
// a completed one only remove, and a state not named here nothing.
TransferActions TransferActions::of(const TransferJob &job) {
    const bool outgoing = !job.targetPeerIds.isEmpty();
    TransferActions actions;
    actions.pause = job.state == TransferState::inProgress;
    actions.resume = job.state == TransferState::paused && outgoing;
    actions.retry = job.state == TransferState::failed && outgoing;
    // Pause is set exactly when the job is in progress, so this covers running and paused jobs.
    actions.cancel = actions.pause || job.state == TransferState::paused;
    actions.remove = job.state == TransferState::paused || job.state == TransferState::failed ||
                     job.state == TransferState::completed || job.state == TransferState::cancelled;
    return actions;
}

TransferRow TransferRow::of(const AppLocalizations &texts, const TransferJob &job) {
    TransferRow row;
    row.key = job.id;
    row.title = display::transferTitle(texts, job);
    // While a device has yet to answer, the wait for it replaces the usual subtitle.
    row.subtitle = job.awaitingAnswerFrom ? texts.waitingForDeviceToAccept(*job.awaitingAnswerFrom)
                                          : display::transferSubtitle(texts, job);
    row.chipLabel = display::transferChipLabel(texts, job.state);
    row.chipTone = display::transferChipTone(job.state);
    row.isText = job.type == TransferType::text;
    row.running = job.state == TransferState::inProgress;
    row.progress = display::barFill(job.progress());
    row.percentText = display::progressPercent(job.progress());
    row.bytesText = display::byteSize(job.sentBytes()) + QStringLiteral(" / ") + display::byteSize(job.totalBytes);
    const TransferActions actions = TransferActions::of(job);
    row.canPause = actions.pause;
    row.canResume = actions.resume;
    row.canCancel = actions.cancel;
    row.canRetry = actions.retry;
    row.canRemove = actions.remove;
    if (job.state == TransferState::failed) {
        row.reason = display::sendFailureText(texts, job);
        // When there is no specific failure text, the general one fills in, so the row still says
        // that the job failed.
        if (row.reason.isEmpty())
            row.reason = texts.failed();
    }
    return row;
}

void TransferRowsModel::setJobs(const AppLocalizations &texts, const QList<TransferJob> &jobs) {
    QList<TransferRow> next;
    next.reserve(jobs.size());
    for (const TransferJob &job : jobs)
        next.append(TransferRow::of(texts, job));
    setRows(next);
}

QVariant TransferRowsModel::data(const QModelIndex &index, int role) const {
    const TransferRow *row = rowAt(index);
    // An index without a row gives an invalid QVariant, as does an unknown role below.
    if (!row)
        return {};
    switch (role) {
    case IdRole: return row->key;
    case Qt::DisplayRole:
    case TitleRole: return row->title;
    case SubtitleRole: return row->subtitle;
    case ChipLabelRole: return row->chipLabel;
    case ChipToneRole: return row->chipTone;
    case IsTextRole: return row->isText;
    case RunningRole: return row->running;
    case ProgressRole: return row->progress;
    case PercentTextRole: return row->percentText;
    case BytesTextRole: return row->bytesText;
    case CanPauseRole: return row->canPause;
    case CanResumeRole: return row->canResume;
    case CanCancelRole: return row->canCancel;
    case CanRetryRole: return row->canRetry;
    case CanRemoveRole: return row->canRemove;
    case ReasonRole: return row->reason;
    default: return {};
    }
}

// QML delegates bind to these names, so a renamed one must change there too; the key goes out as
// jobId.
QHash<int, QByteArray> TransferRowsModel::roleNames() const {
    return {{IdRole, "jobId"},
            {TitleRole, "title"},
            {SubtitleRole, "subtitle"},
            {ChipLabelRole, "chipLabel"},
            {ChipToneRole, "chipTone"},
            {IsTextRole, "isText"},
            {RunningRole, "running"},
            {ProgressRole, "progress"},
            {PercentTextRole, "percentText"},
            {BytesTextRole, "bytesText"},
            {CanPauseRole, "canPause"},
            {CanResumeRole, "canResume"},
            {CanCancelRole, "canCancel"},
            {CanRetryRole, "canRetry"},
            {CanRemoveRole, "canRemove"},
            {ReasonRole, "reason"}};
}

} // namespace qf
