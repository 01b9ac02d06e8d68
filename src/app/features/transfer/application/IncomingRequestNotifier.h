#pragma once

#include "features/transfer/domain/IncomingRequest.h"
#include "l10n/AppLocalizations.h"
#include "platform/DesktopNotifications.h"

#include <QObject>
#include <functional>
#include <memory>

namespace qf {

class IncomingRequestsController;

// Puts every transfer that waits for an answer on the desktop as a notification with "Accept"
// and "Decline", and takes it away once the transfer is answered, given up or timed out. The
// window's own dialog asks the same question: whichever answers first decides.
class IncomingRequestNotifier : public QObject {
    Q_OBJECT
public:
    // Action ids as the notification server reports them.
    static inline const QString acceptAction = QStringLiteral("accept");
    static inline const QString declineAction = QStringLiteral("decline");

    // `system` may be null: then nothing is shown. `texts` gives the interface language's
    // texts at the moment a notification is made.
    IncomingRequestNotifier(IncomingRequestsController &requests, std::shared_ptr<DesktopNotifications> system,
                            std::function<AppLocalizations()> texts, QObject *parent = nullptr);

    // Notification keys of waiting transfers: 200000..299999, apart from the downloads' keys.
    static quint32 notificationKey(const QString &requestId);
    static DesktopNotifications::Notice noticeFor(const AppLocalizations &texts, const IncomingRequest &request);

private:
    void show(const IncomingRequest &request);
    void actionInvoked(quint32 key, const QString &actionId);

    IncomingRequestsController &requests_;
    std::shared_ptr<DesktopNotifications> system_;
    std::function<AppLocalizations()> texts_;
};

} // namespace qf
