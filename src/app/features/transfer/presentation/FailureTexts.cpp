#include "features/transfer/presentation/FailureTexts.h"

namespace qf::display {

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
    case RemoteFilesErrorType::badStatus: return texts.serverError(error.status);
    case RemoteFilesErrorType::badListing: return texts.listingUnreadable();
    case RemoteFilesErrorType::other: return texts.networkError();
    }
    return texts.networkError();
}

} // namespace qf::display
