import QtQuick
import QtQuick.Controls
import QtTest
import QuillFerry
import QuillFerry.Test

TestCase {
    id: testCase
    name: "Home"
    width: 900
    height: 1400
    visible: true
    when: windowShown

    Component { id: homeComponent; HomeScreen { anchors.fill: parent } }
    Component { id: detailsComponent; TransferDetailsScreen { anchors.fill: parent } }

    property var screen

    function init() {
        TransferWorld.reset()
        AppRouter.go("/")
        screen = createTemporaryObject(homeComponent, testCase)
        waitForRendering(screen)
    }

    function find(name, root) {
        const item = findChild(root || screen, name)
        verify(item, "found " + name)
        return item
    }

    function openDialog(name) {
        const dialog = find(name)
        tryVerify(function () { return dialog.opened }, 3000, name + " opens")
        return dialog
    }

    function closed(dialog) {
        tryVerify(function () { return !dialog.visible }, 3000, "dialog closes")
    }

    function typeText(text) {
        for (let i = 0; i < text.length; ++i)
            keyClick(text[i] === " " ? Qt.Key_Space : text[i])
    }

    function click(item) {
        verify(item.visible, item.objectName + " is shown")
        mouseClick(item)
    }

    function resultMessage() {
        tryVerify(function () { return screen.lastDialog && screen.lastDialog.opened }, 10000, "a result dialog opens")
        return screen.lastDialog.message
    }

    // Picking (or dropping) three files and choosing a PIN typed with spaces around it.
    function test_shareThreeFilesWithPin() {
        const urls = [TransferWorld.makeFile("a.png", 10), TransferWorld.makeFile("b.pdf", 2048),
                      TransferWorld.makeFile("c", 5)]
        screen.shareUrls(urls)
        const dialog = openDialog("pinOptionDialog")
        click(find("pinSwitch", dialog.contentItem))
        const field = find("pinField", dialog.contentItem)
        tryVerify(function () { return field.activeFocus })
        typeText(" 4711 ")
        click(find("pinContinueButton", dialog.contentItem))
        closed(dialog)
        compare(resultMessage(), "Shared 3 files successfully! Other devices can now download them.")
        compare(TransferWorld.sharedNames(), ["a.png", "b.pdf", "c"])
        verify(TransferWorld.sharedAccepts(1, "4711"))
        verify(!TransferWorld.sharedAccepts(1, " 4711 "))
        tryCompare(find("sharedItems"), "count", 3)
        const pdfIcon = findChild(find("sharedItems").itemAt(1), "fileIcon")
        verify(pdfIcon.source.toString().endsWith("file_pdf.svg"))
        verify(findChild(find("sharedItems").itemAt(1), "pinBadge").visible)
        compare(find("emptyState").visible, false)
    }

    // The Share File button opens the picker; the files it returns go through the PIN option
    // dialog like dropped ones, and a picker closed without a choice shares nothing.
    function test_filePickerFeedsTheShareFlow() {
        const url = TransferWorld.makeFile("picked.pdf", 64)
        click(find("shareFileButton"))
        const picker = find("filePicker")
        tryVerify(function () { return picker.visible }, 3000, "the picker opens")
        picker.reject()
        tryVerify(function () { return !picker.visible })
        wait(100)
        verify(!find("pinOptionDialog").visible)

        click(find("shareFileButton"))
        tryVerify(function () { return picker.visible }, 3000, "the picker opens again")
        // The picker's own list (no desktop portal runs here): open the folder, double-click the file.
        picker.currentFolder = url.toString().substring(0, url.toString().lastIndexOf("/"))
        const list = findChild(testCase.Overlay.overlay, "fileDialogListView")
        verify(list, "the picker's file list")
        let fileRow = null
        tryVerify(function () {
            for (let i = 0; i < list.count; ++i) {
                const row = list.itemAtIndex(i)
                if (row && row.fileName === "picked.pdf")
                    fileRow = row
            }
            return fileRow !== null
        }, 5000, "the file is listed")
        mouseDoubleClickSequence(fileRow)
        tryVerify(function () { return !picker.visible })
        const dialog = openDialog("pinOptionDialog")
        click(find("pinSwitch", dialog.contentItem))
        tryVerify(function () { return find("pinField", dialog.contentItem).activeFocus })
        typeText("2580")
        click(find("pinContinueButton", dialog.contentItem))
        closed(dialog)
        resultMessage()
        compare(TransferWorld.sharedNames(), ["picked.pdf"])
        verify(TransferWorld.sharedAccepts(0, "2580"))
    }

    function test_blankPinKeepsTheDialogOpen_data() {
        return [ { tag: "empty", typed: "" }, { tag: "spaces", typed: "   " } ]
    }
    function test_blankPinKeepsTheDialogOpen(data) {
        screen.shareUrls([TransferWorld.makeFile("x.txt", 3)])
        const dialog = openDialog("pinOptionDialog")
        click(find("pinSwitch", dialog.contentItem))
        typeText(data.typed)
        click(find("pinContinueButton", dialog.contentItem))
        wait(200)
        verify(dialog.opened)
        compare(TransferWorld.sharedNames(), [])
        keyClick(Qt.Key_Escape)
        closed(dialog)
        compare(TransferWorld.sharedNames(), [])
    }

    // The share-text dialog opens empty, also after a text was typed and its sharing cancelled
    // at the PIN question; what is shared is the text of the last opening.
    function test_shareTextDialogOpensEmpty() {
        click(find("shareTextButton"))
        let dialog = openDialog("shareTextDialog")
        tryVerify(function () { return find("shareTextField", dialog.contentItem).activeFocus })
        typeText("meeting at noon")
        click(find("textShareButton", dialog.contentItem))
        closed(dialog)
        const pinDialog = openDialog("pinOptionDialog")
        click(find("pinCancelButton", pinDialog.contentItem))
        closed(pinDialog)
        compare(TransferWorld.sharedNames(), [])

        click(find("shareTextButton"))
        dialog = openDialog("shareTextDialog")
        compare(find("shareTextField", dialog.contentItem).text, "")
        tryVerify(function () { return find("shareTextField", dialog.contentItem).activeFocus })
        typeText("lunch moved")
        click(find("textShareButton", dialog.contentItem))
        closed(dialog)
        const again = openDialog("pinOptionDialog")
        click(find("pinContinueButton", again.contentItem))
        compare(resultMessage(), "Text shared successfully! Other devices can now download it.")
        compare(TransferWorld.sharedText(0), "lunch moved")
        verify(!TransferWorld.sharedIsProtected(0))
        compare(screen.viewModel.textBuffer, "")
    }

    function dismissResult() {
        resultMessage()
        click(findChild(screen.lastDialog.contentItem, "confirmButton"))
        tryVerify(function () { return !screen.lastDialog || !screen.lastDialog.visible })
    }

    // Sharing a second item after a first one with PIN 1111 (shared or cancelled): the PIN
    // option dialog opens unprotected and empty, and 2222 is the second item's PIN, not "111122".
    function test_pinOptionDialogOpensEmpty_data() {
        return [
            { tag: "after sharing", firstButton: "pinContinueButton", firstShared: ["one.txt"] },
            { tag: "after cancelling", firstButton: "pinCancelButton", firstShared: [] }
        ]
    }
    function test_pinOptionDialogOpensEmpty(data) {
        screen.shareUrls([TransferWorld.makeFile("one.txt", 3)])
        let dialog = openDialog("pinOptionDialog")
        click(find("pinSwitch", dialog.contentItem))
        tryVerify(function () { return find("pinField", dialog.contentItem).activeFocus })
        typeText("1111")
        click(find(data.firstButton, dialog.contentItem))
        closed(dialog)
        if (data.firstShared.length > 0)
            dismissResult()
        compare(TransferWorld.sharedNames(), data.firstShared)

        screen.shareUrls([TransferWorld.makeFile("two.txt", 3)])
        dialog = openDialog("pinOptionDialog")
        verify(!find("pinSwitch", dialog.contentItem).checked)
        compare(find("pinField", dialog.contentItem).text, "")
        click(find("pinSwitch", dialog.contentItem))
        tryVerify(function () { return find("pinField", dialog.contentItem).activeFocus })
        typeText("2222")
        click(find("pinContinueButton", dialog.contentItem))
        closed(dialog)
        resultMessage()
        const index = data.firstShared.length
        compare(TransferWorld.sharedNames(), data.firstShared.concat(["two.txt"]))
        verify(TransferWorld.sharedAccepts(index, "2222"))
        verify(!TransferWorld.sharedAccepts(index, "111122"))
    }

    // A PIN option dialog dismissed with Escape shares nothing, even when its last showing
    // ended with a PIN.
    function test_dismissedPinDialogSharesNothing() {
        screen.shareUrls([TransferWorld.makeFile("one.txt", 3)])
        let dialog = openDialog("pinOptionDialog")
        click(find("pinSwitch", dialog.contentItem))
        tryVerify(function () { return find("pinField", dialog.contentItem).activeFocus })
        typeText("1111")
        click(find("pinContinueButton", dialog.contentItem))
        closed(dialog)
        dismissResult()

        screen.shareUrls([TransferWorld.makeFile("two.txt", 3)])
        dialog = openDialog("pinOptionDialog")
        keyClick(Qt.Key_Escape)
        closed(dialog)
        wait(200)
        compare(TransferWorld.sharedNames(), ["one.txt"])
    }

    // The send-text dialog of a device card opens empty after a cancelled text.
    function test_sendTextDialogOpensEmpty() {
        TransferWorld.addServingPeer("studio", "Studio Laptop")
        const cards = find("peerCards")
        tryCompare(cards, "count", 1)
        click(findChild(cards.itemAt(0), "sendTextButton"))
        let dialog = openDialog("sendTextDialog")
        tryVerify(function () { return find("sendTextField", dialog.contentItem).activeFocus })
        typeText("draft")
        keyClick(Qt.Key_Escape)
        closed(dialog)
        click(findChild(cards.itemAt(0), "sendTextButton"))
        dialog = openDialog("sendTextDialog")
        compare(find("sendTextField", dialog.contentItem).text, "")
        keyClick(Qt.Key_Escape)
        closed(dialog)
        compare(TransferWorld.received().length, 0)
    }

    function test_onlySpacesShareNothing() {
        click(find("shareTextButton"))
        const dialog = openDialog("shareTextDialog")
        typeText("    ")
        click(find("textShareButton", dialog.contentItem))
        closed(dialog)
        wait(200)
        verify(!find("pinOptionDialog").opened)
        compare(TransferWorld.sharedNames(), [])
    }

    function test_removeAsksFirst_data() {
        return [
            { tag: "remove", button: "removeConfirmButton", left: [] },
            { tag: "cancel", button: "removeCancelButton", left: ["keep.txt"] }
        ]
    }
    function test_removeAsksFirst(data) {
        screen.shareUrls([TransferWorld.makeFile("keep.txt", 3)])
        const pinDialog = openDialog("pinOptionDialog")
        click(find("pinContinueButton", pinDialog.contentItem))
        resultMessage()
        click(findChild(screen.lastDialog.contentItem, "confirmButton"))
        tryVerify(function () { return !screen.lastDialog || !screen.lastDialog.visible })
        tryCompare(find("sharedItems"), "count", 1)
        click(findChild(find("sharedItems").itemAt(0), "removeSharedButton"))
        const dialog = openDialog("removeDialog")
        click(find(data.button, dialog.contentItem))
        closed(dialog)
        compare(TransferWorld.sharedNames(), data.left)
        tryCompare(find("sharedItems"), "count", data.left.length)
    }

    function test_deviceCards() {
        verify(find("emptyState").visible)
        TransferWorld.addPeer("p0", "", "10.0.0.10")
        for (let i = 1; i < 7; ++i)
            TransferWorld.addPeer("p" + i, "laptop " + i, "10.0.0." + (10 + i))
        tryCompare(find("peerCards"), "count", 5)
        compare(find("emptyState").visible, false)
        const letters = []
        for (let i = 0; i < 5; ++i)
            letters.push(findChild(find("peerCards").itemAt(i), "avatarLetter").text)
        compare(letters.sort(), ["?", "L", "L", "L", "L"])
        verify(findChild(screen, "viewAllPeersButton").visible)
        compare(screen.viewModel.devicesFoundText, "7 devices found")
    }

    // Rows follow the controller: pausing a running job turns its pause button into resume.
    function test_activeTransferActions() {
        TransferWorld.addJob("run", "inProgress", 1, 25)
        TransferWorld.addJob("done", "completed", 3, 100)
        TransferWorld.addJob("held", "paused", 1, 50)
        const active = find("activeTransfers")
        tryCompare(active, "count", 1)
        compare(find("recentTransfers").count, 1)
        compare(findChild(find("recentTransfers").itemAt(0), "transferTitle").text, "3 items")
        compare(findChild(find("recentTransfers").itemAt(0), "pauseButton").visible, false)
        const row = active.itemAt(0)
        click(findChild(row, "pauseButton"))
        compare(TransferWorld.jobState("run"), "paused")
        tryCompare(active, "count", 0)
    }

    function test_detailsOfAPausedJob_data() {
        return [
            { tag: "confirm", answer: "confirmButton", state: "cancelled", leaves: true },
            { tag: "decline", answer: "cancelButton", state: "paused", leaves: false }
        ]
    }
    function test_detailsOfAPausedJob(data) {
        TransferWorld.addJob("held", "paused", 2, 50)
        AppRouter.go("/transfer/held")
        const details = createTemporaryObject(detailsComponent, testCase, { route: AppRouter.current })
        waitForRendering(details)
        compare(find("facts", details).count, 5)
        compare(find("detailsPercent", details).text, "50.0%")
        verify(find("detailsResumeButton", details).visible)
        compare(find("detailsPauseButton", details).visible, false)
        click(find("detailsCancelButton", details))
        const dialog = find("cancelTransferDialog", details)
        tryVerify(function () { return dialog.opened })
        click(find(data.answer, dialog.contentItem))
        closed(dialog)
        compare(TransferWorld.jobState("held"), data.state)
        compare(AppRouter.current.location === "/", data.leaves)
    }

    function test_detailsOfAnUnknownJob() {
        AppRouter.go("/transfer/none")
        const details = createTemporaryObject(detailsComponent, testCase, { route: AppRouter.current })
        verify(find("notFound", details).visible)
    }

    // A device card pushes a text to that device; the job runs among the active transfers and
    // ends among the recent ones, and the device stores the text.
    function test_sendTextToADevice() {
        TransferWorld.addServingPeer("studio", "Studio Laptop")
        const cards = find("peerCards")
        tryCompare(cards, "count", 1)
        click(findChild(cards.itemAt(0), "sendTextButton"))
        const dialog = openDialog("sendTextDialog")
        tryVerify(function () { return find("sendTextField", dialog.contentItem).activeFocus })
        typeText("see you at five")
        click(find("sendTextConfirmButton", dialog.contentItem))
        closed(dialog)
        tryCompare(find("recentTransfers"), "count", 1, 10000)
        compare(findChild(find("recentTransfers").itemAt(0), "stateChip").children[0].text, "Completed")
        compare(TransferWorld.received().length, 1)
        verify(TransferWorld.received()[0].endsWith(":15"))
    }

    // A send that cannot start says why in the interface's words; the peer's id and the
    // file's path stay in the log.
    function test_sendThatCannotStartShowsWhy_data() {
        return [
            { tag: "device left", peer: "gone", size: 3, message: "The device is no longer on the network." },
            { tag: "empty file", peer: "studio", size: 0, message: "Empty files cannot be sent." }
        ]
    }
    function test_sendThatCannotStartShowsWhy(data) {
        TransferWorld.addServingPeer("studio", "Studio Laptop")
        tryCompare(find("peerCards"), "count", 1)
        screen.viewModel.sendFiles(data.peer, [TransferWorld.makeFile("a.txt", data.size).toString().replace("file://", "")])
        compare(resultMessage(), data.message)
        compare(screen.lastDialog.title, "Sending Failed")
        compare(find("activeTransfers").count, 0)
    }

    // A send to a device that does not answer stops with its reason in sight; once the device
    // is back, Retry delivers it.
    function test_failedSendShowsItsReasonThenRetries() {
        TransferWorld.addPeer("desk", "Desk", "127.0.0.1", TransferWorld.closedPort())
        const cards = find("peerCards")
        tryCompare(cards, "count", 1)
        click(findChild(cards.itemAt(0), "sendTextButton"))
        const dialog = openDialog("sendTextDialog")
        tryVerify(function () { return find("sendTextField", dialog.contentItem).activeFocus })
        typeText("draft notes")
        click(find("sendTextConfirmButton", dialog.contentItem))
        closed(dialog)
        const stopped = find("stoppedTransfers")
        tryCompare(stopped, "count", 1, 10000)
        const row = stopped.itemAt(0)
        compare(findChild(row, "stateChip").children[0].text, "Failed")
        const reason = findChild(row, "transferReason")
        verify(reason.visible)
        // Said by the failure's kind in the interface language, not in the upload's own words.
        compare(reason.text, "Cannot connect to device. Make sure the app is running on the other device.")
        compare(findChild(row, "resumeButton").visible, false)
        verify(findChild(row, "removeButton").visible)
        compare(TransferWorld.received().length, 0)

        const unreachable = TransferWorld.peerPort("desk")
        TransferWorld.bringBackServing("desk")
        tryVerify(function () { const port = TransferWorld.peerPort("desk"); return port !== 0 && port !== unreachable },
                  5000, "the device is back")
        click(findChild(row, "retryButton"))
        tryCompare(find("recentTransfers"), "count", 1, 10000)
        compare(stopped.count, 0)
        compare(TransferWorld.received().length, 1)
        verify(TransferWorld.received()[0].endsWith(":11"))
    }

    // Paused and failed jobs stay on home with the actions their state allows.
    function test_stoppedJobsOfferTheirActions_data() {
        return [
            { tag: "paused", state: "paused", shown: ["resumeButton", "removeButton", "cancelButton"],
              hidden: ["retryButton", "pauseButton", "reasonRow"], reason: "" },
            { tag: "failed", state: "failed", shown: ["retryButton", "removeButton", "reasonRow"],
              hidden: ["resumeButton", "pauseButton", "cancelButton"], reason: "The device did not answer in time." }
        ]
    }
    function test_stoppedJobsOfferTheirActions(data) {
        TransferWorld.addJob("held", data.state, 1, 30)
        const stopped = find("stoppedTransfers")
        tryCompare(stopped, "count", 1)
        compare(find("activeTransfers").count, 0)
        const row = stopped.itemAt(0)
        for (const name of data.shown)
            verify(findChild(row, name).visible, name + " is shown")
        for (const name of data.hidden)
            compare(findChild(row, name).visible, false, name + " is hidden")
        compare(findChild(row, "transferReason").text, data.reason)
        click(findChild(row, "removeButton"))
        tryCompare(stopped, "count", 0)
        compare(TransferWorld.jobState("held"), "")
        verify(find("emptyState").visible)
    }

    // The details of a failed job say why it stopped; Remove takes it away and leaves the page.
    function test_detailsOfAFailedJob() {
        TransferWorld.addJob("broken", "failed", 1, 12)
        AppRouter.go("/")
        AppRouter.push("/transfer/broken")
        const details = createTemporaryObject(detailsComponent, testCase, { route: AppRouter.current })
        waitForRendering(details)
        verify(find("detailsReason", details).visible)
        compare(find("detailsReasonText", details).text, "The device did not answer in time.")
        compare(find("facts", details).count, 5) // the reason is said once
        verify(find("detailsRetryButton", details).visible)
        verify(find("detailsRemoveButton", details).visible)
        compare(find("detailsResumeButton", details).visible, false)
        compare(find("detailsCancelButton", details).visible, false)
        click(find("detailsRemoveButton", details))
        compare(TransferWorld.jobState("broken"), "")
        compare(AppRouter.current.location, "/")
        compare(AppRouter.depth, 1)
    }

    // Arrows that point along the reading direction turn round right to left.
    function test_arrowsFollowTheReadingDirection_data() {
        return [
            { tag: "left to right", mirrored: false, arrow: "arrow_forward.svg" },
            { tag: "right to left", mirrored: true, arrow: "arrow_back.svg" }
        ]
    }
    function test_arrowsFollowTheReadingDirection(data) {
        TransferWorld.addPeer("p1", "Laptop", "10.0.0.11")
        tryCompare(find("peerCards"), "count", 1)
        screen.LayoutMirroring.enabled = data.mirrored
        screen.LayoutMirroring.childrenInherit = true
        verify(find("viewAllDownloadsButton").icon.source.toString().endsWith(data.arrow))
        const send = findChild(find("peerCards").itemAt(0), "sendFilesButton")
        compare(send.contentItem.mirror, data.mirrored)
    }
}
