/*
 * Holds the state of one download and derives from it what a screen shows and what is stored.
 * Changes arrive either through copyWith, which returns an altered copy, or through
 * updateProgress, which alters the task in place and samples the speed. The remaining time rests
 * on that sampled speed, so there is no estimate until a sample has been taken. Failures become
 * short texts by their kind, or by searching the message when no kind is recorded. toJson and
 * fromJson carry the task across runs, without the speed sample.
 */
#include "features/downloads/domain/DownloadTask.h"

#include "features/downloads/domain/ByteSize.h"

#include <cmath>

namespace qf {

namespace {

// parseDownloadStatus searches only this list, so a status left out of it could be written but
// would throw when read back.
constexpr DownloadStatus allStatuses[] = {DownloadStatus::queued, DownloadStatus::downloading,
                                          DownloadStatus::paused, DownloadStatus::completed,
                                          DownloadStatus::failed, DownloadStatus::cancelled};

// Fragments must be lower case, because they are searched for in a lowercased message.
struct ErrorRow {
    const char *fragment;
    const char *text;
};

// First match wins.
constexpr ErrorRow friendlyErrors[] = {
    {"pin", "Incorrect PIN"},
    {"401", "Incorrect PIN"},
    {"403", "Incorrect PIN"},
    {"connection closed", "Device disconnected"},
    {"connection refused", "Device disconnected"},
    {"timed out", "Connection timed out"},
    {"timeout", "Connection timed out"},
    {"network", "Network error"},
    {"socket", "Network error"},
    {"not found", "File not found"},
    {"404", "File not found"},
    {"permission", "Permission denied"},
    {"space", "Not enough storage space"},
};

constexpr qsizetype longestShownError = 50;

} // namespace

QString downloadStatusName(DownloadStatus status) {
    switch (status) {
    case DownloadStatus::queued: return QStringLiteral("queued");
    case DownloadStatus::downloading: return QStringLiteral("downloading");
    case DownloadStatus::paused: return QStringLiteral("paused");
    case DownloadStatus::completed: return QStringLiteral("completed");
    case DownloadStatus::failed: return QStringLiteral("failed");
    case DownloadStatus::cancelled: return QStringLiteral("cancelled");
    }
    return {};
}

// Compares against downloadStatusName, so the spelling of each status is kept in one place.
DownloadStatus parseDownloadStatus(const QString &name) {
    for (DownloadStatus status : allStatuses) {
        if (downloadStatusName(status) == name)
            return status;
    }
    throw FormatError(QStringLiteral("unknown download status \"%1\"").arg(name));
}

// An empty member of the changes means "keep", so this cannot clear savedPath, completedAt or the
// PIN. The two error members work the other way: moving a failed task to queued with only a status
// drops its message and kind, while isPinError stays as it was until it is given explicitly.
DownloadTask DownloadTask::copyWith(const Changes &changes) const {
    DownloadTask copy = *this;
    if (changes.status)
        copy.status = *changes.status;
    if (changes.downloadedBytes)
        copy.downloadedBytes = *changes.downloadedBytes;
    copy.errorMessage = changes.errorMessage;
    if (changes.isPinError)
        copy.isPinError = *changes.isPinError;
    if (changes.savedPath)
        copy.savedPath = changes.savedPath;
    if (changes.completedAt)
        copy.completedAt = changes.completedAt;
    if (changes.newPin)
        copy.pin = changes.newPin;
    copy.errorType = changes.errorType;
    return copy;
}

void DownloadTask::updateProgress(qint64 bytes, const LocalDateTime &now) {
    downloadedBytes = bytes;
    // The epoch values are in microseconds; the division turns their difference into milliseconds.
    const qint64 elapsedMs = (now.microsecondsSinceEpoch() - lastSpeedSampleAt.microsecondsSinceEpoch()) / 1000;
    // Short intervals leave both the speed and the sample's base alone, so the bytes gather until
    // the next measurement. This also keeps the divisor above zero, and a clock that has gone
    // backwards gives a negative interval and changes nothing. With 1000000 new bytes after 800 ms
    // the speed becomes 1250000 bytes per second.
    if (elapsedMs > 500) {
        speed = double(downloadedBytes - lastSpeedBytes) / double(elapsedMs) * 1000.0;
        lastSpeedBytes = downloadedBytes;
        lastSpeedSampleAt = now;
    }
}

double DownloadTask::progress() const {
    // Without this an empty file would divide zero by zero and yield NaN, which the clamp does not
    // remove.
    if (totalBytes == 0)
        return 0.0;
    return std::clamp(double(downloadedBytes) / double(totalBytes), 0.0, 1.0);
}

std::optional<qint64> DownloadTask::estimatedSecondsLeft() const {
    // The negated comparison also turns away a NaN speed, which "speed <= 0" would let through.
    if (!(speed > 0) || downloadedBytes >= totalBytes)
        return std::nullopt;
    // 3000000 bytes left at 1250000 bytes per second are 2.4 seconds, rounded to 2.
    return std::llround(double(totalBytes - downloadedBytes) / speed);
}

std::optional<QString> DownloadTask::timeRemainingFormatted() const {
    const auto seconds = estimatedSecondsLeft();
    if (!seconds)
        return std::nullopt;
    // The unit is chosen from the whole seconds before rounding: 90 gives "2 min left", 3599 gives
    // "60 min left" and 5400 gives "2 hr left".
    if (*seconds < 60)
        return QString::number(*seconds) + QStringLiteral(" sec left");
    if (*seconds >= 3600)
        return QString::number(std::llround(double(*seconds) / 3600.0)) + QStringLiteral(" hr left");
    return QString::number(std::llround(double(*seconds) / 60.0)) + QStringLiteral(" min left");
}

QString DownloadTask::downloadedFormatted() const { return formatByteSize(downloadedBytes); }
QString DownloadTask::totalFormatted() const { return formatByteSize(totalBytes); }
QString DownloadTask::formatBytes(qint64 bytes) { return formatByteSize(bytes); }

namespace {

// The short text of a kind of failure; nothing where the message itself says more.
std::optional<QString> friendlyErrorOf(DownloadErrorType type) {
    switch (type) {
    case DownloadErrorType::pinRequired:
    case DownloadErrorType::invalidPin: return QStringLiteral("Incorrect PIN");
    case DownloadErrorType::timedOut: return QStringLiteral("Connection timed out");
    case DownloadErrorType::cannotConnect: return QStringLiteral("Cannot connect to device");
    case DownloadErrorType::disconnected: return QStringLiteral("Device disconnected");
    case DownloadErrorType::notFound: return QStringLiteral("File not found");
    case DownloadErrorType::noSpace: return QStringLiteral("Not enough storage space");
    case DownloadErrorType::permission: return QStringLiteral("Permission denied");
    case DownloadErrorType::folderMissing: return QStringLiteral("The download folder was deleted");
    case DownloadErrorType::serverError:
    case DownloadErrorType::badAnswer:
    case DownloadErrorType::other: return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

// The message is checked first, so a task with a kind but no message still reads "Unknown error".
QString DownloadTask::userFriendlyError() const {
    if (!errorMessage)
        return QStringLiteral("Unknown error");
    // A recorded kind rules out the text search even when it has no short text of its own. A
    // badAnswer whose message names a file "pin.txt" therefore shows that message and not
    // "Incorrect PIN".
    if (errorType) {
        if (const auto text = friendlyErrorOf(*errorType))
            return *text;
    } else {
        // Saved before failures had a kind: the old guess from the text.
        const QString lower = errorMessage->toLower();
        // The order of the rows decides between several matches: "Socket timeout" meets "timeout"
        // before "socket" and becomes "Connection timed out".
        for (const ErrorRow &row : friendlyErrors) {
            if (lower.contains(QLatin1String(row.fragment)))
                return QString::fromUtf8(row.text);
        }
    }
    // A message of 50 characters is shown whole; one of 51 is cut to 50 and the three dots are
    // added.
    if (errorMessage->size() <= longestShownError)
        return *errorMessage;
    return errorMessage->left(longestShownError) + QStringLiteral("...");
}

Json DownloadTask::toJson() const {
    Json object = Json::object();
    object["id"] = json::string(id);
    object["fileName"] = json::string(fileName);
    object["fileId"] = json::string(fileId);
    object["peerAddress"] = json::string(peerAddress);
    object["httpPort"] = httpPort;
    object["peerId"] = json::stringOrNull(peerId);
    object["totalBytes"] = totalBytes;
    object["downloadPath"] = json::string(downloadPath);
    object["pin"] = nullptr;
    object["downloadedBytes"] = downloadedBytes;
    object["status"] = json::string(downloadStatusName(status));
    object["errorMessage"] = json::stringOrNull(errorMessage);
    object["isPinError"] = isPinError;
    object["savedPath"] = json::stringOrNull(savedPath);
    object["startedAt"] = json::string(startedAt.toString());
    object["completedAt"] = completedAt ? json::string(completedAt->toString()) : Json(nullptr);
    // Written only when known, so records without them read as before.
    if (errorType)
        object["errorType"] = json::string(downloadErrorTypeName(*errorType));
    if (etag)
        object["etag"] = json::string(*etag);
    return object;
}

DownloadTask DownloadTask::fromJson(const Json &object) {
    json::requireObject(object, "download");
    DownloadTask task;
    task.id = json::requireString(object, "id");
    task.fileName = json::requireString(object, "fileName");
    task.fileId = json::requireString(object, "fileId");
    task.peerAddress = json::requireString(object, "peerAddress");
    // The range is checked on the 64-bit value, before narrowing: 4294967376 would otherwise turn
    // into port 80. Zero is accepted.
    const qint64 port = json::requireInt(object, "httpPort");
    if (port < 0 || port > 65535)
        throw FormatError(QStringLiteral("member \"httpPort\" is not a port"));
    task.httpPort = int(port);
    task.peerId = json::optionalString(object, "peerId");
    task.totalBytes = json::requireInt(object, "totalBytes");
    task.downloadPath = json::requireString(object, "downloadPath");
    task.pin = json::optionalString(object, "pin");
    // Byte count and PIN flag fall back to their defaults when they have no value, whereas a
    // missing or unknown status makes the whole record fail.
    task.downloadedBytes = json::optionalInt(object, "downloadedBytes").value_or(0);
    task.status = parseDownloadStatus(json::requireString(object, "status"));
    task.errorMessage = json::optionalString(object, "errorMessage");
    task.isPinError = json::optionalBool(object, "isPinError").value_or(false);
    task.savedPath = json::optionalString(object, "savedPath");
    task.startedAt = LocalDateTime::parse(json::requireString(object, "startedAt"));
    if (const auto completed = json::optionalString(object, "completedAt"))
        task.completedAt = LocalDateTime::parse(*completed);
    if (const auto type = json::optionalString(object, "errorType"))
        task.errorType = parseDownloadErrorType(*type); // a kind of a later version: none
    task.etag = json::optionalString(object, "etag");
    return task;
}

// Writes the members DownloadHistoryItem::fromJson requires. That reader insists on a completion
// time, so `now` stands in when the task has none.
Json DownloadTask::toHistoryJson(const LocalDateTime &now) const {
    Json object = Json::object();
    object["fileName"] = json::string(fileName);
    object["totalBytes"] = totalBytes;
    object["completedAt"] = json::string((completedAt ? *completedAt : now).toString());
    object["savedPath"] = json::stringOrNull(savedPath);
    return object;
}

} // namespace qf
