#pragma once

#include "common/utils/LocalDateTime.h"

#include <QObject>
#include <functional>

namespace qf {

class DiscoveryController;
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
    std::function<LocalDateTime()> clock = [] { return LocalDateTime::now(); };

    // The services installed in the engine of a QML object; an empty set when there are none.
    static TransferScreenServices &of(const QObject *qmlObject);
};

} // namespace qf
