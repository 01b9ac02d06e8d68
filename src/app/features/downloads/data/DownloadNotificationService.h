#pragma once

#include "platform/DesktopNotifications.h"

#include <QHash>
#include <QObject>
#include <memory>

namespace qf {

// Desktop notifications about downloads: one progress notification per running download,
// updated in place, and one when a download completes or fails. Without a notification server
// completions and failures are only logged.
class DownloadNotificationService : public QObject {
    Q_OBJECT
public:
    enum class Support { unknown, supported, unsupported };

    // `system` may be null: then nothing is shown.
    explicit DownloadNotificationService(std::shared_ptr<DesktopNotifications> system, QObject *parent = nullptr);

    // Asks once whether a notification server answers. Until it has answered, notifications are
    // sent anyway (a missing server just drops them).
    void initialize();
    Support support() const { return support_; }

    void showDownloadProgress(const QString &downloadId, const QString &fileName, qint64 received, qint64 total);
    void showDownloadCompleted(const QString &downloadId, const QString &fileName, const QString &sizeText);
    void showDownloadFailed(const QString &downloadId, const QString &errorText, const QString &fileName);
    void cancelProgressNotification(const QString &downloadId);
    void cancelAll();

    // Notification ids: 0..99999 from a text; completions add 50000, failures 60000.
    static quint32 notificationId(const QString &text);
    static QString progressBody(qint64 received, qint64 total);

Q_SIGNALS:
    void supportKnown();

private:
    bool mayShow();

    std::shared_ptr<DesktopNotifications> system_;
    bool initialized_ = false;
    Support support_ = Support::unknown;
    QHash<QString, quint32> progressIds_;
};

} // namespace qf
