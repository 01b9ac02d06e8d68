/*
 * Feeds the home screen from the shared files, discovery and transfer controllers and passes the
 * user's actions back to them. Data flows one way: an action calls a controller, its stateChanged
 * runs the matching refresh, and that refills the models and emits changed. attach must come
 * first, as it supplies the services and texts that the refreshes and messages use. Results of
 * sharing arrive later through callbacks, while removing, sending and the transfer actions report
 * failure by throwing, which is caught here.
 */
#include "features/home/presentation/HomeViewModel.h"

#include "features/discovery/application/DiscoveryController.h"
#include "features/transfer/application/SharedFilesController.h"
#include "features/transfer/application/TransferController.h"
#include "features/transfer/presentation/TransferScreenServices.h"
#include "l10n/Localization.h"
#include "main/Logger.h"

#include <QFileInfo>
#include <QQmlEngine>

namespace qf {

namespace {

// Rethrowing is how the exception's type and text are reached. The pointer must not be null:
// callers test it first or pass the current exception from inside a handler.
QString describe(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// " 1234 " becomes "1234"; a blank entry becomes no PIN at all, not an empty one.
std::optional<QString> pinOrNone(const QString &pin) {
    const QString trimmed = pin.trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

} // namespace

HomeViewModel::HomeViewModel(QObject *parent) : QObject(parent) {
    clockTick_.setInterval(30000);
    // Only the shared items show relative times, so the tick every 30 seconds refreshes them
    // alone. The timer starts in attach, once there is something to refresh.
    connect(&clockTick_, &QTimer::timeout, this, &HomeViewModel::refreshShared);
}

void HomeViewModel::componentComplete() {
    Localization *localization = Localization::of(this);
    // Rows store translated texts, so a new locale has to rebuild every list, not just emit
    // changed.
    if (localization)
        connect(localization, &Localization::localeChanged, this, &HomeViewModel::refresh);
    attach(TransferScreenServices::of(this), Localization::textsOf(localization));
}

// Any of the three controllers may be missing; its lists then stay empty. Call this once per
// object, since a second call would connect the signals again and run each refresh twice.
void HomeViewModel::attach(TransferScreenServices &services, std::function<AppLocalizations()> texts) {
    services_ = &services;
    texts_ = std::move(texts);
    if (services.sharedFiles)
        connect(services.sharedFiles, &SharedFilesController::stateChanged, this, &HomeViewModel::refreshShared);
    if (services.discovery)
        connect(services.discovery, &DiscoveryController::stateChanged, this, &HomeViewModel::refreshPeers);
    if (services.transfers)
        connect(services.transfers, &TransferController::stateChanged, this, &HomeViewModel::refreshTransfers);
    clockTick_.start();
    // The signals report later changes only; this shows what the controllers already hold.
    refresh();
}

void HomeViewModel::refresh() {
    refreshShared();
    refreshPeers();
    refreshTransfers();
}

void HomeViewModel::refreshShared() {
    // The first refresh needs both the services and the texts, so a call before attach does
    // nothing.
    if (!services_ || !texts_)
        return;
    const QList<SharedFile> items =
        services_->sharedFiles ? services_->sharedFiles->state().files : QList<SharedFile>{};
    shared_.setItems(texts_(), items, services_->clock());
    Q_EMIT changed();
}

void HomeViewModel::refreshPeers() {
    if (!services_)
        return;
    const QList<Peer> peers = services_->discovery ? services_->discovery->state().peers : QList<Peer>{};
    // Counts all peers found, not the cards: with 8 peers the text says 8 while the model holds
    // peerCardLimit, 5.
    peerCount_ = int(peers.size());
    peers_.setPeers(peers, peerCardLimit);
    Q_EMIT changed();
}

void HomeViewModel::refreshTransfers() {
    if (!services_ || !texts_)
        return;
    const AppLocalizations texts = texts_();
    if (services_->transfers) {
        const TransferListState &state = services_->transfers->state();
        transferCount_ = int(state.transfers.size());
        active_.setJobs(texts, state.activeTransfers());
        // mid copes with a shorter list, so 3 completed transfers give 3 rows and 9 give the first
        // 5.
        recent_.setJobs(texts, state.completedTransfers().mid(0, recentLimit));
        // Works on a copy, so the controller's state is untouched and the remaining jobs keep
        // their order.
        QList<TransferJob> stopped = state.transfers;
        stopped.removeIf([](const TransferJob &job) {
            return job.state != TransferState::paused && job.state != TransferState::failed;
        });
        stopped_.setJobs(texts, stopped);
    } else {
        // Without a transfer controller the count and all three lists are emptied together, so
        // showEmptyState does not rest on old numbers.
        transferCount_ = 0;
        active_.setJobs(texts, {});
        recent_.setJobs(texts, {});
        stopped_.setJobs(texts, {});
    }
    Q_EMIT changed();
}

QString HomeViewModel::sharedCountText() const {
    // Empty until attach has supplied the texts, as QML may read the property before that.
    return texts_ ? texts_().filesAvailableForDownload(shared_.rowCount()) : QString();
}

QString HomeViewModel::devicesFoundText() const { return texts_ ? texts_().devicesFound(peerCount_) : QString(); }

// Transfers in any state count here, so a single finished or failed job is enough to keep the
// empty state away.
bool HomeViewModel::showEmptyState() const { return shared_.rowCount() == 0 && peerCount_ == 0 && transferCount_ == 0; }

void HomeViewModel::setTextBuffer(const QString &text) {
    // Stops a two-way binding from echoing the same text back and forth.
    if (text == textBuffer_)
        return;
    textBuffer_ = text;
    Q_EMIT textBufferChanged();
}

QVariant HomeViewModel::pinChoice(bool protect, const QString &pinText) const {
    // An empty QString is still a valid value and reaches QML as "", whereas the {} below is an
    // invalid QVariant and reaches it as undefined. The dialog depends on that difference.
    if (!protect)
        return QString();
    const QString pin = pinText.trimmed();
    if (pin.isEmpty())
        return {};
    return pin;
}

QStringList HomeViewModel::localPaths(const QList<QUrl> &urls) const {
    QStringList paths;
    for (const QUrl &url : urls)
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            paths.append(url.toLocalFile());
    return paths;
}

void HomeViewModel::shareFiles(const QStringList &paths, const QString &pin) {
    if (paths.isEmpty())
        return;
    logger(lcSharing()).info(QStringLiteral("📤 Sharing %1 file(s)").arg(paths.size()));
    if (!services_ || !services_->sharedFiles) {
        Q_EMIT failed(texts_().sharingFailed(),
                      texts_().failedToShareFiles(QStringLiteral("sharing is not available")));
        return;
    }
    // The callback can outlive the screen, so it holds a guarded pointer and gives up when that is
    // null.
    QPointer<HomeViewModel> self(this);
    const SharedFilesController::ShareDone done = [self](const ShareOutcome &outcome, std::exception_ptr failure) {
        if (!self)
            return;
        // Fetched when the answer arrives, so the message uses the locale of that moment.
        const AppLocalizations texts = self->texts_();
        // Folders and vanished paths are left out: the message counts what was shared and names the rest.
        QStringList skippedNames;
        // A path that ends in a slash has no file name, so the whole path is shown instead.
        for (const QString &path : outcome.skipped)
            skippedNames.append(QFileInfo(path).fileName().isEmpty() ? path : QFileInfo(path).fileName());
        const QString skipped = skippedNames.isEmpty() ? QString() : texts.notSharedSkipped(skippedNames.join(u", "));
        // A failure outranks everything else. Without one, an empty shared list still counts as
        // failed and names what was skipped. With three paths of which one is a folder, the user
        // gets a success for 2 files and a second line naming the folder.
        if (failure) {
            logger(lcSharing()).error(QStringLiteral("❌ Sharing files failed"), failure);
            Q_EMIT self->failed(texts.sharingFailed(), texts.failedToShareFiles(describe(failure)));
        } else if (outcome.shared.isEmpty()) {
            Q_EMIT self->failed(texts.sharingFailed(), texts.failedToShareFiles(skipped));
        } else {
            const QString message = texts.filesSharedSuccess(outcome.shared.size());
            Q_EMIT self->succeeded(texts.filesShared(), skipped.isEmpty() ? message : message + u'\n' + skipped);
        }
    };
    services_->sharedFiles->shareFiles(paths, pinOrNone(pin), done);
}

void HomeViewModel::shareText(const QString &text, const QString &pin) {
    const QString trimmed = text.trimmed();
    // Blank text is dropped without a message; the text that is shared has its outer spaces
    // removed.
    if (trimmed.isEmpty())
        return;
    if (!services_ || !services_->sharedFiles) {
        Q_EMIT failed(texts_().sharingFailed(), texts_().failedToShareText(QStringLiteral("sharing is not available")));
        return;
    }
    QPointer<HomeViewModel> self(this);
    services_->sharedFiles->shareText(trimmed, pinOrNone(pin), [self](std::exception_ptr failure) {
        if (!self)
            return;
        const AppLocalizations texts = self->texts_();
        if (failure) {
            logger(lcSharing()).error(QStringLiteral("❌ Sharing a text failed"), failure);
            Q_EMIT self->failed(texts.sharingFailed(), texts.failedToShareText(describe(failure)));
            return;
        }
        // Cleared only on success, so after a failure the text is still there to share again.
        self->setTextBuffer(QString());
        Q_EMIT self->succeeded(texts.textShared(), texts.textSharedSuccess());
    });
}

void HomeViewModel::removeSharedItem(const QString &id) {
    if (!services_ || !services_->sharedFiles)
        return;
    // Removal reports its failure by throwing during the call, unlike sharing, so it is caught
    // here and turned into a dialog.
    try {
        services_->sharedFiles->removeSharedFile(id);
    } catch (...) {
        logger(lcSharing()).error(QStringLiteral("❌ Removing a shared item failed"), std::current_exception());
        Q_EMIT failed(texts_().removalFailed(), texts_().failedToRemoveFile(describe(std::current_exception())));
    }
}

// Brings an error met by the file picker in QML into the same log and dialog signal as the other
// failures.
void HomeViewModel::reportPickerFailure(const QString &error) {
    logger(lcSharing()).error(QStringLiteral("❌ File selection failed: ") + error);
    Q_EMIT failed(texts_().fileSelectionError(), texts_().errorSelectingFiles(error));
}

template <typename Operation>
void HomeViewModel::transferAction(Operation operation) {
    // Shared by the five transfer actions below: it supplies the controller, or does nothing when
    // there is none, and keeps exceptions from reaching QML.
    if (!services_ || !services_->transfers)
        return;
    try {
        operation(*services_->transfers);
    } catch (...) {
        // The row shows the outcome; a job that vanished meanwhile needs no dialog.
        logger(lcTransfers()).warning(QStringLiteral("⚠️ Transfer action failed"), std::current_exception());
    }
}

void HomeViewModel::pauseTransfer(const QString &id) {
    // Capturing by reference is enough, because transferAction runs the operation before it
    // returns.
    transferAction([&](TransferController &c) { c.pauseTransfer(id); });
}

void HomeViewModel::resumeTransfer(const QString &id) {
    transferAction([&](TransferController &c) { c.resumeTransfer(id); });
}

void HomeViewModel::cancelTransfer(const QString &id) {
    transferAction([&](TransferController &c) { c.cancelTransfer(id); });
}

void HomeViewModel::retryTransfer(const QString &id) {
    // A retry is the controller's resume applied to a failed job; there is no separate call for
    // it.
    transferAction([&](TransferController &c) { c.resumeTransfer(id); });
}

void HomeViewModel::removeTransfer(const QString &id) {
    transferAction([&](TransferController &c) { c.removeTransfer(id); });
}

void HomeViewModel::sendFiles(const QString &peerId, const QStringList &paths) {
    if (paths.isEmpty() || !services_ || !services_->transfers)
        return;
    try {
        // The last argument is the text to send; nullopt means files only. sendText uses the same
        // call the other way round, with no paths.
        services_->transfers->sendToPeer(peerId, paths, std::nullopt);
    } catch (...) {
        logger(lcTransfers()).error(QStringLiteral("❌ Sending files failed"), std::current_exception());
        // The dialog shows the exception's own text, which is not translated; only the title is.
        Q_EMIT failed(texts_().sendingFailed(), describe(std::current_exception()));
    }
}

void HomeViewModel::sendText(const QString &peerId, const QString &text) {
    const QString trimmed = text.trimmed();
    // Text that is blank after trimming is not sent and raises no message.
    if (trimmed.isEmpty() || !services_ || !services_->transfers)
        return;
    try {
        services_->transfers->sendToPeer(peerId, {}, trimmed);
    } catch (...) {
        logger(lcTransfers()).error(QStringLiteral("❌ Sending a text failed"), std::current_exception());
        Q_EMIT failed(texts_().sendingFailed(), describe(std::current_exception()));
    }
}

} // namespace qf
