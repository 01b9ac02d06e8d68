#pragma once

#include "features/transfer/application/IncomingRequestsController.h"
#include "features/transfer/domain/IncomingRequest.h"
#include "l10n/AppLocalizations.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QTimer>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>

namespace qf {

class TransferScreenServices;

// The oldest push waiting for an answer, as the window's question shows it: every text made
// here, text from the other device made safe to show. The others wait behind it.
class IncomingRequestViewModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(bool active READ active NOTIFY changed)
    Q_PROPERTY(QString requestId READ requestId NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString senderLabel READ senderLabel NOTIFY changed)
    Q_PROPERTY(QString senderName READ senderName NOTIFY changed)
    Q_PROPERTY(QString fingerprintLabel READ fingerprintLabel NOTIFY changed)
    Q_PROPERTY(QString fingerprint READ fingerprint NOTIFY changed)
    Q_PROPERTY(QString fileLabel READ fileLabel NOTIFY changed)
    Q_PROPERTY(QString fileName READ fileName NOTIFY changed)
    Q_PROPERTY(QString sizeLabel READ sizeLabel NOTIFY changed)
    Q_PROPERTY(QString sizeText READ sizeText NOTIFY changed)
    Q_PROPERTY(QString previewLabel READ previewLabel NOTIFY changed)
    Q_PROPERTY(QString preview READ preview NOTIFY changed)
    Q_PROPERTY(QString timeLeft READ timeLeft NOTIFY timeLeftChanged)
    Q_PROPERTY(QString moreWaiting READ moreWaiting NOTIFY changed)
    Q_PROPERTY(bool canTrust READ canTrust NOTIFY changed)
    Q_PROPERTY(QString acceptText READ acceptText NOTIFY changed)
    Q_PROPERTY(QString declineText READ declineText NOTIFY changed)
    Q_PROPERTY(QString acceptAndTrustText READ acceptAndTrustText NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)

public:
    explicit IncomingRequestViewModel(QObject *parent = nullptr);

    void classBegin() override {}
    void componentComplete() override;
    void attach(IncomingRequestsController *controller, std::function<AppLocalizations()> texts);

    bool active() const { return current_.has_value(); }
    QString requestId() const;
    QString title() const;
    QString senderLabel() const;
    QString senderName() const;
    QString fingerprintLabel() const;
    QString fingerprint() const;
    QString fileLabel() const;
    QString fileName() const;
    QString sizeLabel() const;
    // The upload's size; for a transfer of several files, their count and total size.
    QString sizeText() const;
    QString previewLabel() const;
    QString preview() const;
    QString timeLeft() const;
    QString moreWaiting() const;
    // Only a sender discovery holds at its address has a key to trust.
    bool canTrust() const { return current_ && !current_->fingerprint.isEmpty(); }
    QString acceptText() const;
    QString declineText() const;
    QString acceptAndTrustText() const;
    QString errorText() const { return errorText_; }

    Q_INVOKABLE void accept();
    Q_INVOKABLE void decline();
    Q_INVOKABLE void acceptAndTrust();

Q_SIGNALS:
    void changed();
    void timeLeftChanged();

private:
    void refresh();
    template <typename Operation>
    void answer(Operation operation);

    QPointer<IncomingRequestsController> controller_;
    std::function<AppLocalizations()> texts_;
    std::optional<IncomingRequest> current_; // the controller's first pending request
    QString errorText_;
    QTimer ticker_;
};

} // namespace qf
