#pragma once

#include "common/utils/OperationError.h"
#include "features/downloads/data/RemoteFilesService.h"
#include "features/transfer/domain/TransferJob.h"
#include "l10n/AppLocalizations.h"

namespace qf::display {

// What the user reads for a failure, by its type alone: the detail of the failure (addresses,
// paths, a peer's own words) goes to the log, never into the window.
QString operationErrorText(const AppLocalizations &texts, OperationErrorType type);
QString operationErrorText(const AppLocalizations &texts, const std::exception_ptr &failure);
QString remoteFilesErrorText(const AppLocalizations &texts, const RemoteFilesError &error);
QString sendErrorText(const AppLocalizations &texts, SendErrorType type);
// Why a send failed: by its type; a record of an earlier version, which has none, by its message.
// Empty for a job that has neither.
QString sendFailureText(const AppLocalizations &texts, const TransferJob &job);

} // namespace qf::display
