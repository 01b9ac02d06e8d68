// Frame pacing of the real window while three downloads from this project's file server run over
// loopback, beside the same window idle. A small animation keeps the scene drawing every frame,
// so a late frame shows as a long interval. Prints, per phase:
//   frames: count, median, p99 and max interval between swapped frames (ms)
//   timer:  the same for a 16 ms timer on the window's thread
//   model:  per download model of the pages in the stack, how often it changed and its shortest
//           interval (ms); the models batch the manager's changes to at most one per 100 ms
//   manager: how often the download manager reported a change
// Options: --seconds N (each phase, default 6), --limit BYTES (per second, default 4 MiB),
//          --size BYTES (each file, default 48 MiB), --screen home|downloads|peer-files.
#include "FakeSettingsSource.h"
#include "TransferWorld.h"
#include "UiWorld.h"
#include "common/utils/AppInfoService.h"
#include "features/discovery/domain/Peer.h"
#include "features/downloads/application/DownloadManager.h"
#include "features/transfer/presentation/DownloadsViewModel.h"
#include "features/transfer/presentation/PeerFilesViewModel.h"
#include "main/AppShell.h"
#include "main/QmlInstances.h"
#include "main/router/AppRouter.h"
#include "main/theme/AppTheme.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <map>

using namespace qf;
using namespace Qt::StringLiterals;

namespace {

// Intervals between events, in milliseconds.
struct Intervals {
    QElapsedTimer clock;
    qint64 last = -1;
    QList<double> ms;
    void tick() {
        const qint64 now = clock.nsecsElapsed();
        if (last >= 0)
            ms.append(double(now - last) / 1e6);
        last = now;
    }
    double at(double quantile) const {
        if (ms.isEmpty())
            return 0;
        QList<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        return sorted.at(std::min<qsizetype>(sorted.size() - 1, qsizetype(quantile * double(sorted.size()))));
    }
    double max() const { return ms.isEmpty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
    double min() const { return ms.isEmpty() ? 0 : *std::min_element(ms.begin(), ms.end()); }
};

// Objects of type T hanging in the item tree below `root` (pages hang in it by their items).
template <typename T>
QList<T *> inTree(QQuickItem *root) {
    QList<T *> found = root->findChildren<T *>(Qt::FindDirectChildrenOnly);
    for (QQuickItem *child : root->childItems())
        found += inTree<T>(child);
    return found;
}

const char *spinner = R"(
import QtQuick
Rectangle {
    width: 4; height: 4; color: "transparent"
    RotationAnimation on rotation { from: 0; to: 360; duration: 1000; loops: Animation.Infinite }
}
)";

struct Phase {
    Intervals frames, timer;
    std::map<QObject *, Intervals> rows; // per download model of the shown pages
    int managerChanges = 0;
};

Phase measure(QQuickWindow *window, DownloadManager *manager, int seconds) {
    Phase phase;
    phase.frames.clock.start();
    phase.timer.clock.start();
    QList<QMetaObject::Connection> connections;
    connections << QObject::connect(
        window, &QQuickWindow::frameSwapped, window, [&] { phase.frames.tick(); }, Qt::DirectConnection);
    // Every download model of the pages in the stack, each on its own.
    for (DownloadsViewModel *model : inTree<DownloadsViewModel>(window->contentItem())) {
        phase.rows[model].clock.start();
        connections << QObject::connect(model, &DownloadsViewModel::changed, window,
                                        [&phase, model] { phase.rows[model].tick(); });
    }
    if (manager)
        connections << QObject::connect(manager, &DownloadManager::stateChanged, window,
                                        [&] { ++phase.managerChanges; });
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(16);
    QObject::connect(&timer, &QTimer::timeout, [&] { phase.timer.tick(); });
    timer.start();
    QTest::qWait(seconds * 1000);
    for (const auto &connection : connections)
        QObject::disconnect(connection);
    return phase;
}

void print(const char *name, const Phase &phase, int seconds) {
    std::printf("%-10s frames %5lld  median %6.2f  p99 %6.2f  max %7.2f ms\n", name, qint64(phase.frames.ms.size()),
                phase.frames.at(0.5), phase.frames.at(0.99), phase.frames.max());
    std::printf("%-10s timer  %5lld  median %6.2f  p99 %6.2f  max %7.2f ms\n", name, qint64(phase.timer.ms.size()),
                phase.timer.at(0.5), phase.timer.at(0.99), phase.timer.max());
    for (const auto &[model, rows] : phase.rows) {
        const qint64 changes = rows.last < 0 ? 0 : qint64(rows.ms.size()) + 1;
        std::printf("%-10s model  %5lld changes (%.1f/s), shortest interval %.1f ms\n", name, changes,
                    double(changes) / seconds, rows.min());
    }
    std::printf("%-10s manager %4d changes (%.1f/s)\n", name, phase.managerChanges,
                double(phase.managerChanges) / seconds);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[]) {
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption secondsOption(u"seconds"_s, u"each phase"_s, u"n"_s, u"6"_s);
    const QCommandLineOption limitOption(u"limit"_s, u"bytes per second"_s, u"n"_s, QString::number(4 << 20));
    const QCommandLineOption sizeOption(u"size"_s, u"bytes per file"_s, u"n"_s, QString::number(48 << 20));
    const QCommandLineOption screenOption(u"screen"_s, u"home, downloads or peer-files"_s, u"name"_s, u"home"_s);
    parser.addOptions({secondsOption, limitOption, sizeOption, screenOption});
    parser.process(app);
    const int seconds = parser.value(secondsOption).toInt();
    const QString screen = parser.value(screenOption);

    QGuiApplication::setOrganizationName(u"QuillFerry"_s);
    QGuiApplication::setApplicationName(u"QuillFerry"_s);
    QQuickStyle::setStyle(u"Material"_s);
    AppInfoService::instance().init();

    AppRouter router(appRoutes([](const QVariant &attached) { return attached.isValid(); }));
    test::FakeSettingsSource settings;
    settings.value = Settings{};
    test::FakeAppearance appearance;
    test::TransferWorld transferWorld;
    transferWorld.reset();
    transferWorld.addServingPeer(u"studio"_s, u"Studio Laptop"_s);
    const int size = parser.value(sizeOption).toInt();
    QList<std::pair<QString, QString>> served; // id, name
    for (const QString &name : {u"one.mkv"_s, u"two.zip"_s, u"three.pdf"_s})
        served.append({transferWorld.serve(name, size), name});
    const Peer peer = transferWorld.peer(u"studio"_s).value<Peer>();
    QQmlApplicationEngine engine;
    test::UiWorld world(&settings);
    installInEngine(engine, world.services());
    installInEngine(engine, transferWorld.services());
    AppShell shell(engine, router, settings, appearance);
    router.go(u"/"_s);
    engine.load(QUrl(u"qrc:/qt/qml/QuillFerry/QuillFerryApp.qml"_s));
    if (engine.rootObjects().isEmpty())
        return 1;
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
    window->resize(1280, 800);
    QQmlComponent spinnerComponent(&engine);
    spinnerComponent.setData(spinner, QUrl(u"qrc:/qt/qml/QuillFerry/Spinner.qml"_s));
    std::unique_ptr<QObject> spinnerObject(spinnerComponent.create());
    if (auto *item = qobject_cast<QQuickItem *>(spinnerObject.get()))
        item->setParentItem(window->contentItem());

    // The screen under measurement; the peer files screen with the loopback device's listing.
    if (screen == u"peer-files") {
        router.push(u"/peer-files"_s, QVariant::fromValue(peer));
        const bool listed = QTest::qWaitFor(
            [&] {
                const QList<PeerFilesViewModel *> models = inTree<PeerFilesViewModel>(window->contentItem());
                return !models.isEmpty() && models.first()->hasListing();
            },
            30000);
        if (!listed) {
            std::fprintf(stderr, "the loopback device's listing did not arrive\n");
            return 1;
        }
    } else if (screen == u"downloads") {
        router.push(u"/downloads"_s);
    }
    QTest::qWait(1500); // past the page transition

    DownloadManager *manager = transferWorld.services()->downloads;
    std::printf("window 1280x800, %s screen, 3 files of %d MiB at %lld KiB/s each, %d s per phase\n",
                qPrintable(screen), size >> 20, parser.value(limitOption).toLongLong() >> 10, seconds);
    print("idle", measure(window, manager, seconds), seconds);

    transferWorld.setDownloadLimit(parser.value(limitOption).toInt());
    // As the peer files screen hands them over.
    for (const auto &[id, name] : served)
        manager->addDownload(
            {transferWorld.services()->downloadFolder(), id, name, peer.httpPort, peer.address, std::nullopt, size});
    if (!QTest::qWaitFor([&] { return manager->state().activeDownloads().size() == 3; }, 5000)) {
        std::fprintf(stderr, "the three downloads did not start\n");
        return 1;
    }
    const Phase running = measure(window, manager, seconds);
    const qsizetype stillRunning = manager->state().activeDownloads().size();
    print("3 running", running, seconds);
    if (stillRunning < 3)
        std::printf("note: only %lld downloads were still running at the end; lower --limit or raise --size\n",
                    qint64(stillRunning));
    return 0;
}
