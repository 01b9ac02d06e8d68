#include "features/transfer/data/server/SharedListing.h"

#include "features/transfer/data/SharedFileAccess.h"
#include "main/Logger.h"

#include <QFileInfo>

namespace qf::http {

SharedListing::SharedListing() {
    QObject::connect(&watcher_, &QFileSystemWatcher::fileChanged, [this] { valid_ = false; });
    QObject::connect(&watcher_, &QFileSystemWatcher::directoryChanged, [this] { valid_ = false; });
}

QByteArray SharedListing::body(const QList<SharedFile> &items) {
    if (!valid_ || items != items_)
        rebuild(items);
    return body_;
}

void SharedListing::rebuild(const QList<SharedFile> &items) {
    if (!watcher_.files().isEmpty())
        watcher_.removePaths(watcher_.files());
    if (!watcher_.directories().isEmpty())
        watcher_.removePaths(watcher_.directories());
    QStringList files;
    QStringList folders; // of missing files, to see them come back
    Json list = Json::array();
    for (const SharedFile &item : items) {
        // The size is the file's own now: what a download of it will be sent.
        const std::optional<qint64> size = sharedfiles::currentSize(item);
        if (!size) {
            logger(lcServer()).warning(QStringLiteral("   File no longer exists: ") + item.name);
            const QString folder = QFileInfo(item.path).absolutePath();
            if (QFileInfo(folder).isDir() && !folders.contains(folder))
                folders.append(folder);
            continue;
        }
        files.append(item.path);
        Json entry = Json::object();
        entry["id"] = json::string(item.id);
        entry["name"] = json::string(item.name);
        entry["size"] = *size;
        entry["mimeType"] = json::stringOrNull(item.mimeType);
        entry["sharedAt"] = json::string(item.sharedAt.toString());
        entry["type"] = json::string(sharedFileTypeName(item.type));
        entry["protected"] = item.isProtected();
        list.push_back(std::move(entry));
    }
    Json body = Json::object();
    const auto count = list.size();
    body["files"] = std::move(list);
    body["count"] = count;
    body_ = json::dump(body);
    items_ = items;
    // Without watches (none possible, or the system refused them) nothing is kept.
    files.removeDuplicates(); // one file may be shared more than once
    const bool filesWatched = files.isEmpty() || watcher_.addPaths(files).isEmpty();
    const bool foldersWatched = folders.isEmpty() || watcher_.addPaths(folders).isEmpty();
    valid_ = filesWatched && foldersWatched;
}

} // namespace qf::http
