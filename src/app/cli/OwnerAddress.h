#pragma once

#include <QString>
#include <optional>

namespace qf {

// Where the owner of a state folder listens: "quillferry-" and a short hash of the folder's
// canonical path, in the user's runtime folder (or a per-user folder under the temporary
// folder), inside a folder only this user may enter. Two homes never share an address, even
// on one session bus.
namespace owner {

QString folderKey(const QString &stateFolder);
// The socket's path; its folder is not created.
QString socketPath(const QString &stateFolder);
// The owner's well-known name on the session bus, derived the same way.
QString busName(const QString &stateFolder);
// Creates the socket's folder (mode 0700) or checks the one there: ours, a real folder, 0700.
// The reason it cannot be used, or null.
std::optional<QString> prepareSocketFolder(const QString &socketPath);

} // namespace owner
} // namespace qf
