/*
 * Supplies the downloads and history screens with ready-made rows and passes user actions to the
 * DownloadManager. Changes travel one way: the manager's stateChanged starts a short timer, and
 * refresh then rereads the whole state, rebuilds the row models and emits changed. Actions go
 * through act, which calls the manager and refreshes without waiting for the timer. Both view
 * models get their services and texts in attach, which componentComplete calls; before that they
 * have nothing to show. The history has no such live connection and is read again by load, at the
 * start and after clear.
 */
#include "features/transfer/presentation/DownloadsViewModel.h"

#include "features/downloads/application/DownloadManager.h"
#include "features/transfer/presentation/DisplayTexts.h"
#include "features/transfer/presentation/DownloadTexts.h"
#include "features/transfer/presentation/TransferScreenServices.h"
#include "l10n/Localization.h"
#include "main/Logger.h"

#include <QPointer>
#include <QQmlEngine>

namespace qf {

// A row is a finished snapshot whose texts are already translated. A change of language therefore
// needs new rows, which is why localeChanged leads to refresh.
DownloadRow DownloadRow::of(const AppLocalizations &texts, const DownloadTask &task) {
    DownloadRow row;
    row.key = task.id;
    row.fileName = task.fileName;
    const display::FileTypeIcon icon = display::downloadIcon(task.fileName);
    row.icon = icon.icon;
    row.tone = icon.tone;
    row.status = downloadStatusName(task.status);
    row.statusLine = display::downloadStatusLine(texts, task);
    // Only a failed row carries an error text, so a message still held by a task in another state
    // is not shown.
    if (task.status == DownloadStatus::failed)
        row.errorText = display::localizedDownloadError(texts, task);
    row.showProgress = task.status == DownloadStatus::downloading || task.status == DownloadStatus::paused ||
                       task.status == DownloadStatus::completed;
    // Set to full without consulting the counters, in line with the fixed "100%" below and with
    // downloadAmount.
    row.progress = task.status == DownloadStatus::completed ? 1.0 : task.progress();
    row.amountText = display::downloadAmount(task);
    // Stays empty for queued, failed and cancelled tasks, the same states in which showProgress is
    // false. Rounding means that 99.6 reads "100%" while the download is still running.
    if (task.status == DownloadStatus::completed)
        row.percentText = QStringLiteral("100%");
    else if (task.status == DownloadStatus::downloading || task.status == DownloadStatus::paused)
        row.percentText = QString::number(std::llround(task.progressPercent())) + u'%';
    row.isPinError = task.isPinError;
    // The flags below depend on the status alone. canCancel and canRemove are never both true, and
    // a failed row offers only a retry.
    const DownloadStatus status = task.status;
    row.canPause = status == DownloadStatus::downloading;
    row.canResume = status == DownloadStatus::paused;
    row.canCancel =
        status == DownloadStatus::queued || status == DownloadStatus::downloading || status == DownloadStatus::paused;
    row.canRetry = status == DownloadStatus::failed;
    row.canRemove = status == DownloadStatus::completed || status == DownloadStatus::cancelled;
    // Cancelling what has not started loses nothing, so it is not drawn as a danger.
    row.cancelTone = status == DownloadStatus::queued ? QStringLiteral("grey") : QStringLiteral("error");
    row.removeIcon =
        status == DownloadStatus::completed ? QStringLiteral("check_circle") : QStringLiteral("delete_bin");
    row.removeTone = status == DownloadStatus::completed ? QStringLiteral("green") : QStringLiteral("grey");
    row.barTone = status == DownloadStatus::paused ? QStringLiteral("secondary") : QStringLiteral("primary");
    return row;
}

// Builds every row anew in the order of `tasks`; sorting and filtering are up to the caller.
void DownloadRowsModel::setTasks(const AppLocalizations &texts, const QList<DownloadTask> &tasks) {
    QList<DownloadRow> next;
    next.reserve(tasks.size());
    for (const DownloadTask &task : tasks)
        next.append(DownloadRow::of(texts, task));
    setRows(next);
}

QVariant DownloadRowsModel::data(const QModelIndex &index, int role) const {
    const DownloadRow *row = rowAt(index);
    // An index without a row yields an invalid QVariant, as does an unknown role.
    if (!row)
        return {};
    switch (role) {
    case IdRole: return row->key;
    case Qt::DisplayRole:
    case FileNameRole: return row->fileName;
    case IconRole: return row->icon;
    case ToneRole: return row->tone;
    case StatusRole: return row->status;
    case StatusLineRole: return row->statusLine;
    case ErrorTextRole: return row->errorText;
    case ShowProgressRole: return row->showProgress;
    case ProgressRole: return row->progress;
    case AmountTextRole: return row->amountText;
    case PercentTextRole: return row->percentText;
    case PinErrorRole: return row->isPinError;
    case CanPauseRole: return row->canPause;
    case CanResumeRole: return row->canResume;
    case CanCancelRole: return row->canCancel;
    case CanRetryRole: return row->canRetry;
    case CanRemoveRole: return row->canRemove;
    case CancelToneRole: return row->cancelTone;
    case RemoveIconRole: return row->removeIcon;
    case RemoveToneRole: return row->removeTone;
    case BarToneRole: return row->barTone;
    default: return {};
    }
}

// QML delegates reach the values by these names, so a new role needs an entry here as well as a
// case in data(). Renaming one breaks the delegates that use it.
QHash<int, QByteArray> DownloadRowsModel::roleNames() const {
    return {{IdRole, "taskId"},
            {FileNameRole, "fileName"},
            {IconRole, "icon"},
            {ToneRole, "tone"},
            {StatusRole, "status"},
            {StatusLineRole, "statusLine"},
            {ErrorTextRole, "errorText"},
            {ShowProgressRole, "showProgress"},
            {ProgressRole, "progress"},
            {AmountTextRole, "amountText"},
            {PercentTextRole, "percentText"},
            {PinErrorRole, "isPinError"},
            {CanPauseRole, "canPause"},
            {CanResumeRole, "canResume"},
            {CanCancelRole, "canCancel"},
            {CanRetryRole, "canRetry"},
            {CanRemoveRole, "canRemove"},
            {CancelToneRole, "cancelTone"},
            {RemoveIconRole, "removeIcon"},
            {RemoveToneRole, "removeTone"},
            {BarToneRole, "barTone"}};
}

DownloadsViewModel::DownloadsViewModel(QObject *parent) : QObject(parent) {
    // Single-shot, so the timer rests when nothing changes; attach starts it again on the next
    // change.
    batch_.setSingleShot(true);
    batch_.setInterval(refreshIntervalMs);
    // A coarse timer may fire up to 5% early, which would refresh more often than the interval.
    batch_.setTimerType(Qt::PreciseTimer);
    connect(&batch_, &QTimer::timeout, this, &DownloadsViewModel::refresh);
}

// QML calls this once the object's initial properties are set, so values given there are in place
// before the first refresh.
void DownloadsViewModel::componentComplete() {
    if (Localization *localization = Localization::of(this))
        connect(localization, &Localization::localeChanged, this, &DownloadsViewModel::refresh);
    attach(TransferScreenServices::of(this), Localization::textsOf(Localization::of(this)));
}

// Keeps the address of `services` without owning it, so the services must outlive this object. The
// connection uses `this` as its context and ends with it.
void DownloadsViewModel::attach(TransferScreenServices &services, std::function<AppLocalizations()> texts) {
    services_ = &services;
    texts_ = std::move(texts);
    if (services.downloads) {
        // The first change after a quiet spell waits at most one interval; later ones join it.
        connect(services.downloads, &DownloadManager::stateChanged, this, [this] {
            // A running timer is not restarted. Otherwise a steady stream of progress signals
            // would keep pushing the refresh back and the rows would stand still.
            if (!batch_.isActive())
                batch_.start();
        });
    }
    // Runs even without a download manager, so that changed is emitted and listeners can read
    // available() as false.
    refresh();
}

bool DownloadsViewModel::available() const { return services_ && services_->downloads; }

void DownloadsViewModel::refresh() {
    // Can be true before attach, because componentComplete connects localeChanged first.
    if (!services_ || !texts_)
        return;
    const AppLocalizations texts = texts_();
    if (services_->downloads) {
        const DownloadManagerState &state = services_->downloads->state();
        const QList<DownloadTask> active = state.activeDownloads();
        all_.setTasks(texts, state.allDownloadsSorted());
        // A negative limit means no limit. activeCount_ keeps the full number: with 5 active
        // downloads and a limit of 2, the model has 2 rows and the count is 5.
        active_.setTasks(texts, activeLimit_ < 0 ? active : active.mid(0, activeLimit_));
        activeCount_ = int(active.size());
        QList<DownloadTask> pinFailed = state.failedDownloads();
        // Works on a local list, so the manager's state is untouched. hasFailed_ below still
        // counts failures of every kind.
        pinFailed.removeIf([](const DownloadTask &t) { return !t.isPinError; });
        pinFailed_.setTasks(texts, pinFailed);
        hasCompleted_ = !state.completedDownloads().isEmpty();
        hasFailed_ = !state.failedDownloads().isEmpty();
    }
    Q_EMIT changed();
}

// Runs one manager call for the screen and does nothing when there is no manager. Exceptions stop
// here and are logged, so none reaches QML, and the refresh follows a failed call as well as a
// successful one.
template <typename Operation>
void DownloadsViewModel::act(Operation operation) {
    if (!services_ || !services_->downloads)
        return;
    try {
        operation(*services_->downloads);
    } catch (...) {
        // The row shows the outcome.
        logger(lcApp()).warning(QStringLiteral("⚠️ Download action failed"), std::current_exception());
    }
    // An action shows at once, not after the batch interval.
    batch_.stop();
    // Stopping the timer loses no change, including those signalled during the operation, because
    // refresh rereads the complete state.
    refresh();
}

// Like the other actions, it can capture `id` by reference because act runs the lambda before it
// returns.
void DownloadsViewModel::cancel(const QString &id) {
    act([&](DownloadManager &m) { m.cancelDownload(id); });
}

void DownloadsViewModel::pause(const QString &id) {
    act([&](DownloadManager &m) { m.pauseDownload(id); });
}

void DownloadsViewModel::resume(const QString &id) {
    act([&](DownloadManager &m) { m.resumeDownload(id); });
}

void DownloadsViewModel::remove(const QString &id) {
    act([&](DownloadManager &m) { m.removeDownload(id); });
}

// Spaces around the PIN are dropped: " 1234 " is passed as "1234". A blank entry is passed as
// nullopt, not as an empty PIN.
void DownloadsViewModel::retry(const QString &id, const QString &newPin) {
    const QString pin = newPin.trimmed();
    act([&](DownloadManager &m) { m.retryDownload(id, pin.isEmpty() ? std::nullopt : std::optional<QString>(pin)); });
}

void DownloadsViewModel::clearCompleted() {
    act([](DownloadManager &m) { m.clearCompleted(); });
}

void DownloadsViewModel::clearFailed() {
    act([](DownloadManager &m) { m.clearFailed(); });
}

// All rows are measured against the same `now`, so their relative dates agree with each other. The
// key starts with the position, so an entry inserted at the front changes the keys of all that
// follow.
void HistoryRowsModel::setItems(const AppLocalizations &texts, const QList<DownloadHistoryItem> &items,
                                const LocalDateTime &now) {
    QList<HistoryRow> next;
    next.reserve(items.size());
    for (qsizetype i = 0; i < items.size(); ++i) {
        const DownloadHistoryItem &item = items[i];
        // Entries have no id; the position with the name and time tells them apart.
        next.append({QString::number(i) + u'|' + item.fileName + u'|' + item.completedAt.toString(), item.fileName,
                     display::isolated(texts, display::byteSize(item.totalBytes)) + QStringLiteral(" · ") +
                         display::historyDate(texts, item.completedAt, now)});
    }
    setRows(next);
}

// The row key has no role here, so delegates see only the name and the detail line.
QVariant HistoryRowsModel::data(const QModelIndex &index, int role) const {
    const HistoryRow *row = rowAt(index);
    if (!row)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case FileNameRole: return row->fileName;
    case DetailRole: return row->detail;
    default: return {};
    }
}

QHash<int, QByteArray> HistoryRowsModel::roleNames() const {
    return {{FileNameRole, "fileName"}, {DetailRole, "detail"}};
}

DownloadHistoryViewModel::DownloadHistoryViewModel(QObject *parent) : QObject(parent) {}

void DownloadHistoryViewModel::componentComplete() {
    attach(TransferScreenServices::of(this), Localization::textsOf(Localization::of(this)));
}

// Keeps the address of `services`, which must outlive this object, and starts the first load at
// once.
void DownloadHistoryViewModel::attach(TransferScreenServices &services, std::function<AppLocalizations()> texts) {
    services_ = &services;
    texts_ = std::move(texts);
    load();
}

// Emits changed twice: now, with loading_ set and the old error cleared, and again when the read
// has ended. Until then items_ keeps its previous rows.
void DownloadHistoryViewModel::load() {
    loading_ = true;
    errorText_.clear();
    Q_EMIT changed();
    // Read after the screen is shown, so that it opens with its indicator at once.
    QPointer<DownloadHistoryViewModel> self(this);
    // A zero delay runs the lambda when control returns to the event loop. The read still happens
    // on this object's own thread, so a slow one holds up the interface.
    QTimer::singleShot(0, this, [self] {
        // services_ can be null here because clear() calls load() even before attach.
        if (!self || !self->services_)
            return;
        QList<DownloadHistoryItem> items;
        try {
            // The loader is optional; without one the history is simply empty and no error is
            // shown.
            if (self->services_->loadHistory)
                items = self->services_->loadHistory();
        } catch (const std::exception &e) {
            self->errorText_ = self->texts_().errorLoadingHistory(QString::fromUtf8(e.what()));
        }
        // Also runs after a failed read, with an empty list, so old rows do not remain beside the
        // error text.
        self->items_.setItems(self->texts_(), items, self->services_->clock());
        self->loading_ = false;
        Q_EMIT self->changed();
    });
}

// Reads the history again instead of just emptying the rows, so the screen shows what is really
// stored after the clearing.
void DownloadHistoryViewModel::clear() {
    if (services_ && services_->clearHistory)
        services_->clearHistory();
    load();
}

} // namespace qf
