/*
 * Turns download events into desktop notifications and log lines. The show methods pass through
 * one gate, which starts the server probe on first use and closes once the platform is known to
 * have no notifications. Progress ids are remembered per download, so a completion or failure
 * first withdraws the progress entry and then shows its own. The support state and that id table
 * are shared by the methods.
 */
#include "features/downloads/data/DownloadNotificationService.h"

#include "main/Logger.h"

#include <QHashFunctions>
#include <cmath>

namespace qf {

DownloadNotificationService::DownloadNotificationService(std::shared_ptr<DesktopNotifications> system, QObject *parent)
    : QObject(parent), system_(std::move(system)) {}

void DownloadNotificationService::initialize() {
    if (initialized_)
        return;
    // Set before the probe starts, so calls made while its answer is pending do not probe again.
    initialized_ = true;
    if (!system_) {
        support_ = Support::unsupported;
        logger(lcDownloads()).info(QStringLiteral("Download notifications unsupported: this platform has none"));
        Q_EMIT supportKnown();
        return;
    }
    system_->probe(this, [this](bool available, const QString &detail) {
        support_ = available ? Support::supported : Support::unsupported;
        if (available)
            logger(lcDownloads())
                .info(QStringLiteral("Download notification service initialized on linux (") + detail +
                      QStringLiteral(")"));
        else
            logger(lcDownloads()).warning(QStringLiteral("⚠️ No notification server answers: ") + detail);
        // Entries recorded while support was still unknown refer to nothing once no server
        // answers.
        if (!available)
            progressIds_.clear();
        Q_EMIT supportKnown();
    });
}

// An unknown state counts as yes. With a null system_, initialize() has already set unsupported,
// so callers may use system_ unchecked after a true result.
bool DownloadNotificationService::mayShow() {
    initialize();
    return support_ != Support::unsupported;
}

quint32 DownloadNotificationService::notificationId(const QString &text) {
    // Seed 0: the same text gives the same id for the life of the process.
    return quint32(qHash(text, 0) % 100000u);
}

// A total below 1 gives 0 percent, which avoids dividing by zero. For example, 1572864 of 3145728
// bytes reads "1.5 MB / 3.0 MB (50%)".
QString DownloadNotificationService::progressBody(qint64 received, qint64 total) {
    const qint64 percent = total < 1 ? 0 : std::llround(double(received) / double(total) * 100.0);
    const auto megabytes = [](qint64 bytes) { return QString::number(double(bytes) / 1048576.0, 'f', 1); };
    return megabytes(received) + QStringLiteral(" MB / ") + megabytes(total) + QStringLiteral(" MB (") +
           QString::number(percent) + QStringLiteral("%)");
}

void DownloadNotificationService::showDownloadProgress(const QString &downloadId, const QString &fileName,
                                                       qint64 received, qint64 total) {
    if (!mayShow())
        return;
    // Later calls for the same download reuse the recorded id, so its notification is updated
    // rather than added to.
    auto it = progressIds_.find(downloadId);
    if (it == progressIds_.end())
        it = progressIds_.insert(downloadId, notificationId(downloadId));
    system_->show(*it, {QStringLiteral("Downloading ") + fileName, progressBody(received, total), false});
}

void DownloadNotificationService::showDownloadCompleted(const QString &downloadId, const QString &fileName,
                                                        const QString &sizeText) {
    // With nothing on screen, this log line is the only report, so it carries the size too.
    if (!mayShow()) {
        logger(lcDownloads())
            .info(QStringLiteral("📦 Download completed: ") + fileName + QStringLiteral(" (") + sizeText +
                  QStringLiteral(")"));
        return;
    }
    cancelProgressNotification(downloadId);
    // The id comes from the file name, not the download id, so two completions of the same name
    // share one id.
    system_->show(
        notificationId(fileName) + 50000,
        {QStringLiteral("Download Complete"), fileName + QStringLiteral(" (") + sizeText + QStringLiteral(")"), true});
    logger(lcDownloads()).info(QStringLiteral("📦 Download completed: ") + fileName);
}

void DownloadNotificationService::showDownloadFailed(const QString &downloadId, const QString &errorText,
                                                     const QString &fileName) {
    if (!mayShow()) {
        logger(lcDownloads())
            .info(QStringLiteral("❌ Download failed: ") + fileName + QStringLiteral(" - ") + errorText);
        return;
    }
    cancelProgressNotification(downloadId);
    system_->show(notificationId(fileName) + 60000,
                  {QStringLiteral("Download Failed"), fileName + QStringLiteral(" - ") + errorText, true});
    logger(lcDownloads()).info(QStringLiteral("❌ Download failed: ") + fileName);
}

// Does not start the probe: before the first progress call the table is empty and there is nothing
// to withdraw.
void DownloadNotificationService::cancelProgressNotification(const QString &downloadId) {
    if (support_ == Support::unsupported || !system_)
        return;
    const auto it = progressIds_.find(downloadId);
    if (it == progressIds_.end())
        return;
    // Copied out first, because erasing invalidates the iterator.
    const quint32 id = *it;
    progressIds_.erase(it);
    system_->withdraw(id);
}

void DownloadNotificationService::cancelAll() {
    if (support_ == Support::unsupported || !system_)
        return;
    system_->withdrawAll();
    // A download still running is entered again by its next progress call, under the same id.
    progressIds_.clear();
}

} // namespace qf
