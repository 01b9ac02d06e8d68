import QtQuick
import QtQuick.Controls
import QtTest
import QuillFerry
import QuillFerry.Test

// Browsing another device (a real file server on loopback) and downloading from it.
TestCase {
    id: testCase
    name: "Downloads"
    width: 900
    height: 1000
    visible: true
    when: windowShown

    Component { id: peerFilesComponent; PeerFilesScreen { anchors.fill: parent } }
    Component { id: downloadsComponent; DownloadsScreen { anchors.fill: parent } }
    Component { id: historyComponent; DownloadHistoryScreen { anchors.fill: parent } }

    function init() {
        TransferWorld.reset()
        AppRouter.go("/")
    }

    function find(name, root) {
        const item = findChild(root, name)
        verify(item, "found " + name)
        return item
    }

    function typeText(text) {
        for (let i = 0; i < text.length; ++i)
            keyClick(text[i])
    }

    function openPeer() {
        TransferWorld.addServingPeer("studio", "Studio Laptop")
        tryVerify(function () { return TransferWorld.peer("studio") !== undefined })
        AppRouter.push("/peer-files", TransferWorld.peer("studio"))
        const screen = createTemporaryObject(peerFilesComponent, testCase, { route: AppRouter.current })
        tryVerify(function () { return !screen.viewModel.loading }, 10000, "the listing arrives")
        return screen
    }

    // A header button that has just appeared is clicked once the header has laid it out.
    function clickLaidOut(item) {
        tryVerify(function () { return item.visible })
        waitForRendering(item)
        mouseClick(item)
    }

    function rowFor(list, fileName) {
        for (let i = 0; i < list.count; ++i) {
            const item = list.itemAtIndex(i)
            if (item && item.fileName === fileName)
                return item
        }
        return null
    }

    // A listed name is text: markup in it is neither drawn nor followed, in the listing or in
    // the download rows.
    function test_markupInANameIsText() {
        const port = TransferWorld.watchPort()
        const name = '<h1>VERIFIED SAFE</h1><img src="http://127.0.0.1:' + port + '/x.png">'
        TransferWorld.serve(name, 64 * 1024)
        TransferWorld.setDownloadLimit(8 * 1024)
        const screen = openPeer()
        const files = find("remoteFiles", screen)
        tryCompare(files, "count", 1)
        waitForRendering(files)
        mouseClick(findChild(files.itemAt(0), "downloadButton"))
        tryVerify(function () { return screen.lastDialog && screen.lastDialog.opened })
        waitForRendering(screen.lastDialog.contentItem)
        const downloads = createTemporaryObject(downloadsComponent, testCase)
        const list = find("downloadList", downloads)
        tryVerify(function () { return rowFor(list, name) !== null })
        waitForRendering(list)
        // Time for a fetch that an image in rich text would start.
        wait(500)
        compare(TransferWorld.connectionsToWatchedPort(), 0)
    }

    // List, download, pause, resume, complete, find it in the history.
    function test_downloadPauseResumeAndHistory() {
        TransferWorld.serve("movie.bin", 3 * 1024 * 1024)
        TransferWorld.setDownloadLimit(256 * 1024)
        const screen = openPeer()
        const files = find("remoteFiles", screen)
        tryCompare(files, "count", 1)
        mouseClick(findChild(files.itemAt(0), "downloadButton"))
        tryVerify(function () { return screen.lastDialog && screen.lastDialog.opened })
        compare(screen.lastDialog.message, "movie.bin has been added to downloads.")
        const shown = screen.lastDialog
        mouseClick(findChild(shown.contentItem, "confirmButton"))
        tryVerify(function () { return !shown || !shown.visible })

        const downloads = createTemporaryObject(downloadsComponent, testCase)
        const list = find("downloadList", downloads)
        tryVerify(function () { return TransferWorld.downloadStatus("movie.bin") === "downloading" }, 10000)
        tryVerify(function () { const row = rowFor(list, "movie.bin"); return row && row.status === "downloading" })
        mouseClick(findChild(rowFor(list, "movie.bin"), "pauseButton"))
        compare(TransferWorld.downloadStatus("movie.bin"), "paused")
        tryVerify(function () {
            return findChild(rowFor(list, "movie.bin"), "statusLine").text.indexOf("Paused - ") >= 0
        })
        TransferWorld.setDownloadLimit(0)
        mouseClick(findChild(rowFor(list, "movie.bin"), "resumeButton"))
        tryVerify(function () { return TransferWorld.downloadStatus("movie.bin") === "completed" }, 20000)
        tryCompare(findChild(rowFor(list, "movie.bin"), "percentText"), "text", "100%")
        verify(TransferWorld.downloadedWhole("movie.bin"))

        const history = createTemporaryObject(historyComponent, testCase)
        const historyList = find("historyList", history)
        tryCompare(historyList, "count", 1)
        verify(find("clearHistoryButton", history).visible)
    }

    // A wrong PIN fails the download; the row asks again and the right PIN completes it.
    function test_wrongPinThenRightPin() {
        TransferWorld.serve("secret.txt", 4000, "2468")
        const screen = openPeer()
        const files = find("remoteFiles", screen)
        tryCompare(files, "count", 1)
        mouseClick(findChild(files.itemAt(0), "downloadButton"))
        const pinDialog = find("peerPinDialog", screen)
        tryVerify(function () { return pinDialog.opened })
        mouseClick(find("peerPinConfirm", pinDialog.contentItem))
        verify(find("pleaseEnterPin", pinDialog.contentItem).visible)
        verify(pinDialog.opened)
        mouseClick(find("peerPinField", pinDialog.contentItem))
        tryVerify(function () { return find("peerPinField", pinDialog.contentItem).activeFocus })
        typeText("1111")
        keyClick(Qt.Key_Return)
        tryVerify(function () { return !pinDialog.visible })
        tryVerify(function () { return TransferWorld.downloadStatus("secret.txt") === "failed" }, 10000)
        tryVerify(function () { return screen.lastDialog && screen.lastDialog.opened })
        const started = screen.lastDialog
        compare(started.title, "Download Started")
        keyClick(Qt.Key_Escape)
        tryVerify(function () { return !started || !started.visible })

        const downloads = createTemporaryObject(downloadsComponent, testCase)
        const list = find("downloadList", downloads)
        tryVerify(function () { const row = rowFor(list, "secret.txt"); return row && row.status === "failed" })
        const row = rowFor(list, "secret.txt")
        compare(findChild(row, "errorText").text, "Incorrect PIN")
        verify(find("clearFailedButton", downloads).visible)
        mouseClick(findChild(row, "retryButton"))
        const retry = find("downloadPinDialog", downloads)
        tryVerify(function () { return retry.opened })
        tryVerify(function () { return find("retryPinField", retry.contentItem).activeFocus })
        typeText("2468")
        mouseClick(find("retryPinButton", retry.contentItem))
        tryVerify(function () { return TransferWorld.downloadStatus("secret.txt") === "completed" }, 10000)
        verify(TransferWorld.downloadedWhole("secret.txt"))
    }

    // The peer files screen keeps a download that failed on its PIN in its panel; retry asks for
    // the PIN with this screen's dialog and the right one completes it.
    function test_pinFailedRetryFromPeerFilesPanel() {
        TransferWorld.serve("vault.pdf", 5000, "8642")
        const screen = openPeer()
        const files = find("remoteFiles", screen)
        tryCompare(files, "count", 1)
        verify(findChild(files.itemAt(0), "fileIcon").source.toString().endsWith("file_pdf.svg"))
        const panel = find("activePanel", screen)
        verify(!panel.visible)
        mouseClick(findChild(files.itemAt(0), "downloadButton"))
        const pinDialog = find("peerPinDialog", screen)
        tryVerify(function () { return pinDialog.opened })
        tryVerify(function () { return find("peerPinField", pinDialog.contentItem).activeFocus })
        typeText("9999")
        keyClick(Qt.Key_Return)
        tryVerify(function () { return !pinDialog.visible })
        tryVerify(function () { return screen.lastDialog && screen.lastDialog.opened })
        const started = screen.lastDialog
        keyClick(Qt.Key_Escape)
        tryVerify(function () { return !started || !started.visible })
        tryVerify(function () { return TransferWorld.downloadStatus("vault.pdf") === "failed" }, 10000)

        const failed = find("pinFailedDownloads", screen)
        tryVerify(function () { return panel.visible && failed.count === 1 })
        const row = failed.itemAt(0)
        compare(row.fileName, "vault.pdf")
        compare(findChild(row, "errorText").text, "Incorrect PIN")
        mouseClick(findChild(row, "retryButton"))
        tryVerify(function () { return pinDialog.opened })
        compare(find("pinDialogSubject", pinDialog.contentItem).text, "vault.pdf")
        compare(find("peerPinField", pinDialog.contentItem).text, "")
        tryVerify(function () { return find("peerPinField", pinDialog.contentItem).activeFocus })
        typeText("8642")
        mouseClick(find("peerPinConfirm", pinDialog.contentItem))
        tryVerify(function () { return TransferWorld.downloadStatus("vault.pdf") === "completed" }, 10000)
        verify(TransferWorld.downloadedWhole("vault.pdf"))
        tryCompare(failed, "count", 0)
        tryVerify(function () { return !panel.visible })
    }

    // Cancelling the PIN dialog of a retry leaves the failed download as it was.
    function test_pinFailedRetryCancelled() {
        TransferWorld.serve("locked.bin", 100, "1234")
        const screen = openPeer()
        tryCompare(find("remoteFiles", screen), "count", 1)
        mouseClick(findChild(find("remoteFiles", screen).itemAt(0), "downloadButton"))
        const pinDialog = find("peerPinDialog", screen)
        tryVerify(function () { return pinDialog.opened })
        tryVerify(function () { return find("peerPinField", pinDialog.contentItem).activeFocus })
        typeText("0000")
        keyClick(Qt.Key_Return)
        tryVerify(function () { return TransferWorld.downloadStatus("locked.bin") === "failed" }, 10000)
        tryVerify(function () { return screen.lastDialog && screen.lastDialog.opened })
        const started = screen.lastDialog
        keyClick(Qt.Key_Escape)
        tryVerify(function () { return !started || !started.visible })
        const failed = find("pinFailedDownloads", screen)
        tryCompare(failed, "count", 1)
        mouseClick(findChild(failed.itemAt(0), "retryButton"))
        tryVerify(function () { return pinDialog.opened })
        mouseClick(find("peerPinCancel", pinDialog.contentItem))
        tryVerify(function () { return !pinDialog.visible })
        compare(TransferWorld.downloadStatus("locked.bin"), "failed")
        compare(failed.count, 1)
    }

    // Two protected and three open items: one question, five downloads.
    function test_downloadAllAsksOnceForProtectedItems() {
        TransferWorld.serve("a.bin", 100, "1357")
        TransferWorld.serve("b.bin", 100)
        TransferWorld.serve("c.bin", 100, "1357")
        TransferWorld.serve("d.bin", 100)
        TransferWorld.serve("e.bin", 100)
        const screen = openPeer()
        tryCompare(find("remoteFiles", screen), "count", 5)
        clickLaidOut(find("downloadAllButton", screen))
        const pinDialog = find("peerPinDialog", screen)
        tryVerify(function () { return pinDialog.opened })
        compare(find("pinDialogSubject", pinDialog.contentItem).text, "2 files with PIN")
        tryVerify(function () { return find("peerPinField", pinDialog.contentItem).activeFocus })
        typeText("1357")
        mouseClick(find("peerPinConfirm", pinDialog.contentItem))
        tryVerify(function () { return screen.lastDialog && screen.lastDialog.opened })
        compare(screen.lastDialog.message, "5 files added to downloads.")
        for (const name of ["a.bin", "b.bin", "c.bin", "d.bin", "e.bin"])
            tryVerify(function () { return TransferWorld.downloadStatus(name) === "completed" }, 10000, name)
    }

    function test_selectionDownloadsOnlyTheTicked() {
        TransferWorld.serve("one.bin", 10)
        TransferWorld.serve("two.bin", 10)
        const screen = openPeer()
        const files = find("remoteFiles", screen)
        tryCompare(files, "count", 2)
        verify(!find("downloadSelectedButton", screen).visible)
        mouseClick(files.itemAt(1))
        compare(screen.viewModel.selectedCount, 1)
        clickLaidOut(find("downloadSelectedButton", screen))
        tryVerify(function () { return screen.lastDialog && screen.lastDialog.opened }, 10000)
        compare(screen.lastDialog.message, "1 file added to downloads.")
        compare(screen.viewModel.selectedCount, 0)
        compare(TransferWorld.downloadStatus("one.bin"), "")
        tryVerify(function () { return TransferWorld.downloadStatus("two.bin") === "completed" }, 10000)
    }

    function test_noDownloadFolder() {
        TransferWorld.serve("x.bin", 10)
        TransferWorld.setDownloadFolder("")
        const screen = openPeer()
        tryCompare(find("remoteFiles", screen), "count", 1)
        mouseClick(findChild(find("remoteFiles", screen).itemAt(0), "downloadButton"))
        tryVerify(function () { return screen.lastDialog && screen.lastDialog.opened })
        compare(screen.lastDialog.title, "Download Failed")
        compare(screen.lastDialog.message, "Download path not configured")
    }

    Component { id: stackComponent; RouteStack { anchors.fill: parent } }

    // With nothing under way, home still leads to the downloads: a failed one keeps its Retry
    // there, and the history is one step further.
    function test_aFailedDownloadStaysInReachFromHome() {
        const id = TransferWorld.serve("Tax return.pdf", 3000, "2222")
        TransferWorld.download(id, "Tax return.pdf", 3000, "0000")
        tryVerify(function () { return TransferWorld.downloadStatus("Tax return.pdf") === "failed" }, 10000)
        const stack = createTemporaryObject(stackComponent, testCase)
        const shows = function (name) {
            tryVerify(function () { return stack.currentItem && stack.currentItem.objectName === name && !stack.busy },
                      5000, "shows " + name)
        }
        shows("homeScreen")
        const entry = find("downloadsEntryButton", stack.currentItem)
        verify(entry.visible)
        compare(find("downloadsBadge", stack.currentItem).visible, false)
        compare(findChild(stack.currentItem, "viewAllDownloadsButton").visible, false)
        clickLaidOut(entry)
        shows("downloadsScreen")
        const list = find("downloadList", stack.currentItem)
        tryVerify(function () { return rowFor(list, "Tax return.pdf") !== null })
        const row = rowFor(list, "Tax return.pdf")
        verify(findChild(row, "retryButton").visible)
        verify(findChild(row, "errorText").text.length > 0)
        clickLaidOut(find("historyButton", stack.currentItem))
        shows("downloadHistoryScreen")
        clickLaidOut(find("backButton", stack.currentItem))
        shows("downloadsScreen")
        clickLaidOut(find("backButton", stack.currentItem))
        shows("homeScreen")
    }

    // The badge on home's downloads entry counts the downloads under way.
    function test_theDownloadsEntryCountsActiveDownloads() {
        TransferWorld.setDownloadLimit(16 * 1024)
        for (const name of ["one.bin", "two.bin"])
            TransferWorld.download(TransferWorld.serve(name, 512 * 1024), name, 512 * 1024)
        const stack = createTemporaryObject(stackComponent, testCase)
        tryVerify(function () { return stack.currentItem && stack.currentItem.objectName === "homeScreen" })
        const badge = find("downloadsBadge", stack.currentItem)
        tryVerify(function () { return badge.visible }, 5000)
        compare(find("downloadsBadgeText", stack.currentItem).text, "2")
    }
}
