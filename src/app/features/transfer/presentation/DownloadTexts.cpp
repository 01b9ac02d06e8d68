/*
 * Builds what a download row or a history row reads: icon and tone, status line, amounts, time
 * left and the sentence for a failure. A failure takes one of two paths: the task overload maps
 * its kind when it can, and otherwise passes the message to the text overload, which looks for
 * known fragments and stops at the first group that matches. Sizes come from byteSize and go
 * through isolated where they stand inside a translated line. The age of a history entry is
 * measured against a `now` supplied by the caller, so no clock is read here.
 */
#include "features/transfer/presentation/DownloadTexts.h"

#include "features/transfer/presentation/DisplayTexts.h"

#include <QLocale>
#include <QRegularExpression>
#include <cmath>

namespace qf::display {

namespace {

// The search is case-sensitive, so fragments must be written in lower case to match the lowered
// error text.
bool containsAny(const QString &text, std::initializer_list<const char *> fragments) {
    for (const char *fragment : fragments)
        if (text.contains(QLatin1String(fragment)))
            return true;
    return false;
}

} // namespace

FileTypeIcon downloadIcon(const QString &fileName) {
    const qsizetype dot = fileName.lastIndexOf(u'.');
    // Without a dot the whole name is compared: "README" becomes "readme", matches no row and gets
    // the generic icon.
    const QString extension = (dot < 0 ? fileName : fileName.mid(dot + 1)).toLower();
    struct Row {
        std::initializer_list<const char *> extensions;
        const char *icon;
        const char *tone;
    };
    static const Row table[] = {
        {{"pdf"}, "file_pdf", "red"},
        {{"jpg", "jpeg", "png", "gif", "webp"}, "file_image", "blue"},
        {{"mp4", "avi", "mkv", "mov"}, "file_video", "purple"},
        {{"mp3", "wav", "flac"}, "file_audio", "orange"},
        {{"zip", "rar", "7z"}, "file_archive", "amber"},
        {{"doc", "docx"}, "file_doc", "blue"},
        {{"txt"}, "text_snippet", "grey"},
    };
    for (const Row &row : table)
        for (const char *candidate : row.extensions)
            if (extension == QLatin1String(candidate))
                return {QString::fromLatin1(row.icon), QString::fromLatin1(row.tone)};
    return {QStringLiteral("file_generic"), QStringLiteral("primary")};
}

// The order of the tests decides the answer, because one message can contain fragments of several
// groups. Moving a group changes what users read for such messages.
QString localizedDownloadError(const AppLocalizations &texts, const std::optional<QString> &errorMessage) {
    // A missing message and an empty one are treated alike.
    const QString error = errorMessage.value_or(QString()).toLower();
    if (error.isEmpty())
        return texts.unknownError();
    // Stands before the status test, so "Status: 403" reads as an incorrect PIN and not as a
    // network error.
    if (containsAny(error, {"pin", "401", "403"}))
        return texts.incorrectPin();
    if (containsAny(error, {"cannot connect", "connection refused", "connection closed", "still online"}))
        return texts.cannotConnectToPeer();
    // "status: 404" gives file not found, "status: 503" gives a server error with 503, and
    // "status: 418" falls through to the network error.
    if (containsAny(error, {"status:", "status code"})) {
        static const QRegularExpression statusCode(QStringLiteral("status[:\\s]+(\\d+)"));
        const QRegularExpressionMatch match = statusCode.match(error);
        if (match.hasMatch()) {
            bool ok = false;
            const qint64 code = match.captured(1).toLongLong(&ok);
            // Digits too long for a qint64 fail to convert and count as 0, which also ends in the
            // network error.
            const qint64 value = ok ? code : 0;
            if (value == 404)
                return texts.fileNotFound();
            if (value >= 500)
                return texts.serverError(value);
        }
        return texts.networkError();
    }
    // Checked before the network group, so "socket timed out" is reported as a timeout.
    if (containsAny(error, {"timed out", "timeout"}))
        return texts.downloadTimedOut();
    if (containsAny(error, {"network", "socket"}))
        return texts.networkError();
    if (containsAny(error, {"not found", "404"}))
        return texts.fileNotFound();
    // Checked before the space group, so "storage permission denied" is reported as a permission
    // problem.
    if (error.contains(QLatin1String("permission")))
        return texts.permissionDenied();
    if (containsAny(error, {"space", "storage"}))
        return texts.notEnoughSpace();
    if (containsAny(error, {"cannot create", "directory"}))
        return texts.cannotCreateDirectory();
    return texts.unknownError();
}

QString localizedDownloadError(const AppLocalizations &texts, const DownloadTask &task) {
    // The kind is used only when a message is present too. A task with a kind but no message goes
    // to the text overload and reads as an unknown error.
    if (!task.errorMessage || !task.errorType)
        return localizedDownloadError(texts, task.errorMessage);
    switch (*task.errorType) {
    case DownloadErrorType::pinRequired:
    case DownloadErrorType::invalidPin: return texts.incorrectPin();
    case DownloadErrorType::cannotConnect:
    case DownloadErrorType::disconnected: return texts.cannotConnectToPeer();
    case DownloadErrorType::timedOut: return texts.downloadTimedOut();
    case DownloadErrorType::notFound: return texts.fileNotFound();
    case DownloadErrorType::noSpace: return texts.notEnoughSpace();
    case DownloadErrorType::permission: return texts.permissionDenied();
    case DownloadErrorType::folderMissing: return texts.cannotCreateDirectory();
    // A kind carries no status number to give to texts.serverError, so both cases use the general
    // network text.
    case DownloadErrorType::badAnswer:
    case DownloadErrorType::serverError: return texts.networkError();
    case DownloadErrorType::other: return texts.unknownError();
    }
    return texts.unknownError();
}

// Minutes and hours are rounded to the nearest, not cut off: 90 seconds gives 2 minutes, 3599
// gives 60 minutes and 5400 gives 2 hours. Below 60 the seconds are passed on unchanged.
QString timeLeft(const AppLocalizations &texts, std::optional<qint64> seconds) {
    if (!seconds)
        return {};
    if (*seconds < 60)
        return texts.secondsLeft(*seconds);
    if (*seconds >= 3600)
        return texts.hoursLeft(std::llround(double(*seconds) / 3600.0));
    return texts.minutesLeft(std::llround(double(*seconds) / 60.0));
}

QString downloadStatusLine(const AppLocalizations &texts, const DownloadTask &task) {
    const QString separator = QStringLiteral(" · ");
    QString rest;
    switch (task.status) {
    case DownloadStatus::queued: rest = texts.waitingInQueue(); break;
    case DownloadStatus::downloading: {
        // An empty text means there is no estimate yet; the speed is then left out as well.
        const QString left = timeLeft(texts, task.estimatedSecondsLeft());
        if (left.isEmpty())
            rest = texts.calculating();
        else
            rest = texts.speedPerSecond(isolated(texts, byteSize(qint64(task.speed)))) + separator + left;
        break;
    }
    case DownloadStatus::paused: rest = texts.pausedDownloaded(isolated(texts, byteSize(task.downloadedBytes))); break;
    case DownloadStatus::completed: rest = texts.completed(); break;
    case DownloadStatus::failed: rest = texts.failed(); break;
    case DownloadStatus::cancelled: rest = texts.cancelled(); break;
    }
    // Each size is isolated on its own, not the whole line, so the surrounding text still follows
    // the direction of the interface.
    return isolated(texts, byteSize(task.totalBytes)) + separator + rest;
}

QString downloadAmount(const DownloadTask &task) {
    const QString total = byteSize(task.totalBytes);
    // Ignores downloadedBytes once completed, so both sides agree even if that counter differs
    // from the total.
    if (task.status == DownloadStatus::completed)
        return total + QStringLiteral(" / ") + total;
    return byteSize(task.downloadedBytes) + QStringLiteral(" / ") + total;
}

// Uses the same steps as sharedAgo up to seven days: 90000 seconds gives 1 day. From 604800
// seconds on it shows a date with the month name in the interface language. A completion time in
// the future reads as just now.
QString historyDate(const AppLocalizations &texts, const LocalDateTime &completedAt, const LocalDateTime &now) {
    const qint64 seconds = (now.microsecondsSinceEpoch() - completedAt.microsecondsSinceEpoch()) / 1000000;
    if (seconds < 86400) {
        if (seconds >= 3600)
            return texts.hoursAgo(seconds / 3600);
        if (seconds >= 60)
            return texts.minutesAgo(seconds / 60);
        return texts.justNow();
    }
    if (seconds < 7 * 86400)
        return texts.daysAgo(seconds / 86400);
    return QLocale(texts.localeName()).toString(completedAt.toQDateTime(), QStringLiteral("MMM d, yyyy"));
}

} // namespace qf::display
