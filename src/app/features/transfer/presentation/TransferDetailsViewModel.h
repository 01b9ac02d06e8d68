#pragma once

#include "common/utils/KeyedListModel.h"
#include "features/transfer/domain/TransferJob.h"
#include "features/transfer/presentation/TransferRowsModel.h"
#include "l10n/AppLocalizations.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>

namespace qf {

class TransferScreenServices;

struct TransferItemRow {
    QString key; // the item's id, or its position when it has none
    QString name;
    bool isText = false;
    QString sizeText;
    QString percentText;

    friend bool operator==(const TransferItemRow &, const TransferItemRow &) = default;
};

class TransferItemsModel : public KeyedListModel<TransferItemRow> {
    Q_OBJECT
public:
    enum Role { NameRole = Qt::UserRole + 1, IsTextRole, SizeTextRole, PercentTextRole };
    using KeyedListModel::KeyedListModel;

    void setItems(const QList<TransferItem> &items);
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
};

// One transfer job in full, looked up by id on every change of the transfer list.
class TransferDetailsViewModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString jobId READ jobId WRITE setJobId NOTIFY changed)
    Q_PROPERTY(bool found READ found NOTIFY changed)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(QString percentText READ percentText NOTIFY changed)
    Q_PROPERTY(QString bytesText READ bytesText NOTIFY changed)
    Q_PROPERTY(QVariantList facts READ facts NOTIFY changed)
    Q_PROPERTY(QString itemsHeading READ itemsHeading NOTIFY changed)
    Q_PROPERTY(bool canPause READ canPause NOTIFY changed)
    Q_PROPERTY(bool canResume READ canResume NOTIFY changed)
    Q_PROPERTY(bool canCancel READ canCancel NOTIFY changed)
    Q_PROPERTY(bool canRetry READ canRetry NOTIFY changed)
    Q_PROPERTY(bool canRemove READ canRemove NOTIFY changed)
    Q_PROPERTY(QString reason READ reason NOTIFY changed)
    Q_PROPERTY(QAbstractItemModel *items READ items CONSTANT)

public:
    explicit TransferDetailsViewModel(QObject *parent = nullptr);

    void classBegin() override {}
    void componentComplete() override;
    void attach(TransferScreenServices &services, std::function<AppLocalizations()> texts);

    QString jobId() const { return jobId_; }
    void setJobId(const QString &id);
    bool found() const { return job_.has_value(); }
    double progress() const;
    QString percentText() const;
    QString bytesText() const;
    // {label, value, isError} per fact: type, state, recipients, items, started, then
    // completed and error when the job has them (a failed job's error is its reason instead).
    QVariantList facts() const;
    QString itemsHeading() const;
    bool canPause() const { return actions().pause; }
    bool canResume() const { return actions().resume; }
    bool canCancel() const { return actions().cancel; }
    bool canRetry() const { return actions().retry; }
    bool canRemove() const { return actions().remove; }
    // Why a failed job stopped; empty for any other.
    QString reason() const;
    QAbstractItemModel *items() { return &items_; }

    Q_INVOKABLE void pause();
    Q_INVOKABLE void resume();
    Q_INVOKABLE void cancel();
    // Sends a failed job again: what the device acknowledged stays delivered.
    Q_INVOKABLE void retry();
    Q_INVOKABLE void remove();

Q_SIGNALS:
    void changed();

private:
    void refresh();
    TransferActions actions() const { return job_ ? TransferActions::of(*job_) : TransferActions{}; }
    template <typename Operation>
    void act(Operation operation);

    TransferScreenServices *services_ = nullptr;
    std::function<AppLocalizations()> texts_;
    QString jobId_;
    std::optional<TransferJob> job_;
    TransferItemsModel items_;
};

} // namespace qf
