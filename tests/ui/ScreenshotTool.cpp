// Renders every route of the interface, in light and dark and in English and Arabic, into PNG
// files of the folder given as the only argument.
#include "FakeSettingsSource.h"
#include "TransferWorld.h"
#include "main/QmlInstances.h"
#include "common/utils/AppInfoService.h"
#include "main/AppShell.h"
#include "main/router/AppRouter.h"
#include "main/theme/AppTheme.h"

#include <QDir>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTextStream>
#include <QTimer>

using namespace qf;
using namespace Qt::StringLiterals;

namespace {

void settle(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Shot {
    QString name;
    QString location;
    QVariant attached;
    int wait = 700; // past the page transition
};

// Opens the dialogs over the window the way screens do.
const char *dialogOpener = R"(
import QtQuick
import QtQuick.Controls
import QuillFerry

QtObject {
    property Item host
    property Component body: Component { Label { text: "Files shared with a PIN ask for it before they download." } }
    property Component action: Component { DialogAction { text: "OK"; value: true } }
    function confirmation() {
        return Dialogs.showConfirmation(host, "Remove this item?", "Other devices will no longer see it.", "Remove")
    }
    function modern() {
        return Dialogs.showModern(host, { title: "PIN", icon: "qrc:/qt/qml/QuillFerry/assets/icons/help_circle.svg",
                                          content: body, actions: [action] })
    }
}
)";

} // namespace

int main(int argc, char *argv[]) {
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        QTextStream(stderr) << "usage: qf-screenshots <folder>\n";
        return 2;
    }
    QGuiApplication::setOrganizationName(u"QuillFerry"_s);
    QGuiApplication::setApplicationName(u"QuillFerry"_s);
    QQuickStyle::setStyle(u"Material"_s);
    AppInfoService::instance().init();
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    folder.mkpath(u"."_s);

    // Any attached object stands for a Peer here; the page shows its name.
    AppRouter router(appRoutes([](const QVariant &attached) { return attached.isValid(); }));
    test::FakeSettingsSource settings;
    settings.value = Settings{};
    test::FakeAppearance appearance;
    test::TransferWorld world;
    world.fill();
    world.fillDownloads();
    QQmlApplicationEngine engine;
    installInEngine(engine, world.services());
    AppShell shell(engine, router, settings, appearance);
    shell.theme().setAnimationDuration(0);
    router.go(u"/"_s);
    engine.load(QUrl(u"qrc:/qt/qml/QuillFerry/QuillFerryApp.qml"_s));
    if (engine.rootObjects().isEmpty())
        return 1;
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
    window->resize(1100, 760);

    const QList<Shot> shots = {
        {u"splash"_s, u"/splash"_s, {}, 2600},
        {u"home"_s, u"/"_s, {}},
        {u"peers"_s, u"/peers"_s, {}},
        {u"settings"_s, u"/settings"_s, {}},
        {u"feedback"_s, u"/feedback"_s, {}},
        {u"transfer-details"_s, u"/transfer/1718000000002"_s, {}},
        {u"transfer-details-failed"_s, u"/transfer/1718000000005"_s, {}},
        {u"peer-files"_s, u"/peer-files"_s, world.peer(u"studio"_s), 1500},
        {u"downloads"_s, u"/downloads"_s, {}},
        {u"download-history"_s, u"/download-history"_s, {}},
        {u"not-found"_s, u"/no-such-page"_s, {}},
    };
    const QList<std::pair<QString, ThemeMode>> themes = {{u"light"_s, ThemeMode::light}, {u"dark"_s, ThemeMode::dark}};
    QTextStream out(stdout);
    // An optional second argument names the shots to take, separated by commas.
    const QStringList only = argc > 2 ? QString::fromLocal8Bit(argv[2]).split(u',') : QStringList();
    const QList<QSize> sizes = {{1280, 800}, {420, 760}};
    for (const QString &locale : {u"en"_s, u"ar"_s, u"ur"_s, u"zh"_s, u"ja"_s, u"de"_s}) {
        for (const QSize &size : sizes) {
        window->resize(size);
        const QString sizeName = size.width() == 1280 ? QString() : u"-narrow"_s;
        for (const auto &[themeName, mode] : themes) {
            settings.set(settings.value->copyWith({.themeMode = mode, .localeCode = locale}));
            for (const Shot &shot : shots) {
                if (!only.isEmpty() && !only.contains(shot.name))
                    continue;
                router.go(u"/"_s);
                // Pushed over home, so that the back button shows as it would.
                if (shot.location == u"/"_s || shot.location == u"/splash"_s)
                    router.go(shot.location, shot.attached);
                else
                    router.push(shot.location, shot.attached);
                settle(shot.wait);
                const QString file = folder.filePath(locale + u'-' + themeName + sizeName + u'-' + shot.name + u".png"_s);
                if (!window->grabWindow().save(file)) {
                    QTextStream(stderr) << "could not write " << file << "\n";
                    return 1;
                }
                out << file << "\n";
                out.flush();
            }
            if (!only.isEmpty() || !sizeName.isEmpty())
                continue;
            QQmlComponent openerComponent(&engine);
            // Placed in the module's folder, where the module's own QML types resolve.
            openerComponent.setData(dialogOpener, QUrl(u"qrc:/qt/qml/QuillFerry/DialogOpener.qml"_s));
            std::unique_ptr<QObject> opener(openerComponent.create());
            if (!opener) {
                QTextStream(stderr) << openerComponent.errorString();
                return 1;
            }
            opener->setProperty("host", QVariant::fromValue(window->contentItem()));
            router.go(u"/"_s);
            settle(500);
            for (const char *dialog : {"confirmation", "modern"}) {
                QVariant shown;
                QMetaObject::invokeMethod(opener.get(), dialog, Q_RETURN_ARG(QVariant, shown));
                settle(600);
                const QString file = folder.filePath(locale + u'-' + themeName + u"-dialog-"_s +
                                                     QString::fromLatin1(dialog) + u".png"_s);
                if (!window->grabWindow().save(file))
                    return 1;
                out << file << "\n";
                out.flush();
                QMetaObject::invokeMethod(shown.value<QObject *>(), "close");
                settle(400);
            }
        }
        }
    }
    return 0;
}
