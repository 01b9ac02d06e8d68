#pragma once

#include "common/utils/KeyedListModel.h"
#include "features/transfer/domain/TransferJob.h"
#include "l10n/AppLocalizations.h"

namespace qf {

// What a person may do with a job in its state. Retry and resume send again, so they are for
// jobs this device sends; remove is for any job that is not under way.
struct TransferActions {
    bool pause = false;
    bool resume = false;
    bool retry = false;
    bool cancel = false;
    bool remove = false;

    static TransferActions of(const TransferJob &job);
};

// One transfer job as its row shows it: every text already made.
struct TransferRow {
    QString key; // the job's id
    QString title;
    QString subtitle;
    QString chipLabel;
    QString chipTone;
    bool isText = false;
    bool running = false; // in progress: the bar and its line show
    double progress = 0;
    QString percentText;
    QString bytesText;
    bool canPause = false;
    bool canResume = false;
    bool canCancel = false;
    bool canRetry = false;
    bool canRemove = false;
    QString reason; // why a failed job stopped

    static TransferRow of(const AppLocalizations &texts, const TransferJob &job);
    friend bool operator==(const TransferRow &, const TransferRow &) = default;
};

// Rows of transfer jobs; a progress tick changes the one row of its job.
class TransferRowsModel : public KeyedListModel<TransferRow> {
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        TitleRole,
        SubtitleRole,
        ChipLabelRole,
        ChipToneRole,
        IsTextRole,
        RunningRole,
        ProgressRole,
        PercentTextRole,
        BytesTextRole,
        CanPauseRole,
        CanResumeRole,
        CanCancelRole,
        CanRetryRole,
        CanRemoveRole,
        ReasonRole,
    };

    using KeyedListModel::KeyedListModel;

    void setJobs(const AppLocalizations &texts, const QList<TransferJob> &jobs);

    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
};

} // namespace qf
