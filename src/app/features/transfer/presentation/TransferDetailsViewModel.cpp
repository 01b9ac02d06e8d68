/*
 * Keeps a copy of one job, found by id in the controller's list, and turns it into texts and
 * values for the details page. setJobId, attach and the controller's stateChanged all lead to
 * refresh, which replaces the copy, rebuilds the item rows and emits changed. Translated texts are
 * made when a getter runs, so they follow the language of the moment. Actions go to the controller
 * and do not touch the copy; it changes only with the next refresh.
 */
#include "features/transfer/presentation/TransferDetailsViewModel.h"

#include "features/transfer/application/TransferController.h"
#include "features/transfer/presentation/DisplayTexts.h"
#include "features/transfer/presentation/FailureTexts.h"
#include "features/transfer/presentation/TransferScreenServices.h"
#include "l10n/Localization.h"
#include "main/Logger.h"

#include <QQmlEngine>

namespace qf {

void TransferItemsModel::setItems(const QList<TransferItem> &items) {
    QList<TransferItemRow> next;
    next.reserve(items.size());
    for (qsizetype i = 0; i < items.size(); ++i) {
        const TransferItem &item = items[i];
        // An item without an id takes its position as key, so the third one gets "2". An item
        // without a MIME type does not count as text.
        next.append({item.id.isEmpty() ? QString::number(i) : item.id, item.name,
                     item.mimeType.has_value() && item.mimeType->startsWith(QStringLiteral("text/")),
                     display::byteSize(item.size), display::itemPercent(item.sentBytes, item.size)});
    }
    setRows(next);
}

QVariant TransferItemsModel::data(const QModelIndex &index, int role) const {
    const TransferItemRow *row = rowAt(index);
    if (!row)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case NameRole: return row->name;
    case IsTextRole: return row->isText;
    case SizeTextRole: return row->sizeText;
    case PercentTextRole: return row->percentText;
    default: return {};
    }
}

QHash<int, QByteArray> TransferItemsModel::roleNames() const {
    return {{NameRole, "name"}, {IsTextRole, "isText"}, {SizeTextRole, "sizeText"}, {PercentTextRole, "percentText"}};
}

TransferDetailsViewModel::TransferDetailsViewModel(QObject *parent) : QObject(parent) {}

void TransferDetailsViewModel::componentComplete() {
    Localization *localization = Localization::of(this);
    // Emitting changed is enough on a language switch: the getters build their texts anew, and the
    // item rows are made without the catalogue.
    if (localization)
        connect(localization, &Localization::localeChanged, this, &TransferDetailsViewModel::changed);
    attach(TransferScreenServices::of(this), Localization::textsOf(localization));
}

void TransferDetailsViewModel::attach(TransferScreenServices &services, std::function<AppLocalizations()> texts) {
    // Only the address is kept, so the services must outlive their use here.
    services_ = &services;
    texts_ = std::move(texts);
    if (services.transfers)
        connect(services.transfers, &TransferController::stateChanged, this, &TransferDetailsViewModel::refresh);
    // Finds a job whose id was set before the services were known; setJobId alone found nothing
    // then.
    refresh();
}

void TransferDetailsViewModel::setJobId(const QString &id) {
    if (id == jobId_)
        return;
    jobId_ = id;
    refresh();
}

void TransferDetailsViewModel::refresh() {
    // Cleared first, so a job that has left the list ends as not found, with no items, instead of
    // showing its last state.
    job_.reset();
    if (services_ && services_->transfers) {
        for (const TransferJob &job : services_->transfers->state().transfers) {
            if (job.id == jobId_) {
                job_ = job;
                break;
            }
        }
    }
    items_.setItems(job_ ? job_->items : QList<TransferItem>{});
    Q_EMIT changed();
}

double TransferDetailsViewModel::progress() const { return job_ ? display::barFill(job_->progress()) : 0.0; }

// Without a job the text is that of zero progress, not empty.
QString TransferDetailsViewModel::percentText() const {
    return display::progressPercent(job_ ? job_->progress() : 0.0);
}

QString TransferDetailsViewModel::bytesText() const {
    if (!job_)
        return {};
    return display::byteSize(job_->sentBytes()) + QStringLiteral(" / ") + display::byteSize(job_->totalBytes);
}

QVariantList TransferDetailsViewModel::facts() const {
    if (!job_ || !texts_)
        return {};
    const AppLocalizations texts = texts_();
    const auto fact = [](const QString &label, const QString &value, bool isError = false) {
        return QVariantMap{
            {QStringLiteral("label"), label}, {QStringLiteral("value"), value}, {QStringLiteral("isError"), isError}};
    };
    // A paused job with an older error and no completion time gets six facts: these five and the
    // error.
    QVariantList list = {
        fact(texts.type(), display::transferTypeName(texts, job_->type)),
        fact(texts.state(), display::transferStateName(texts, job_->state)),
        fact(texts.recipients(), texts.recipientDevices(job_->targetPeerIds.size())),
        fact(texts.items(), QString::number(job_->items.size())),
        fact(texts.started(), display::longDateTime(texts, job_->createdAt)),
    };
    if (job_->completedAt)
        list.append(fact(texts.completed(), display::longDateTime(texts, *job_->completedAt)));
    // A failed job's reason heads the page (reason()); an older message of a job that runs
    // again stays among the facts.
    if (job_->errorMessage && job_->state != TransferState::failed)
        list.append(fact(texts.error(), display::sendFailureText(texts, *job_), true));
    return list;
}

QString TransferDetailsViewModel::itemsHeading() const {
    return texts_ && job_ ? texts_().itemsWithCount(job_->items.size()) : QString();
}

template <typename Operation>
void TransferDetailsViewModel::act(Operation operation) {
    if (!services_ || !services_->transfers)
        return;
    // Exceptions end here, logged, and do not reach the QML caller. The operation runs before act
    // returns, so the lambdas may capture this.
    try {
        operation(*services_->transfers);
    } catch (...) {
        logger(lcTransfers()).warning(QStringLiteral("⚠️ Transfer action failed"), std::current_exception());
    }
}

void TransferDetailsViewModel::pause() {
    act([this](TransferController &c) { c.pauseTransfer(jobId_); });
}

void TransferDetailsViewModel::resume() {
    act([this](TransferController &c) { c.resumeTransfer(jobId_); });
}

void TransferDetailsViewModel::cancel() {
    act([this](TransferController &c) { c.cancelTransfer(jobId_); });
}

// Uses the same controller call as resume, but only for a failed job that has recipients; in any
// other state it does nothing.
void TransferDetailsViewModel::retry() {
    if (canRetry())
        act([this](TransferController &c) { c.resumeTransfer(jobId_); });
}

void TransferDetailsViewModel::remove() {
    act([this](TransferController &c) { c.removeTransfer(jobId_); });
}

QString TransferDetailsViewModel::reason() const {
    if (!job_ || job_->state != TransferState::failed || !texts_)
        return {};
    const AppLocalizations texts = texts_();
    const QString text = display::sendFailureText(texts, *job_);
    // A failed job without a specific text gets the general one.
    return text.isEmpty() ? texts.failed() : text;
}

} // namespace qf
