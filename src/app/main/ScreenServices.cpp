#include "main/ScreenServices.h"

#include "l10n/Localization.h"
#include "main/QmlInstances.h"

#include <QQmlEngine>

namespace qf {

QUrl ScreenServices::defaultDonationAddress() { return QUrl(QStringLiteral(QF_DONATION_URL)); }

ScreenServices &ScreenServices::of(const QObject *qmlObject) {
    QQmlEngine *engine = qmlObject ? qmlEngine(qmlObject) : nullptr;
    if (!engine) {
        // Shared by callers without an engine, so whatever one sets on it stays for the next.
        static ScreenServices none;
        return none;
    }
    return *singletonFor<ScreenServices>(engine, [](QQmlEngine *owner) { return new ScreenServices(owner); });
}

Localization &ScreenServices::localizationOf(const QObject *qmlObject) {
    QQmlEngine *engine = qmlObject ? qmlEngine(qmlObject) : nullptr;
    if (!engine) {
        static Localization system;
        return system;
    }
    return Localization::ensureInstalled(*engine);
}

} // namespace qf
