#pragma once

#include "common/utils/OperationError.h"
#include "features/downloads/data/RemoteFilesService.h"
#include "l10n/AppLocalizations.h"

namespace qf::display {

// What the user reads for a failure, by its type alone: the detail of the failure (addresses,
// paths, a peer's own words) goes to the log, never into the window.
QString operationErrorText(const AppLocalizations &texts, OperationErrorType type);
QString operationErrorText(const AppLocalizations &texts, const std::exception_ptr &failure);
QString remoteFilesErrorText(const AppLocalizations &texts, const RemoteFilesError &error);

} // namespace qf::display
