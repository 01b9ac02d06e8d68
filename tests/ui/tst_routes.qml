import QtQuick
import QtQuick.Controls
import QtTest
import QuillFerry
import QuillFerry.Test

TestCase {
    id: testCase
    name: "Routes"
    width: 800
    height: 600
    when: windowShown
    visible: true

    Component { id: stackComponent; RouteStack { anchors.fill: parent } }
    SignalSpy { id: failures; target: AppRouter; signalName: "navigationFailed" }

    property var stack

    function init() {
        AppRouter.go("/")
        stack = createTemporaryObject(stackComponent, testCase)
        failures.clear()
    }

    function showsPage(objectName) {
        tryVerify(function () { return stack.currentItem && stack.currentItem.objectName === objectName
                                && !stack.busy }, 3000, "shows " + objectName)
    }

    function test_eachRouteShowsItsScreen_data() {
        return [
            { tag: "home", location: "/", page: "homeScreen" },
            { tag: "splash", location: "/splash", page: "splashScreen" },
            { tag: "peers", location: "/peers", page: "peersScreen" },
            { tag: "settings", location: "/settings", page: "settingsScreen" },
            { tag: "feedback", location: "/feedback", page: "feedbackScreen" },
            { tag: "transfer", location: "/transfer/1718000000000", page: "transferDetailsScreen" },
            { tag: "downloads", location: "/downloads", page: "downloadsScreen" },
            { tag: "history", location: "/download-history", page: "downloadHistoryScreen" },
            { tag: "unknown", location: "/nowhere", page: "pageNotFound" }
        ]
    }
    function test_eachRouteShowsItsScreen(data) {
        verify(AppRouter.push(data.location))
        showsPage(data.page)
        compare(stack.currentItem.route.location, data.location)
    }

    function test_transferDetailsGetTheJobId() {
        AppRouter.push("/transfer/job-7")
        showsPage("transferDetailsScreen")
        compare(stack.currentItem.route.params.id, "job-7")
    }

    function test_unknownLocationShowsPageNotFoundWithTheLocation() {
        AppRouter.go("/no/such/page")
        showsPage("pageNotFound")
        const text = findChild(stack.currentItem, "pageNotFoundText")
        compare(text.text, L10n.pageNotFound("\u2066/no/such/page\u2069"))
        verify(text.text.startsWith("Page not found: "))
    }

    function test_peerFilesWithoutAPeerFails() {
        showsPage("homeScreen")
        verify(!AppRouter.push("/peer-files"))
        verify(!AppRouter.push("/peer-files", { kind: "device", name: "Laptop" }))
        compare(failures.count, 2)
        compare(AppRouter.depth, 1)
        wait(50)
        compare(stack.currentItem.objectName, "homeScreen")
        compare(stack.depth, 1)
    }

    function test_peerFilesShowsTheAttachedPeer() {
        TransferWorld.reset()
        TransferWorld.addServingPeer("studio", "Studio Laptop")
        tryVerify(function () { return TransferWorld.peer("studio") !== undefined })
        verify(AppRouter.push("/peer-files", TransferWorld.peer("studio")))
        showsPage("peerFilesScreen")
        compare(findChild(stack.currentItem, "screenTitle").text, "Files from Studio Laptop")
    }

    function test_backReturnsToThePageBelow() {
        showsPage("homeScreen")
        compare(findChild(stack.currentItem, "backButton").visible, false)
        AppRouter.push("/downloads")
        showsPage("downloadsScreen")
        const back = findChild(stack.currentItem, "backButton")
        verify(back.visible)
        mouseClick(back)
        showsPage("homeScreen")
        compare(AppRouter.depth, 1)
        compare(stack.depth, 1)
    }

    // A screen opened as the only page (from a link, or after home replaced the stack) still
    // leads home.
    function test_aScreenOpenedAloneLeadsHome_data() {
        return [
            { tag: "peers", location: "/peers", page: "peersScreen" },
            { tag: "settings", location: "/settings", page: "settingsScreen" },
            { tag: "downloads", location: "/downloads", page: "downloadsScreen" },
            { tag: "transfer", location: "/transfer/1718000000000", page: "transferDetailsScreen" },
            { tag: "unknown", location: "/nowhere", page: "pageNotFound" }
        ]
    }
    function test_aScreenOpenedAloneLeadsHome(data) {
        verify(AppRouter.go(data.location))
        showsPage(data.page)
        const back = findChild(stack.currentItem, "backButton")
        verify(back && back.visible, "a way back")
        mouseClick(back)
        showsPage("homeScreen")
        compare(AppRouter.depth, 1)
        compare(findChild(stack.currentItem, "backButton").visible, false)
    }

    function test_replaceSwapsTheTopPage() {
        AppRouter.push("/downloads")
        AppRouter.replace("/download-history")
        showsPage("downloadHistoryScreen")
        compare(stack.depth, 2)
        AppRouter.go("/settings")
        showsPage("settingsScreen")
        compare(stack.depth, 1)
    }
}
