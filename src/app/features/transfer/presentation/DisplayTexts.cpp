/*
 * Turns raw transfer values (byte counts, times, job states, file names) into the strings, icon
 * names and tone names that a screen shows. The functions keep no mutable state: translated words
 * come from the AppLocalizations passed in, and interfaceLocale builds the date locale from that
 * same object, so words and month names stay in one language. byteSize returns a plain string, and
 * isolated is the separate step that fits such a string into a right-to-left line. Values that can
 * be out of range are handled where they are formatted, since TransferJob does not clamp its
 * progress.
 */
#include "features/transfer/presentation/DisplayTexts.h"

#include "l10n/LocaleResolution.h"

#include <QLocale>
#include <algorithm>
#include <cmath>

namespace qf::display {

namespace {

QLocale interfaceLocale(const AppLocalizations &texts) { return QLocale(texts.localeName()); }

// A name without a dot counts as its own extension, so "PDF" gives "pdf"; "a.tar.gz" gives "gz"
// and "notes." gives an empty string.
QString extensionOf(const QString &name) {
    const qsizetype dot = name.lastIndexOf(u'.');
    return (dot < 0 ? name : name.mid(dot + 1)).toLower();
}

} // namespace

// 1536 bytes gives 1536 / 1024 = "1.5 KB". GB is the largest unit, so 2048 GB stays "2048.0 GB".
// QString::number ignores the locale, so the decimal sign is a point in every language.
QString byteSize(qint64 bytes) {
    if (bytes < 1024)
        return QString::number(bytes) + QStringLiteral(" B");
    const double kb = double(bytes) / 1024.0;
    if (kb < 1024.0)
        return QString::number(kb, 'f', 1) + QStringLiteral(" KB");
    const double mb = kb / 1024.0;
    if (mb < 1024.0)
        return QString::number(mb, 'f', 1) + QStringLiteral(" MB");
    return QString::number(mb / 1024.0, 'f', 1) + QStringLiteral(" GB");
}

QString isolated(const AppLocalizations &texts, const QString &part) {
    if (part.isEmpty() || !isRightToLeft(LocaleId::parse(texts.localeName())))
        return part;
    return QChar(0x2068) + part + QChar(0x2069);
}

QString sharedAgo(const AppLocalizations &texts, const LocalDateTime &then, const LocalDateTime &now) {
    // Whole seconds, and the divisions below drop the remainder: 119 seconds reads as 1 minute,
    // 7199 as 1 hour.
    const qint64 seconds = (now.microsecondsSinceEpoch() - then.microsecondsSinceEpoch()) / 1000000;
    if (seconds < 60)
        return texts.justNow();
    if (seconds < 3600)
        return texts.minutesAgo(seconds / 60);
    if (seconds < 86400)
        return texts.hoursAgo(seconds / 3600);
    if (seconds < 7 * 86400)
        return texts.daysAgo(seconds / 86400);
    // Reached from 604800 seconds (7 days) on. The day/month/year order is the same in every
    // language, unlike in longDateTime.
    const QDate date = then.toQDateTime().date();
    return QStringLiteral("%1/%2/%3").arg(date.day()).arg(date.month()).arg(date.year());
}

QString sharedFileIcon(const QString &name) {
    const QString extension = extensionOf(name);
    // Built on the first call and kept. downloadIcon has a separate, longer table, so an extension
    // added here does not reach the download rows.
    static const QList<std::pair<QStringList, QString>> table = {
        {{QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"), QStringLiteral("gif")},
         QStringLiteral("file_image")},
        {{QStringLiteral("pdf")}, QStringLiteral("file_pdf")},
        {{QStringLiteral("doc"), QStringLiteral("docx")}, QStringLiteral("file_doc")},
        {{QStringLiteral("zip"), QStringLiteral("rar")}, QStringLiteral("file_archive")},
        {{QStringLiteral("mp3"), QStringLiteral("wav")}, QStringLiteral("file_audio")},
        {{QStringLiteral("mp4"), QStringLiteral("avi")}, QStringLiteral("file_video")},
    };
    for (const auto &[extensions, icon] : table)
        if (extensions.contains(extension))
            return icon;
    return QStringLiteral("file_generic");
}

QString avatarLetter(const QString &name) {
    // Must come first, because at(0) below needs at least one character.
    if (name.isEmpty())
        return QStringLiteral("?");
    // A letter outside the basic plane is two UTF-16 units; keep it whole.
    const qsizetype length = name.at(0).isHighSurrogate() && name.size() > 1 ? 2 : 1;
    return name.left(length).toUpper();
}

QString transferTitle(const AppLocalizations &texts, const TransferJob &job) {
    if (job.items.size() == 1)
        return job.items.first().name;
    return texts.itemsCount(job.items.size());
}

QString transferSubtitle(const AppLocalizations &texts, const TransferJob &job) {
    return texts.recipientDevices(job.targetPeerIds.size()) + QStringLiteral(" • ") +
           interfaceLocale(texts).toString(job.createdAt.toQDateTime(), QStringLiteral("MMM d, h:mm AP"));
}

QString transferChipLabel(const AppLocalizations &texts, TransferState state) {
    switch (state) {
    case TransferState::queued: return texts.queued();
    case TransferState::negotiating: return texts.negotiating();
    case TransferState::inProgress: return texts.sending();
    case TransferState::paused: return texts.paused();
    case TransferState::failed: return texts.failed();
    case TransferState::cancelled: return texts.cancelled();
    case TransferState::completed: return texts.completed();
    }
    // Reached only for a value outside the enumerators; the switch has no default, so a compiler
    // can warn when a new state lacks a label.
    return {};
}

QString transferChipTone(TransferState state) {
    switch (state) {
    case TransferState::queued: return QStringLiteral("orange");
    case TransferState::negotiating:
    case TransferState::inProgress: return QStringLiteral("blue");
    case TransferState::paused:
    case TransferState::cancelled: return QStringLiteral("grey");
    case TransferState::failed: return QStringLiteral("red");
    case TransferState::completed: return QStringLiteral("green");
    }
    return QStringLiteral("grey");
}

QString transferStateName(const AppLocalizations &texts, TransferState state) {
    return state == TransferState::inProgress ? texts.inProgress() : transferChipLabel(texts, state);
}

QString transferTypeName(const AppLocalizations &texts, TransferType type) {
    return type == TransferType::text ? texts.text() : texts.file();
}

QString longDateTime(const AppLocalizations &texts, const LocalDateTime &at) {
    return interfaceLocale(texts).toString(at.toQDateTime(), QStringLiteral("MMM d, yyyy h:mm AP"));
}

// A progress that is not finite, such as 0 / 0, reads as zero. Values above 1 are kept: 1.25 gives
// "125.0%", while barFill stops at a full bar.
QString progressPercent(double progress) {
    if (!std::isfinite(progress))
        progress = 0;
    return QString::number(progress * 100.0, 'f', 1) + u'%';
}

// Rounds to the nearest whole number, so 1 of 3 gives "33%" and 996 of 1000 already gives "100%".
// The size check also prevents a division by zero.
QString itemPercent(qint64 sentBytes, qint64 size) {
    if (size <= 0)
        return QStringLiteral("0%");
    return QString::number(std::llround(double(sentBytes) / double(size) * 100.0)) + u'%';
}

// The finite test comes before the clamp because std::clamp would hand NaN straight back. Infinity
// therefore gives an empty bar, not a full one.
double barFill(double progress) { return std::isfinite(progress) ? std::clamp(progress, 0.0, 1.0) : 0.0; }

} // namespace qf::display
