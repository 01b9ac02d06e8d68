/*
 * Maps each failure kind to a fixed text and back through one shared table, so that both
 * directions agree.
 */
#include "features/downloads/domain/DownloadErrorType.h"

namespace qf {

namespace {

struct Name {
    DownloadErrorType type;
    const char *name;
};

// A kind without a row here would be written as "other" and read back as that, losing what it was.
constexpr Name names[] = {
    {DownloadErrorType::other, "other"},
    {DownloadErrorType::pinRequired, "pinRequired"},
    {DownloadErrorType::invalidPin, "invalidPin"},
    {DownloadErrorType::timedOut, "timedOut"},
    {DownloadErrorType::cannotConnect, "cannotConnect"},
    {DownloadErrorType::disconnected, "disconnected"},
    {DownloadErrorType::notFound, "notFound"},
    {DownloadErrorType::serverError, "serverError"},
    {DownloadErrorType::noSpace, "noSpace"},
    {DownloadErrorType::permission, "permission"},
    {DownloadErrorType::folderMissing, "folderMissing"},
    {DownloadErrorType::badAnswer, "badAnswer"},
};

} // namespace

QString downloadErrorTypeName(DownloadErrorType type) {
    for (const Name &entry : names) {
        if (entry.type == type)
            return QString::fromLatin1(entry.name);
    }
    return QStringLiteral("other");
}

std::optional<DownloadErrorType> parseDownloadErrorType(const QString &name) {
    for (const Name &entry : names) {
        if (name == QLatin1String(entry.name))
            return entry.type;
    }
    // There is no fallback to other in this direction, so a caller can tell an unknown name from a
    // stored "other".
    return std::nullopt;
}

} // namespace qf
