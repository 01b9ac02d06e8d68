#pragma once

#include "common/utils/Json.h"
#include "common/utils/LocalDateTime.h"
#include "features/downloads/domain/DownloadErrorType.h"

#include <QString>
#include <optional>

namespace qf {

// Screens compare positions, so the order is part of the type.
enum class DownloadStatus { queued, downloading, paused, completed, failed, cancelled };

QString downloadStatusName(DownloadStatus status);
// Throws FormatError for any text but the six names.
DownloadStatus parseDownloadStatus(const QString &name);

// One download of one file from another device.
struct DownloadTask {
    QString id;
    QString fileName;
    QString fileId;
    QString peerAddress;
    int httpPort = 0;
    // The sharer's device id, by which discovery finds its current address and port; absent in
    // tasks saved by older versions and for downloads from a typed address.
    std::optional<QString> peerId;
    qint64 totalBytes = 0;
    QString downloadPath;
    std::optional<QString> pin;
    LocalDateTime startedAt = LocalDateTime::now();
    qint64 downloadedBytes = 0;
    DownloadStatus status = DownloadStatus::queued;
    std::optional<QString> errorMessage;
    bool isPinError = false;
    std::optional<QString> savedPath;
    std::optional<LocalDateTime> completedAt;
    // Why the last attempt failed; records saved before it existed have none.
    std::optional<DownloadErrorType> errorType;
    // The file's validator from the last answer, so that a resume never joins two versions.
    std::optional<QString> etag;

    // Speed sample; never persisted.
    qint64 lastSpeedBytes = 0;
    LocalDateTime lastSpeedSampleAt = LocalDateTime::now();
    double speed = 0;

    struct Changes {
        std::optional<DownloadStatus> status;
        std::optional<qint64> downloadedBytes;
        std::optional<QString> errorMessage; // not carried over: a copy without one has none
        std::optional<bool> isPinError;
        std::optional<QString> savedPath;
        std::optional<LocalDateTime> completedAt;
        std::optional<QString> newPin;
        std::optional<DownloadErrorType> errorType; // goes with errorMessage: not carried over
    };
    DownloadTask copyWith(const Changes &changes) const;

    // Sets the byte count; the speed is measured again once more than 500 ms have passed.
    void updateProgress(qint64 bytes, const LocalDateTime &now = LocalDateTime::now());

    double progress() const;
    double progressPercent() const { return progress() * 100.0; }
    std::optional<qint64> estimatedSecondsLeft() const;
    std::optional<QString> timeRemainingFormatted() const;
    QString downloadedFormatted() const;
    QString totalFormatted() const;
    QString userFriendlyError() const;
    static QString formatBytes(qint64 bytes);

    // The persisted form: "pin" is always null, the PIN lives in the credential store.
    Json toJson() const;
    // Throws FormatError when a member is missing or of another type.
    static DownloadTask fromJson(const Json &object);
    Json toHistoryJson(const LocalDateTime &now = LocalDateTime::now()) const;
};

} // namespace qf
