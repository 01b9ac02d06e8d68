/*
 * Turns failures of operations, peer listings and sends into the localized sentence a screen
 * shows. Each type is mapped to one method of the AppLocalizations passed in, so the caller
 * decides the language and nothing is stored here. An exception takes one extra step: it is first
 * sorted into an OperationErrorType and then goes through the same switch as a plain type. A
 * transfer job uses the send switch when it carries a type and its stored message otherwise.
 */
#include "features/transfer/presentation/FailureTexts.h"

namespace qf::display {

// The switch has no default, so a compiler that checks enum switches can point out a new type
// without a text. The return after it covers a value outside the listed cases with the same text
// as other.
QString operationErrorText(const AppLocalizations &texts, OperationErrorType type) {
    switch (type) {
    case OperationErrorType::sharingUnavailable: return texts.sharingUnavailable();
    case OperationErrorType::downloadsUnavailable: return texts.downloadsUnavailable();
    case OperationErrorType::storage: return texts.storageFailed();
    case OperationErrorType::damagedData: return texts.storedDataDamaged();
    case OperationErrorType::deviceGone: return texts.deviceNotOnNetwork();
    case OperationErrorType::fileMissing: return texts.fileNotFound();
    case OperationErrorType::emptyFile: return texts.emptyFileNotSent();
    case OperationErrorType::nothingToSend: return texts.nothingToSend();
    case OperationErrorType::other: return texts.unknownError();
    }
    return texts.unknownError();
}

QString operationErrorText(const AppLocalizations &texts, const std::exception_ptr &failure) {
    return operationErrorText(texts, operationErrorType(failure));
}

QString remoteFilesErrorText(const AppLocalizations &texts, const RemoteFilesError &error) {
    switch (error.type) {
    case RemoteFilesErrorType::cannotConnect: return texts.cannotConnectToPeer();
    case RemoteFilesErrorType::timedOut: return texts.deviceAnswerTimedOut();
    case RemoteFilesErrorType::tooLarge: return texts.listingTooLarge();
    // The status number is the one detail of the error that reaches the user: a status of 404
    // gives serverError(404).
    case RemoteFilesErrorType::badStatus: return texts.serverError(error.status);
    case RemoteFilesErrorType::badListing: return texts.listingUnreadable();
    case RemoteFilesErrorType::other: return texts.networkError();
    }
    return texts.networkError();
}

QString sendErrorText(const AppLocalizations &texts, SendErrorType type) {
    switch (type) {
    case SendErrorType::declined: return texts.sendDeclined();
    case SendErrorType::busy: return texts.sendBusy();
    case SendErrorType::noContent: return texts.sendNoContent();
    case SendErrorType::notSaved: return texts.sendNotSaved();
    case SendErrorType::deviceGone: return texts.deviceNotOnNetwork();
    case SendErrorType::cannotConnect: return texts.cannotConnectToPeer();
    case SendErrorType::timedOut: return texts.deviceAnswerTimedOut();
    case SendErrorType::disconnected: return texts.sendConnectionLost();
    case SendErrorType::fileUnreadable: return texts.sendFileUnreadable();
    case SendErrorType::fileChanged: return texts.sendFileChanged();
    case SendErrorType::emptyFile: return texts.emptyFileNotSent();
    case SendErrorType::incomplete: return texts.sendIncomplete();
    case SendErrorType::badAnswer: return texts.sendBadAnswer();
    case SendErrorType::noSpace: return texts.sendNoSpace();
    case SendErrorType::other: return texts.unknownError();
    }
    return texts.unknownError();
}

QString sendFailureText(const AppLocalizations &texts, const TransferJob &job) {
    // For a job with both a type and a message, the type wins and the message is ignored.
    if (job.errorType)
        return sendErrorText(texts, *job.errorType);
    return job.errorMessage.value_or(QString());
}

} // namespace qf::display
