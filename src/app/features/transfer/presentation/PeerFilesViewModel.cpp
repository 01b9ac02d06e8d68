/*
 * Lists the files a peer shares, tracks which of them the user has selected and queues downloads
 * for them. fetch() asks the remote files service and keeps the answer in listing_; the rows are
 * rebuilt from listing_ and selection_ whenever either changes. Screens name what to download by a
 * mode, "all", "selected" or "one", which itemsFor() resolves for both plan() and download(), so
 * the PIN question and the download cover the same files. Fetching needs both attach() and a peer
 * with an address, in either order. Outcomes of a download are reported through the succeeded and
 * failed signals.
 */
#include "features/transfer/presentation/PeerFilesViewModel.h"

#include "features/downloads/application/DownloadManager.h"
#include "features/downloads/data/RemoteFilesService.h"
#include "features/transfer/presentation/DisplayTexts.h"
#include "features/transfer/presentation/FailureTexts.h"
#include "features/transfer/presentation/PinDecisions.h"
#include "features/transfer/presentation/TransferScreenServices.h"
#include "l10n/Localization.h"
#include "main/Logger.h"

#include <QPointer>
#include <QQmlEngine>

namespace qf {

void RemoteFileRowsModel::setFiles(const QList<RemoteFile> &files, const QStringList &selection) {
    QList<RemoteFileRow> next;
    next.reserve(files.size());
    for (const RemoteFile &file : files) {
        const bool isText = file.type == u"text";
        // Rows are filled by position, so the values must keep the field order of RemoteFileRow. A
        // text gets a fixed icon, since its name says nothing about a file type.
        next.append({file.id, file.name, isText ? QStringLiteral("text_snippet") : display::sharedFileIcon(file.name),
                     isText, file.isProtected, display::byteSize(file.size), selection.contains(file.id)});
    }
    setRows(next);
}

QVariant RemoteFileRowsModel::data(const QModelIndex &index, int role) const {
    const RemoteFileRow *row = rowAt(index);
    if (!row)
        return {};
    switch (role) {
    case IdRole: return row->key;
    // The display role falls through to the name, so a plain Qt view shows something useful too.
    case Qt::DisplayRole:
    case NameRole: return row->name;
    case IconRole: return row->icon;
    case IsTextRole: return row->isText;
    case ProtectedRole: return row->isProtected;
    case SizeTextRole: return row->sizeText;
    case SelectedRole: return row->selected;
    default: return {};
    }
}

QHash<int, QByteArray> RemoteFileRowsModel::roleNames() const {
    return {{IdRole, "fileId"},
            {NameRole, "name"},
            {IconRole, "iconName"},
            {IsTextRole, "isText"},
            {ProtectedRole, "isProtected"},
            {SizeTextRole, "sizeText"},
            {SelectedRole, "selected"}};
}

PeerFilesViewModel::PeerFilesViewModel(QObject *parent) : QObject(parent) {}

void PeerFilesViewModel::componentComplete() {
    Localization *localization = Localization::of(this);
    if (localization)
        connect(localization, &Localization::localeChanged, this, &PeerFilesViewModel::changed);
    attach(TransferScreenServices::of(this), Localization::textsOf(localization));
}

void PeerFilesViewModel::attach(TransferScreenServices &services, std::function<AppLocalizations()> texts) {
    services_ = &services;
    texts_ = std::move(texts);
    // Covers a peer that was set before the services were there; setPeer() skips its own fetch in
    // that case.
    fetch();
}

void PeerFilesViewModel::setPeer(const QVariant &peer) {
    // A value of another type, such as undefined from QML, is ignored and the current peer stays.
    if (peer.metaType() != QMetaType::fromType<Peer>())
        return;
    peer_ = peer.value<Peer>();
    Q_EMIT changed();
    if (services_)
        fetch();
}

QString PeerFilesViewModel::title() const {
    if (!texts_)
        return peer_.name;
    const AppLocalizations texts = texts_();
    return texts.filesFromDevice(display::isolated(texts, peer_.name));
}

QString PeerFilesViewModel::errorText() const {
    // error_ is a function rather than a finished string, so the message is built anew in the
    // current language on each read.
    if (!error_ || !texts_)
        return {};
    const AppLocalizations texts = texts_();
    return texts.error() + QStringLiteral(": ") + error_(texts);
}

void PeerFilesViewModel::fetch() {
    if (!services_ || peer_.address.isEmpty())
        return;
    loading_ = true;
    // Clearing the old error before the signal lets the screen show loading without the message of
    // the previous attempt.
    error_ = nullptr;
    Q_EMIT changed();
    if (!services_->remoteFiles) {
        loading_ = false;
        error_ = [](const AppLocalizations &texts) {
            return display::operationErrorText(texts, OperationErrorType::downloadsUnavailable);
        };
        Q_EMIT changed();
        return;
    }
    // Only the newest fetch's answer counts.
    const quint64 token = ++fetchToken_;
    // The answer may come after this object is gone, so the callback holds a QPointer and checks
    // it before touching anything. The token handles overlap: if fetch 1 answers after fetch 2 has
    // started, 1 no longer equals fetchToken_ and the answer is dropped.
    QPointer<PeerFilesViewModel> self(this);
    services_->remoteFiles->fetchSharedFiles(peer_.address, peer_.httpPort, [self, token](RemoteFilesResult result) {
        if (!self || token != self->fetchToken_)
            return;
        if (const auto *files = std::get_if<QList<RemoteFile>>(&result)) {
            self->listing_ = *files;
        } else {
            const RemoteFilesError &error = std::get<RemoteFilesError>(result);
            logger(lcApp()).error(QStringLiteral("❌ Listing a device's files failed: ") + error.message);
            // The error is captured by value because the result it refers to ends with this
            // callback, while errorText() calls the function later.
            self->error_ = [error](const AppLocalizations &texts) {
                return display::remoteFilesErrorText(texts, error);
            };
        }
        self->loading_ = false;
        self->refreshRows();
        Q_EMIT self->changed();
    });
}

// Before the first successful fetch there is no listing, which gives an empty model.
void PeerFilesViewModel::refreshRows() { files_.setFiles(listing_.value_or(QList<RemoteFile>{}), selection_); }

void PeerFilesViewModel::toggle(const QString &id) { setSelected(id, !selection_.contains(id)); }

void PeerFilesViewModel::setSelected(const QString &id, bool selected) {
    // Setting the state a file already has ends here, which keeps ids unique in selection_ and
    // avoids needless signals.
    if (selected == selection_.contains(id))
        return;
    if (selected)
        selection_.append(id);
    else
        selection_.removeAll(id);
    refreshRows();
    Q_EMIT changed();
}

QList<RemoteFile> PeerFilesViewModel::itemsFor(const QString &mode, const QString &id) const {
    QList<RemoteFile> items;
    // Walking the listing rather than the selection keeps the listing's order and leaves out
    // selected ids that are no longer shared. An unknown mode matches nothing.
    for (const RemoteFile &file : listing_.value_or(QList<RemoteFile>{})) {
        if (mode == u"all" || (mode == u"selected" && selection_.contains(file.id)) ||
            (mode == u"one" && file.id == id))
            items.append(file);
    }
    return items;
}

DownloadPlan PeerFilesViewModel::plan(const QString &mode, const QString &id) const {
    const QList<RemoteFile> items = itemsFor(mode, id);
    DownloadPlan plan;
    plan.count = int(items.size());
    for (const RemoteFile &file : items) {
        if (file.isProtected) {
            ++plan.protectedCount;
            // The last protected file leaves its name here, so with exactly one protected file
            // among, say, three items, it is that file's name.
            plan.name = file.name;
        }
    }
    const pins::PinQuestion question = pins::questionFor(plan.protectedCount);
    plan.asksPin = question != pins::PinQuestion::none;
    plan.onePinForMany = question == pins::PinQuestion::manyItems;
    return plan;
}

QVariant PeerFilesViewModel::pinChoice(const QString &typed) const {
    const std::optional<QString> pin = pins::typed(typed);
    // An invalid QVariant arrives in QML as undefined, which keeps "no PIN" apart from a string.
    return pin ? QVariant(*pin) : QVariant();
}

void PeerFilesViewModel::download(const QString &mode, const QString &id, const QString &pin) {
    const QList<RemoteFile> items = itemsFor(mode, id);
    if (items.isEmpty() || !texts_)
        return;
    const AppLocalizations texts = texts_();
    const bool single = mode == u"one";
    const QString failureTitle = single ? texts.downloadFailed() : texts.failedToStartDownloads();
    // Missing services also give an empty folder, so the check below returns before services_ is
    // dereferenced for the downloads.
    const QString folder = services_ && services_->downloadFolder ? services_->downloadFolder() : QString();
    if (folder.isEmpty()) {
        Q_EMIT failed(failureTitle, texts.downloadPathNotConfigured());
        return;
    }
    if (!services_->downloads) {
        Q_EMIT failed(failureTitle, display::operationErrorText(texts, OperationErrorType::downloadsUnavailable));
        return;
    }
    const std::optional<QString> typedPin = pins::typed(pin);
    for (const RemoteFile &file : items) {
        try {
            services_->downloads->addDownload({.downloadPath = folder,
                                               .fileId = file.id,
                                               .fileName = file.name,
                                               .httpPort = peer_.httpPort,
                                               .peerAddress = peer_.address,
                                               .pin = file.isProtected ? typedPin : std::nullopt,
                                               .totalBytes = file.size,
                                               .peerId = peer_.id});
        } catch (...) {
            logger(lcApp()).error(QStringLiteral("❌ A download could not start"), std::current_exception());
            // The first failure ends the loop. If the second of three files throws, the first has
            // already been handed over, the third is not tried, and the selection stays as it was.
            Q_EMIT failed(failureTitle, display::operationErrorText(texts, std::current_exception()));
            return;
        }
    }
    if (single) {
        Q_EMIT succeeded(texts.downloadStarted(), texts.fileAddedToDownloads(items.first().name));
        return;
    }
    if (mode == u"selected") {
        // items is a separate list, so clearing the selection does not alter the count reported
        // below.
        selection_.clear();
        refreshRows();
        Q_EMIT changed();
    }
    Q_EMIT succeeded(texts.downloadsStarted(), texts.filesAddedToDownloads(items.size()));
}

} // namespace qf
