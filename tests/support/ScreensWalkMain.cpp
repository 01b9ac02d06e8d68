// The real application (full start-up with the Linux platform services, real discovery, the
// real window offscreen) walked through as a person would: on the home screen, wait for the
// device named by the first argument, click its card, click the download button of the item
// named by the second argument, wait until the download completes, open the download history
// and find the item there. Prints one line per step reached; exits 0 when every step passed.
#include "LinuxPlatform.h"
#include "features/transfer/presentation/DownloadsViewModel.h"
#include "features/transfer/presentation/PeerFilesViewModel.h"
#include "main/AppEntry.h"

#include <QAbstractItemModel>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <functional>

using namespace qf;
using namespace Qt::StringLiterals;

namespace {

void step(const char *what, const QString &detail = {}) {
    std::printf("%s%s%s\n", what, detail.isEmpty() ? "" : ": ", qPrintable(detail));
    std::fflush(stdout);
}

QQuickWindow *mainWindow() {
    for (QWindow *window : QGuiApplication::topLevelWindows())
        if (auto *quick = qobject_cast<QQuickWindow *>(window))
            return quick;
    return nullptr;
}

// The first visible item below `root` that matches.
QQuickItem *findItem(QQuickItem *root, const std::function<bool(QQuickItem *)> &matches) {
    if (!root || !root->isVisible())
        return nullptr;
    if (matches(root))
        return root;
    for (QQuickItem *child : root->childItems())
        if (QQuickItem *found = findItem(child, matches))
            return found;
    return nullptr;
}

QQuickItem *named(QQuickItem *root, const QString &objectName, const QString &propertyName = {},
                  const QString &value = {}) {
    return findItem(root, [&](QQuickItem *item) {
        return item->objectName() == objectName &&
               (propertyName.isEmpty() || item->property(propertyName.toUtf8().constData()).toString() == value);
    });
}

// Objects of type T hanging in the item tree below `root`.
template <typename T>
T *inTree(QQuickItem *root) {
    if (T *found = root->findChild<T *>(QString(), Qt::FindDirectChildrenOnly))
        return found;
    for (QQuickItem *child : root->childItems())
        if (T *found = inTree<T>(child))
            return found;
    return nullptr;
}

void click(QQuickWindow *window, QQuickItem *item) {
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
}

int walk(const QString &deviceName, const QString &fileName) {
    QQuickWindow *window = nullptr;
    if (!QTest::qWaitFor([&] { return (window = mainWindow()) != nullptr; }, 20000))
        return 2;
    QQuickItem *root = window->contentItem();
    step("window shown");

    QQuickItem *card = nullptr;
    if (!QTest::qWaitFor([&] { return (card = named(root, u"peerCard"_s, u"name"_s, deviceName)) != nullptr; }, 60000))
        return 3;
    step("device on the home screen", deviceName);
    QTest::qWait(500); // the card's list settles
    card = named(root, u"peerCard"_s, u"name"_s, deviceName);
    click(window, card);

    QQuickItem *row = nullptr;
    if (!QTest::qWaitFor([&] { return (row = named(root, u"remoteFile"_s, u"name"_s, fileName)) != nullptr; }, 30000))
        return 4;
    step("its files listed", fileName);
    QTest::qWait(800); // past the page transition
    row = named(root, u"remoteFile"_s, u"name"_s, fileName);
    QQuickItem *downloadButton = named(row, u"downloadButton"_s);
    if (!downloadButton)
        return 5;
    click(window, downloadButton);
    // "Download Started": its OK button closes it, as a person would.
    QQuickItem *confirm = nullptr;
    if (!QTest::qWaitFor([&] { return (confirm = named(root, u"confirmButton"_s)) != nullptr; }, 20000))
        return 11;
    QTest::qWait(400); // the dialog's opening transition
    click(window, named(root, u"confirmButton"_s));
    step("download started");

    DownloadsViewModel *downloads = nullptr;
    const auto completed = [&] {
        QQuickItem *page = named(root, u"peerFilesScreen"_s);
        downloads = page ? inTree<DownloadsViewModel>(page) : nullptr;
        if (!downloads)
            return false;
        QAbstractItemModel *all = downloads->all();
        for (int i = 0; i < all->rowCount(); ++i) {
            const QModelIndex index = all->index(i, 0);
            if (index.data(DownloadRowsModel::FileNameRole).toString() == fileName &&
                index.data(DownloadRowsModel::StatusRole).toString() == u"completed")
                return true;
        }
        return false;
    };
    if (!QTest::qWaitFor(completed, 120000))
        return 6;
    step("download completed", fileName);

    // The downloads screen (the header's shortcut to it is gone once nothing is active), then
    // its history button.
    QQmlEngine *engine = qmlEngine(window);
    if (!engine)
        return 7;
    QQmlComponent navigator(engine);
    navigator.setData("import QtQuick\nimport QuillFerry\nQtObject { function open(path) { AppRouter.push(path) } }",
                      QUrl(u"qrc:/qt/qml/QuillFerry/Navigator.qml"_s));
    std::unique_ptr<QObject> go(navigator.create());
    if (!go) {
        std::fprintf(stderr, "%s\n", qPrintable(navigator.errorString()));
        return 7;
    }
    QMetaObject::invokeMethod(go.get(), "open", Q_ARG(QVariant, u"/downloads"_s));
    if (!QTest::qWaitFor([&] { return named(root, u"historyButton"_s) != nullptr; }, 10000))
        return 8;
    QTest::qWait(800); // past the page transition
    click(window, named(root, u"historyButton"_s));
    if (!QTest::qWaitFor([&] { return named(root, u"historyList"_s) != nullptr; }, 10000)) {
        QStringList shown;
        findItem(root, [&](QQuickItem *item) {
            if (item->objectName().endsWith(u"Screen"_s) || item->objectName() == u"emptyHistory"_s ||
                item->objectName() == u"historyError"_s)
                shown.append(item->objectName());
            return false;
        });
        step("shown instead", shown.join(u", "_s));
        return 9;
    }
    step("download history shown");
    QQuickItem *entry = nullptr;
    const auto inHistory = [&] {
        QQuickItem *list = named(root, u"historyList"_s);
        if (!list)
            return false;
        entry = findItem(list, [&](QQuickItem *item) { return item->property("fileName").toString() == fileName; });
        return entry != nullptr;
    };
    if (!QTest::qWaitFor(inHistory, 20000)) {
        if (QQuickItem *list = named(root, u"historyList"_s))
            step("history rows", list->property("count").toString());
        return 10;
    }
    step("in the download history", fileName);
    return 0;
}

} // namespace

int main(int argc, char *argv[]) {
    QGuiApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: qf_screens_walk <device name> <file name>\n");
        return 2;
    }
    QCoreApplication::setOrganizationName(u"QuillFerry"_s);
    QCoreApplication::setApplicationName(u"QuillFerry"_s);
    QQuickStyle::setStyle(u"Material"_s);
    const QString deviceName = QString::fromLocal8Bit(argv[1]);
    const QString fileName = QString::fromLocal8Bit(argv[2]);
    // The walk begins once the window is up (start-up may take a while with a slow keyring).
    QTimer waitForWindow;
    waitForWindow.setInterval(200);
    QObject::connect(&waitForWindow, &QTimer::timeout, &app, [&] {
        if (!mainWindow())
            return;
        waitForWindow.stop();
        const int code = walk(deviceName, fileName);
        if (code != 0)
            step("stopped at step", QString::number(code));
        // The application then ends as when its window is closed: its teardown is walked too.
        QCoreApplication::exit(code);
    });
    waitForWindow.start();
    return runApplication(makeLinuxPlatform());
}
