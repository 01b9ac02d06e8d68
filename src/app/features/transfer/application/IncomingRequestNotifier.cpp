/*
 * Mirrors waiting transfer requests as desktop notifications and carries button presses back to
 * the requests controller. A request's id is hashed to a numeric key for showing and withdrawing
 * its notice, and a press is matched by hashing the pending ids again, so no table of shown
 * notices is kept. Without a notification service nothing is connected and the object stays idle.
 */
#include "features/transfer/application/IncomingRequestNotifier.h"

#include "common/utils/UnsafeText.h"
#include "features/downloads/domain/ByteSize.h"
#include "features/transfer/application/IncomingRequestsController.h"
#include "main/Logger.h"

#include <QPointer>

namespace qf {

IncomingRequestNotifier::IncomingRequestNotifier(IncomingRequestsController &requests,
                                                 std::shared_ptr<DesktopNotifications> system,
                                                 std::function<AppLocalizations()> texts, QObject *parent)
    : QObject(parent), requests_(requests), system_(std::move(system)), texts_(std::move(texts)) {
    // show and the withdraw handler use system_ unchecked; they are reached only through what is
    // set up after this return.
    if (!system_)
        return;
    connect(&requests_, &IncomingRequestsController::requestAdded, this, &IncomingRequestNotifier::show);
    connect(&requests_, &IncomingRequestsController::requestRemoved, this,
            [this](const QString &id) { system_->withdraw(notificationKey(id)); });
    // The handler may outlive this object inside the platform's service.
    QPointer<IncomingRequestNotifier> self(this);
    system_->setActionHandler([self](quint32 key, const QString &actionId) {
        if (self)
            self->actionInvoked(key, actionId);
    });
    // Requests added before the connection above gave no signal this object could hear, so they
    // are shown now.
    for (const IncomingRequest &request : requests_.pending())
        show(request);
}

// The fixed seed gives an id the same key at each call, which withdrawing and answering rely on.
// Keys lie in 200000..299999: a hash of 1234567 leaves 34567 and gives 234567.
quint32 IncomingRequestNotifier::notificationKey(const QString &requestId) {
    return 200000 + quint32(qHash(requestId, 0) % 100000);
}

DesktopNotifications::Notice IncomingRequestNotifier::noticeFor(const AppLocalizations &texts,
                                                                const IncomingRequest &request) {
    // Names come from the other device: no line breaks or direction overrides of their own.
    const QString sender = replaceUnsafeCharacters(request.senderName, QLatin1Char(' '));
    QString what;
    // The count is tested first, so a request with several files is summed up by number and total
    // size even when isText is set.
    if (request.fileCount > 1)
        what = texts.incomingTransferSummary(request.fileCount, formatByteSize(request.totalSize));
    else if (request.isText)
        what = request.textPreview.isEmpty() ? texts.incomingTextOfSize(formatByteSize(request.size))
                                             : replaceUnsafeCharacters(request.textPreview, QLatin1Char(' '));
    else
        what = replaceUnsafeCharacters(request.fileName, QLatin1Char(' ')) + QStringLiteral(" (") +
               formatByteSize(request.size) + QLatin1Char(')');
    DesktopNotifications::Notice notice;
    notice.title = texts.incomingNotificationTitle(sender);
    notice.body = what;
    notice.actions = {{acceptAction, texts.incomingAccept()}, {declineAction, texts.incomingDecline()}};
    return notice;
}

// Texts are asked for anew at each notice instead of being stored, so a later notice can follow a
// change of language.
void IncomingRequestNotifier::show(const IncomingRequest &request) {
    system_->show(notificationKey(request.id), noticeFor(texts_(), request));
}

void IncomingRequestNotifier::actionInvoked(quint32 key, const QString &actionId) {
    if (actionId != acceptAction && actionId != declineAction)
        return; // a click on the notification itself
    // A press may come after its request has gone; then no key matches and nothing happens.
    for (const IncomingRequest &request : requests_.pending()) {
        if (notificationKey(request.id) != key)
            continue;
        try {
            if (actionId == acceptAction)
                requests_.accept(request.id);
            else
                requests_.decline(request.id);
        } catch (...) {
            // Answered in the window meanwhile.
            logger(lcTransfers()).debug(QStringLiteral("A notification answered a transfer that no longer waits"));
        }
        // Answering may take the request off the list being walked, so the loop ends here.
        return;
    }
}

} // namespace qf
