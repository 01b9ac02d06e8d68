#pragma once

#include "features/feedback/domain/Feedback.h"

#include <QObject>
#include <QSslConfiguration>
#include <QUrl>
#include <chrono>
#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

namespace qf {

class HostInfo;

// Sends feedback to the maker's service over HTTPS. Every outcome, a network failure too,
// arrives as a FeedbackResponse; nothing is thrown.
class FeedbackApi : public QObject {
    Q_OBJECT
public:
    struct Options {
        QUrl serviceAddress; // https only; "/api/feedback" is added to its path
        std::chrono::milliseconds timeLimit = std::chrono::seconds(30);
        // The certificates to trust; the system's when unset. Tests trust only their own server.
        std::optional<QList<QSslCertificate>> trustedCertificates;
    };

    // The address this build sends to.
    static QUrl defaultServiceAddress();

    // `host` (may be null) tells the operating system; it must outlive this object.
    FeedbackApi(const HostInfo *host, Options options, QObject *parent = nullptr);
    ~FeedbackApi() override;

    using Done = std::function<void(const FeedbackResponse &)>;

    // Sends one submission. `done` runs once, later on this thread, unless this object is gone.
    void submitFeedback(FeedbackType type, const QString &description, const std::optional<QString> &email, Done done);

    // The submission as it would be sent, with this device's version and system.
    FeedbackSubmission completeSubmission(FeedbackType type, const QString &description,
                                          const std::optional<QString> &email) const;

    // The largest answer read; a longer one counts as a failure.
    static constexpr qint64 maxResponseBytes = 64 * 1024;

private:
    FeedbackResponse answerOf(QNetworkReply *reply, bool timedOut) const;

    const HostInfo *host_;
    Options options_;
    QNetworkAccessManager *network_;
};

} // namespace qf
