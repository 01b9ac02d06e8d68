// Qt Quick tests of the interface. Every QML test file gets an engine with its own router,
// settings and theme, like the program's, with fakes for the settings and the desktop.
#include "FakeSettingsSource.h"
#include "TransferWorld.h"
#include "UiWorld.h"
#include "main/AppShell.h"
#include "main/QmlInstances.h"
#include "main/router/AppRouter.h"
#include "main/router/PeerCheck.h"

#include <QJSValue>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QtQuickTest>

using namespace qf;
using namespace Qt::StringLiterals;

namespace {

// In these tests a Peer is a discovered Peer or any object with kind "peer".
bool isTestPeer(const QVariant &attached) {
    if (isPeer(attached))
        return true;
    // An object literal from QML can arrive wrapped in a QJSValue and must be unwrapped before it
    // can be read as a map. A value that is not a map gives an empty one and so is no peer.
    const QVariant plain =
        attached.metaType() == QMetaType::fromType<QJSValue>() ? attached.value<QJSValue>().toVariant() : attached;
    return plain.toMap().value(u"kind"_s) == u"peer"_s;
}

} // namespace

// The constructor does the process-wide setup, the style and the type registrations, and
// qmlEngineAvailable() then builds a separate set of objects for each engine it is given.
class UiTestSetup : public QObject {
    Q_OBJECT
public:
    UiTestSetup() {
        QQuickStyle::setStyle(u"Material"_s);
        qmlRegisterSingletonType<test::FakeSettingsSource>(
            "QuillFerry.Test", 1, 0, "TestSettings", [](QQmlEngine *engine, QJSEngine *) -> QObject * {
                // The registration is shared by all engines, so the factory finds its object
                // through a property of the engine that asks. C++ ownership stops QML from
                // deleting an object that is already a child of the engine.
                auto *settings = engine->property("testSettings").value<QObject *>();
                QJSEngine::setObjectOwnership(settings, QJSEngine::CppOwnership);
                return settings;
            });
        qmlRegisterSingletonType<test::UiWorld>("QuillFerry.Test", 1, 0, "TestWorld",
                                                [](QQmlEngine *engine, QJSEngine *) -> QObject * {
                                                    auto *world = engine->property("testWorld").value<QObject *>();
                                                    QJSEngine::setObjectOwnership(world, QJSEngine::CppOwnership);
                                                    return world;
                                                });
        qmlRegisterSingletonType<test::TransferWorld>(
            "QuillFerry.Test", 1, 0, "TransferWorld", [](QQmlEngine *engine, QJSEngine *) -> QObject * {
                auto *world = engine->property("transferWorld").value<QObject *>();
                QJSEngine::setObjectOwnership(world, QJSEngine::CppOwnership);
                return world;
            });
    }

public Q_SLOTS:
    void qmlEngineAvailable(QQmlEngine *engine) {
        engine->addImportPath(u"qrc:/qt/qml"_s);
        auto *settings = new test::FakeSettingsSource(engine);
        settings->value = Settings{}.copyWith({.themeMode = ThemeMode::light, .localeCode = u"en"_s});
        auto *appearance = new test::FakeAppearance(engine);
        // The routes get the looser peer check, so tests can open peer screens with plain objects.
        auto *router = new AppRouter(appRoutes(isTestPeer), engine);
        engine->setProperty("testSettings", QVariant::fromValue<QObject *>(settings));
        // The world writes settings changes into the same object that AppShell follows below.
        auto *world = new test::UiWorld(settings, engine);
        // The properties must be set before QML first uses the singletons, because the factories
        // read them at that moment.
        engine->setProperty("testWorld", QVariant::fromValue<QObject *>(world));
        installInEngine(*engine, world->services());
        auto *transferWorld = new test::TransferWorld(engine);
        engine->setProperty("transferWorld", QVariant::fromValue<QObject *>(transferWorld));
        installInEngine(*engine, transferWorld->services());
        // Parented to the engine, which deletes it; no pointer is kept here.
        new AppShell(*engine, *router, *settings, *appearance, engine);
    }
};

QUICK_TEST_MAIN_WITH_SETUP(ui, UiTestSetup)
#include "tst_ui.moc"
