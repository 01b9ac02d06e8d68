// Renders every route of the interface, in light and dark and in English and Arabic, into PNG
// files of the folder given as the first argument. Options narrow or widen the set:
//   --screens peers,settings   only these shots (names as in the file names)
//   --locales en,ar,ur,zh      these interface languages
//   --sizes 1280x800,420x760   these window sizes (the size then joins the file name)
// The screens show a filled device: peers on the network, trusted devices, shared items.
#include "FakeSettingsSource.h"
#include "TransferWorld.h"
#include "UiWorld.h"
#include "common/utils/AppInfoService.h"
#include "features/settings/application/SettingsController.h"
#include "features/settings/presentation/SettingsViewModel.h"
#include "main/AppShell.h"
#include "main/QmlInstances.h"
#include "main/router/AppRouter.h"
#include "main/theme/AppTheme.h"

#include <QDir>
#include <QElapsedTimer>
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
    int wait = 300; // after the page transition ended: contents that load (listings, images)
    // Runs on the shown page before the picture is taken.
    std::function<void(QQuickItem *page)> prepare = {};
    // Runs after the picture is taken.
    std::function<void()> after = {};
};

// The first object of type T in the item tree below `root` (pages hang in it by their items).
template <typename T>
T *findInTree(QQuickItem *root, const QString &name = {}) {
    if (auto *found = root->findChild<T *>(name, Qt::FindDirectChildrenOnly))
        return found;
    if (auto *self = qobject_cast<T *>(root); self && (name.isEmpty() || root->objectName() == name))
        return self;
    for (QQuickItem *child : root->childItems())
        if (T *found = findInTree<T>(child, name))
            return found;
    return nullptr;
}

// The window's page stack: the first item below `root` that is a StackView.
QQuickItem *routeStack(QQuickItem *root) {
    if (root->inherits("QQuickStackView"))
        return root;
    for (QQuickItem *child : root->childItems())
        if (QQuickItem *found = routeStack(child))
            return found;
    return nullptr;
}

// Waits until the page stack runs no transition: a picture taken during one shows the leaving
// page beside the coming one, at whatever size the window had when the transition began.
bool transitionsEnded(QQuickWindow *window) {
    QQuickItem *stack = routeStack(window->contentItem());
    if (!stack)
        return true;
    QElapsedTimer waited;
    waited.start();
    while (stack->property("busy").toBool()) {
        if (waited.hasExpired(10000))
            return false;
        settle(20);
    }
    return true;
}

// The home screen scrolled to its end: active transfers, downloads and the sections below.
void scrollHomeToEnd(QQuickItem *root) {
    if (auto *scroller = findInTree<QQuickItem>(root, u"homeScroller"_s)) {
        const double end = scroller->property("contentHeight").toDouble() - scroller->height();
        scroller->setProperty("contentY", std::max(0.0, end));
    }
}

// The settings page at its About section: chosen in the wide layout, scrolled to in the narrow one.
void showAboutSection(QQuickItem *page) {
    if (auto *viewModel = findInTree<SettingsViewModel>(page))
        viewModel->setCategory(3);
    settle(300);
    for (const QString &name : {u"narrowSettings"_s, u"wideSectionScroller"_s}) {
        auto *scroller = findInTree<QQuickItem>(page, name);
        if (!scroller)
            continue;
        const double end = scroller->property("contentHeight").toDouble() - scroller->height();
        scroller->setProperty("contentY", std::max(0.0, end));
    }
}

// Runs a function of the shown screen, as its buttons do.
std::function<void(QQuickItem *)> callOnScreen(const QString &screen, const char *function, QVariant argument = {}) {
    return [=](QQuickItem *root) {
        QQuickItem *page = findInTree<QQuickItem>(root, screen);
        if (!page)
            return;
        if (argument.isValid())
            QMetaObject::invokeMethod(page, function, Q_ARG(QVariant, argument));
        else
            QMetaObject::invokeMethod(page, function);
    };
}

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

// Devices on the network, one of them quiet for a while, and two trusted ones.
void addDevices(test::UiWorld &world) {
    world.addPeer(u"studio"_s, u"Studio MacBook"_s, u"192.168.1.23"_s);
    world.addPeer(u"pixel"_s, u"Pixel 8"_s, u"192.168.1.41"_s);
    world.addPeer(u"den"_s, u"Den Desktop"_s, u"192.168.1.57"_s, 45);
    world.trust(u"studio"_s, u"Studio MacBook"_s, u"3f:a9:1c:0e:77:d2:5b:e8:40:91:ac:6d:12:f3:b7:08"_s);
    world.trust(u"nas"_s, u"Basement NAS"_s, u"b2:04:6e:93:c1:5a:7f:d8:2e:60:19:ab:c4:33:8e:f5"_s);
}

// The devices and a few shared items.
void fillWorld(test::UiWorld &world) {
    addDevices(world);
    world.share(3);
    world.settings().updateDeviceName(u"Kitchen Laptop"_s);
    world.settings().setBandwidthLimit(512 * 1024);
    // Time stands still, so the devices found just now stay online through every shot.
    const LocalDateTime filledAt = LocalDateTime::now();
    world.services()->clock = [filledAt] { return filledAt; };
}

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
    const QStringList arguments = QCoreApplication::arguments().mid(2);
    const auto option = [&](const QString &name, const QString &fallback) {
        const qsizetype at = arguments.indexOf(name);
        return (at >= 0 && at + 1 < arguments.size() ? arguments.at(at + 1) : fallback).split(u',', Qt::SkipEmptyParts);
    };
    const QStringList onlyScreens = option(u"--screens"_s, {});
    const QStringList locales = option(u"--locales"_s, u"en,ar"_s);
    const QStringList sizes = option(u"--sizes"_s, {});
    folder.mkpath(u"."_s);

    // Any attached object stands for a Peer here; the page shows its name.
    AppRouter router(appRoutes([](const QVariant &attached) { return attached.isValid(); }));
    test::FakeSettingsSource settings;
    settings.value = Settings{};
    test::FakeAppearance appearance;
    test::TransferWorld transferWorld;
    transferWorld.fill();
    transferWorld.fillDownloads();
    QQmlApplicationEngine engine;
    test::UiWorld world(&settings);
    fillWorld(world);
    installInEngine(engine, world.services());
    installInEngine(engine, transferWorld.services());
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
        {u"home-lower"_s, u"/"_s, {}, 300, scrollHomeToEnd},
        {u"peers"_s, u"/peers"_s, {}},
        {u"settings"_s, u"/settings"_s, {}},
        {u"settings-about"_s, u"/settings"_s, {}, 700, showAboutSection},
        {u"settings-name-dialog"_s, u"/settings"_s, {}, 1200, callOnScreen(u"settingsScreen"_s, "editDeviceName")},
        {u"settings-language-dialog"_s, u"/settings"_s, {}, 1200, callOnScreen(u"settingsScreen"_s, "chooseLanguage")},
        {u"peers-details"_s, u"/peers"_s, {}, 700, callOnScreen(u"peersScreen"_s, "openDetails", u"studio"_s)},
        {u"peers-remove-trust"_s, u"/peers"_s, {}, 700, callOnScreen(u"peersScreen"_s, "confirmRemoveTrust", u"nas"_s)},
        {u"peers-add-address"_s, u"/peers"_s, {}, 700, callOnScreen(u"peersScreen"_s, "openAddByAddress")},
        // Nobody found and no responder: the screen says why.
        {u"peers-empty"_s,
         u"/peers"_s,
         {},
         1500,
         [&](QQuickItem *) {
             world.removeDevices();
             world.setResponderReachable(false);
         },
         [&] {
             world.setResponderReachable(true);
             addDevices(world);
         }},
        {u"feedback"_s, u"/feedback"_s, {}},
        {u"transfer-details"_s, u"/transfer/1718000000002"_s, {}},
        {u"transfer-details-failed"_s, u"/transfer/1718000000005"_s, {}},
        {u"peer-files"_s, u"/peer-files"_s, transferWorld.peer(u"studio"_s), 1500},
        {u"downloads"_s, u"/downloads"_s, {}},
        {u"download-history"_s, u"/download-history"_s, {}},
        {u"not-found"_s, u"/no-such-page"_s, {}},
        // Another device asks to send a file, then a text, over whatever screen is shown.
        {u"incoming-file"_s,
         u"/"_s,
         {},
         300,
         [&](QQuickItem *) {
             transferWorld.addPeerWithKey(u"pixel"_s, u"Pixel 8"_s, u"192.168.1.41"_s);
             transferWorld.askAboutPush(u"pixel"_s, u"Pixel 8"_s, u"holiday-photos.zip"_s, 48 * 1024 * 1024,
                                        u"192.168.1.41"_s);
         },
         [&] { transferWorld.declinePushes(); }},
        {u"incoming-text"_s,
         u"/peers"_s,
         {},
         300,
         [&](QQuickItem *) {
             transferWorld.askAboutPush(
                 u"den"_s, u"Den Desktop"_s, u"text.txt"_s, 214, u"192.168.1.57"_s,
                 u"Meet at the north entrance at six, and bring the tickets for the evening show"_s);
         },
         [&] { transferWorld.declinePushes(); }},
    };
    const QList<std::pair<QString, ThemeMode>> themes = {{u"light"_s, ThemeMode::light}, {u"dark"_s, ThemeMode::dark}};
    QTextStream out(stdout);
    const QStringList windowSizes = sizes.isEmpty() ? QStringList{QString()} : sizes;
    for (const QString &locale : locales) {
        for (const auto &[themeName, mode] : themes) {
            world.settings().setThemeMode(mode);
            world.settings().setLocale(locale);
            for (const QString &size : windowSizes) {
                if (!size.isEmpty())
                    window->resize(size.section(u'x', 0, 0).toInt(), size.section(u'x', 1, 1).toInt());
                const QString sizeTag = size.isEmpty() ? QString() : u'-' + size;
                for (const Shot &shot : shots) {
                    if (!onlyScreens.isEmpty() && !onlyScreens.contains(shot.name))
                        continue;
                    // Pushed over home, so that the back button shows as it would; each navigation
                    // ends its transition before the next begins.
                    router.go(u"/"_s);
                    transitionsEnded(window);
                    if (shot.location == u"/splash"_s)
                        router.go(shot.location, shot.attached);
                    else if (shot.location != u"/"_s)
                        router.push(shot.location, shot.attached);
                    if (!transitionsEnded(window)) {
                        QTextStream(stderr) << "the page transition to " << shot.location << " did not end\n";
                        return 1;
                    }
                    settle(shot.wait);
                    if (shot.prepare) {
                        shot.prepare(qobject_cast<QQuickItem *>(window->contentItem()));
                        settle(600);
                    }
                    const QString file =
                        folder.filePath(locale + u'-' + themeName + u'-' + shot.name + sizeTag + u".png"_s);
                    if (!window->grabWindow().save(file)) {
                        QTextStream(stderr) << "could not write " << file << "\n";
                        return 1;
                    }
                    out << file << "\n";
                    out.flush();
                    if (shot.after)
                        shot.after();
                }
            }
            if (!onlyScreens.isEmpty())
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
            transitionsEnded(window);
            settle(300);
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
    return 0;
}
