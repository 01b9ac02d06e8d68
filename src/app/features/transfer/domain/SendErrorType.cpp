/*
 * Translates send failures between the enum, the names used in stored JSON and HTTP status codes.
 * One table serves both name directions, so a name that is written can be read back.
 */
#include "features/transfer/domain/SendErrorType.h"

namespace qf {

namespace {

struct Name {
    SendErrorType type;
    const char *name;
};

// A new enum value needs a row here; without one it is written as "other" and its kind is lost on
// reading.
constexpr Name names[] = {
    {SendErrorType::other, "other"},
    {SendErrorType::declined, "declined"},
    {SendErrorType::busy, "busy"},
    {SendErrorType::noContent, "noContent"},
    {SendErrorType::notSaved, "notSaved"},
    {SendErrorType::deviceGone, "deviceGone"},
    {SendErrorType::cannotConnect, "cannotConnect"},
    {SendErrorType::timedOut, "timedOut"},
    {SendErrorType::disconnected, "disconnected"},
    {SendErrorType::fileUnreadable, "fileUnreadable"},
    {SendErrorType::fileChanged, "fileChanged"},
    {SendErrorType::emptyFile, "emptyFile"},
    {SendErrorType::incomplete, "incomplete"},
    {SendErrorType::badAnswer, "badAnswer"},
    {SendErrorType::noSpace, "noSpace"},
};

} // namespace

QString sendErrorTypeName(SendErrorType type) {
    for (const Name &entry : names) {
        if (entry.type == type)
            return QString::fromLatin1(entry.name);
    }
    return QStringLiteral("other");
}

std::optional<SendErrorType> parseSendErrorType(const QString &name) {
    for (const Name &entry : names) {
        if (name == QLatin1String(entry.name))
            return entry.type;
    }
    // Kept apart from SendErrorType::other, so the caller can tell an unknown name from a stored
    // "other".
    return std::nullopt;
}

// Meant for failure statuses only: a 200 would also reach the default and give notSaved, just as
// 500 does.
SendErrorType sendErrorTypeOfStatus(int status) {
    switch (status) {
    case 403: return SendErrorType::declined;
    case 429: return SendErrorType::busy;
    case 400: return SendErrorType::noContent;
    case 507: return SendErrorType::noSpace;
    default: return SendErrorType::notSaved;
    }
}

} // namespace qf
