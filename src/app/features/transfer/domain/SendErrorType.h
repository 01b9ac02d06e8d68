#pragma once

#include <QString>
#include <optional>

namespace qf {

// Why a send failed, set where the failure arises, so that the window says it in the interface
// language without reading the English detail (which names paths, addresses and sizes).
enum class SendErrorType {
    other,
    declined,       // the device answered 403: its user declined, or nobody answered in time
    busy,           // the device answered 429: too many pushes wait for its user
    noContent,      // the device answered 400
    notSaved,       // the device answered another failure status
    deviceGone,     // discovery no longer holds the device
    cannotConnect,  // refused, not found, or not reached in time
    timedOut,       // connected, then silent
    disconnected,   // the connection ended during the transfer
    fileUnreadable, // the file to send is gone or cannot be read
    fileChanged,    // the file became shorter while it was sent
    emptyFile,
    incomplete, // the device did not get the whole body
    badAnswer,  // the device's answer could not be read
    noSpace,    // the device answered 507: the file would leave it too little free space
};

QString sendErrorTypeName(SendErrorType type);
// Nothing for a name this version does not know.
std::optional<SendErrorType> parseSendErrorType(const QString &name);
// The kind of a failure status the device answered with.
SendErrorType sendErrorTypeOfStatus(int status);

} // namespace qf
