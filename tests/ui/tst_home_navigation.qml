import QtQuick
import QtQuick.Controls
import QtTest
import QuillFerry
import QuillFerry.Test

// The real home screen in the router's stack: every control that leads somewhere comes back.
TestCase {
    id: testCase
    name: "HomeNavigation"
    width: 800
    height: 1600
    visible: true
    when: windowShown

    Component { id: stackComponent; RouteStack { anchors.fill: parent } }

    property var stack

    function initTestCase() {
        TransferWorld.reset()
        TransferWorld.addServingPeer("studio", "Studio Laptop")
        TransferWorld.addJob("job-running", "inProgress", 1, 40)
        TransferWorld.addJob("job-done", "completed", 2, 100)
        TransferWorld.fillDownloads()
    }

    function cleanupTestCase() {
        TransferWorld.reset() // the slowed downloads end here
    }

    function init() {
        AppRouter.go("/")
        stack = createTemporaryObject(stackComponent, testCase)
        showsPage("homeScreen")
    }

    function showsPage(objectName) {
        tryVerify(function () { return stack.currentItem && stack.currentItem.objectName === objectName
                                && !stack.busy }, 5000, "shows " + objectName)
    }

    // The control named `control` inside the repeater named `list` (its first row), or on home.
    function control(data) {
        const home = stack.currentItem
        if (!data.list)
            return findChild(home, data.control)
        const list = findChild(home, data.list)
        tryVerify(function () { return list.count > 0 }, 5000, data.list + " has rows")
        return list.itemAt(0)
    }

    function test_everyWayOutOfHomeComesBack_data() {
        return [
            { tag: "people icon", control: "peersButton", page: "peersScreen" },
            { tag: "gear icon", control: "settingsButton", page: "settingsScreen" },
            { tag: "view all devices", control: "viewAllPeersButton", page: "peersScreen" },
            { tag: "view all downloads", control: "viewAllDownloadsButton", page: "downloadsScreen" },
            { tag: "downloads entry", control: "downloadsEntryButton", page: "downloadsScreen" },
            { tag: "running transfer", list: "activeTransfers", page: "transferDetailsScreen" },
            { tag: "completed transfer", list: "recentTransfers", page: "transferDetailsScreen" },
            { tag: "peer tile", list: "peerCards", page: "peerFilesScreen" }
        ]
    }
    function test_everyWayOutOfHomeComesBack(data) {
        let item = null
        tryVerify(function () { item = control(data); return item && item.visible }, 5000, data.tag + " is shown")
        waitForRendering(item)
        mouseClick(item)
        showsPage(data.page)
        const back = findChild(stack.currentItem, "backButton")
        verify(back && back.visible, "the screen offers a way back")
        mouseClick(back)
        showsPage("homeScreen")
        compare(AppRouter.depth, 1)
        compare(AppRouter.current.location, "/")
    }
}
