#pragma once

#include "common/utils/LocalDateTime.h"

#include <QList>
#include <QObject>
#include <functional>

namespace qf {

class DiscoveryController;
class DownloadManager;
class IncomingRequestsController;
struct DownloadHistoryItem;
class SharedFilesController;
class TransferController;

// What the home and transfer screens' view models reach. Installed in an engine before its QML
// loads; a missing member (a service that did not start) leaves its sections empty.
class TransferScreenServices : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    SharedFilesController *sharedFiles = nullptr;
    TransferController *transfers = nullptr;
    DiscoveryController *discovery = nullptr;
    DownloadManager *downloads = nullptr;
    IncomingRequestsController *incoming = nullptr; // pushes waiting for an answer
    // The completed downloads, newest first, and clearing them.
    std::function<QList<DownloadHistoryItem>()> loadHistory;
    std::function<void()> clearHistory;
    // The configured download folder; empty when none is set.
    std::function<QString()> downloadFolder;
    class RemoteFilesService *remoteFiles = nullptr;
    std::function<LocalDateTime()> clock = [] { return LocalDateTime::now(); };

    // The services installed in the engine of a QML object; an empty set when there are none.
    static TransferScreenServices &of(const QObject *qmlObject);
};

} // namespace qf
