/*
 * Finds the services for a QML object, installing an empty set in its engine when it has none.
 */
#include "features/transfer/presentation/TransferScreenServices.h"

#include "main/QmlInstances.h"

#include <QQmlEngine>

namespace qf {

TransferScreenServices &TransferScreenServices::of(const QObject *qmlObject) {
    QQmlEngine *engine = qmlEngine(qmlObject);
    if (engine) {
        if (auto *installed = installedInEngine<TransferScreenServices>(engine))
            return *installed;
        auto *empty = new TransferScreenServices(engine);
        installInEngine(*engine, empty);
        return *empty;
    }
    // Without an engine, callers share this one object.
    static TransferScreenServices none;
    return none;
}

} // namespace qf
