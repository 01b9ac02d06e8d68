#pragma once

#include <QString>
#include <optional>

namespace qf {

// Why an attempt failed, set where the failure arises so that nothing has to guess it from a
// text that may hold paths, names and ids.
enum class DownloadErrorType {
    other,
    pinRequired,
    invalidPin,
    timedOut,
    cannotConnect,
    disconnected,
    notFound,    // the device answered 404
    serverError, // the device answered 5xx
    noSpace,
    permission,
    folderMissing,
    badAnswer, // the device's answer does not fit the request or the file
};

QString downloadErrorTypeName(DownloadErrorType type);
// Nothing for a name this version does not know.
std::optional<DownloadErrorType> parseDownloadErrorType(const QString &name);

} // namespace qf
