/*
 * Presents the first pending incoming request as display texts and hands the user's answer to the
 * controller. The controller's pending list is the source: pendingChanged runs refresh(), which
 * copies the first request into current_, and the getters build their texts from that copy.
 * Localized texts come from a function called on each read, so a change of locale needs only the
 * changed signal. Until attach() has supplied the controller and the texts, the getters return
 * empty strings and the answers do nothing.
 */
#include "features/transfer/presentation/IncomingRequestViewModel.h"

#include "common/utils/UnsafeText.h"
#include "features/transfer/application/IncomingRequestsController.h"
#include "features/transfer/presentation/DisplayTexts.h"
#include "features/transfer/presentation/TransferScreenServices.h"
#include "l10n/Localization.h"
#include "main/Logger.h"

#include <QDateTime>

namespace qf {

using namespace Qt::StringLiterals;

namespace {

// Names from another device may carry controls or direction overrides that would make them
// read as something else.
QString shown(const QString &text) { return replaceUnsafeCharacters(text, QChar(u'\uFFFD')); }

} // namespace

IncomingRequestViewModel::IncomingRequestViewModel(QObject *parent) : QObject(parent) {
    // One tick a second is enough because timeLeft() shows whole seconds. The tick changes no
    // state; it only makes the bindings read timeLeft() again, which takes the time from the
    // clock.
    ticker_.setInterval(1000);
    connect(&ticker_, &QTimer::timeout, this, &IncomingRequestViewModel::timeLeftChanged);
}

void IncomingRequestViewModel::componentComplete() {
    Localization *localization = Localization::of(this);
    if (localization)
        connect(localization, &Localization::localeChanged, this, &IncomingRequestViewModel::changed);
    attach(TransferScreenServices::of(this).incoming, Localization::textsOf(localization));
}

void IncomingRequestViewModel::attach(IncomingRequestsController *controller, std::function<AppLocalizations()> texts) {
    controller_ = controller;
    texts_ = std::move(texts);
    // Requests already pending before this connection cause no signal here, so the refresh() below
    // has to pick them up.
    if (controller_)
        connect(controller_, &IncomingRequestsController::pendingChanged, this, &IncomingRequestViewModel::refresh);
    refresh();
}

void IncomingRequestViewModel::refresh() {
    std::optional<IncomingRequest> first;
    if (controller_ && !controller_->pending().isEmpty())
        first = controller_->pending().first();
    // An error belongs to the request it came from.
    if (!first || !current_ || first->id != current_->id)
        errorText_.clear();
    // This must follow the comparison above, which needs the previous request's id. When the list
    // changes but the same request stays first, its error text is kept.
    current_ = std::move(first);
    // The ticker runs only while a request is shown; starting it again while it runs begins a new
    // full second.
    if (current_)
        ticker_.start();
    else
        ticker_.stop();
    Q_EMIT changed();
    Q_EMIT timeLeftChanged();
}

QString IncomingRequestViewModel::requestId() const { return current_ ? current_->id : QString(); }
QString IncomingRequestViewModel::title() const { return texts_ ? texts_().incomingTransferTitle() : QString(); }
QString IncomingRequestViewModel::senderLabel() const { return texts_ ? texts_().incomingFrom() : QString(); }
QString IncomingRequestViewModel::senderName() const { return current_ ? shown(current_->senderName) : QString(); }
QString IncomingRequestViewModel::fingerprintLabel() const { return texts_ ? texts_().fingerprint() : QString(); }

QString IncomingRequestViewModel::fingerprint() const {
    if (!current_ || !texts_)
        return {};
    // The empty fingerprint that gets its own wording here is also what makes canTrust() false.
    return current_->fingerprint.isEmpty() ? texts_().incomingFingerprintUnknown() : shown(current_->fingerprint);
}

QString IncomingRequestViewModel::fileLabel() const { return texts_ ? texts_().file() : QString(); }

QString IncomingRequestViewModel::fileName() const {
    // A text shows its start instead of the name its sender made up for it.
    if (!current_ || (current_->isText && !current_->textPreview.isEmpty()))
        return {};
    return shown(current_->fileName);
}
QString IncomingRequestViewModel::sizeLabel() const { return texts_ ? texts_().incomingSize() : QString(); }

QString IncomingRequestViewModel::sizeText() const {
    if (!current_ || !texts_)
        return {};
    const AppLocalizations texts = texts_();
    // With a fileCount of 3 the text carries the 3 and totalSize; with 1 it is just the size of
    // that upload.
    if (current_->fileCount > 1)
        return texts.incomingTransferSummary(current_->fileCount,
                                             display::isolated(texts, display::byteSize(current_->totalSize)));
    return display::byteSize(current_->size);
}

QString IncomingRequestViewModel::previewLabel() const { return texts_ ? texts_().text() : QString(); }
QString IncomingRequestViewModel::preview() const { return current_ ? shown(current_->textPreview) : QString(); }

QString IncomingRequestViewModel::timeLeft() const {
    if (!current_ || !texts_ || !current_->expiresAt.isValid())
        return {};
    // For a deadline 5 seconds ago secsTo() gives -5, which becomes 0, so the countdown rests at
    // zero until the request leaves the pending list.
    const qint64 seconds = std::max<qint64>(0, QDateTime::currentDateTimeUtc().secsTo(current_->expiresAt));
    return texts_().incomingTimeLeft(seconds);
}

QString IncomingRequestViewModel::moreWaiting() const {
    // The request on show is not counted: 3 pending give 2 others. One pending gives 0 and an
    // empty list -1, and both leave the text empty.
    const qsizetype others = controller_ ? controller_->pending().size() - 1 : 0;
    return others > 0 && texts_ ? texts_().incomingMoreWaiting(others) : QString();
}

QString IncomingRequestViewModel::acceptText() const { return texts_ ? texts_().incomingAccept() : QString(); }
QString IncomingRequestViewModel::declineText() const { return texts_ ? texts_().incomingDecline() : QString(); }
QString IncomingRequestViewModel::acceptAndTrustText() const {
    return texts_ ? texts_().incomingAcceptAndTrust() : QString();
}

template <typename Operation>
void IncomingRequestViewModel::answer(Operation operation) {
    if (!controller_ || !current_)
        return;
    // A copy, because a pendingChanged signal during the operation runs refresh(), which replaces
    // current_, while the log line below still needs the id.
    const QString id = current_->id;
    try {
        operation(id);
    } catch (const std::runtime_error &) {
        // Gone meanwhile (timed out, the sender left): the list says so already.
        logger(lcTransfers()).warning(u"⚠️ Answering "_s + id + u" failed"_s, std::current_exception());
    }
}

void IncomingRequestViewModel::accept() {
    answer([this](const QString &id) { controller_->accept(id); });
}

void IncomingRequestViewModel::decline() {
    answer([this](const QString &id) { controller_->decline(id); });
}

void IncomingRequestViewModel::acceptAndTrust() {
    if (!controller_ || !current_)
        return;
    // Unlike answer(), this catches every exception and puts a text on screen. That text stays
    // until refresh() finds another request at the front, or none.
    try {
        controller_->acceptAndTrust(current_->id);
    } catch (...) {
        logger(lcTransfers()).warning(u"⚠️ Could not trust the sender"_s, std::current_exception());
        errorText_ = texts_ ? texts_().incomingTrustFailed() : QString();
        Q_EMIT changed();
    }
}

} // namespace qf
