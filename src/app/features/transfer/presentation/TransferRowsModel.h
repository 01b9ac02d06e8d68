#pragma once

#include "common/utils/KeyedListModel.h"
#include "features/transfer/domain/TransferJob.h"
#include "l10n/AppLocalizations.h"

namespace qf {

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
    };

    using KeyedListModel::KeyedListModel;

    void setJobs(const AppLocalizations &texts, const QList<TransferJob> &jobs);

    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
};

} // namespace qf
