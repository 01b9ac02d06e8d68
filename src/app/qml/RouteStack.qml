import QtQuick
import QtQuick.Controls
import QuillFerry

// Shows the router's history: each navigation pushes, replaces or pops a page here.
StackView {
    id: stack

    readonly property var screens: ({
        SplashScreen: splashScreen,
        HomeScreen: homeScreen,
        PeersScreen: peersScreen,
        ModernSettingsScreen: settingsScreen,
        FeedbackScreen: feedbackScreen,
        TransferDetailsScreen: transferDetailsScreen,
        PeerFilesScreen: peerFilesScreen,
        DownloadsScreen: downloadsScreen,
        DownloadHistoryScreen: downloadHistoryScreen
    })

    function show(page, how) {
        if (how === AppRouter.Back) {
            pop()
            return
        }
        const component = page.found ? screens[page.screen] : pageNotFound
        const properties = { route: page }
        if (how === AppRouter.Push)
            push(component, properties)
        else if (how === AppRouter.Replace && depth > 0)
            replace(currentItem, component, properties)
        else
            replace(null, component, properties)
    }

    Component.onCompleted: {
        if (AppRouter.depth > 0)
            show(AppRouter.current, AppRouter.Go)
    }

    Connections {
        target: AppRouter
        function onNavigated(page, how) { stack.show(page, how) }
    }

    Component { id: splashScreen; SplashScreen {} }
    Component { id: homeScreen; HomeScreen {} }
    Component { id: peersScreen; PeersScreen {} }
    Component { id: settingsScreen; ModernSettingsScreen {} }
    Component { id: feedbackScreen; FeedbackScreen {} }
    Component { id: transferDetailsScreen; TransferDetailsScreen {} }
    Component { id: peerFilesScreen; PeerFilesScreen {} }
    Component { id: downloadsScreen; DownloadsScreen {} }
    Component { id: downloadHistoryScreen; DownloadHistoryScreen {} }
    Component { id: pageNotFound; PageNotFound {} }
}
