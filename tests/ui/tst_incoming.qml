import QtQuick
import QtQuick.Controls
import QtTest
import QuillFerry
import QuillFerry.Test

// The question about a push: it appears over the window while one waits, shows what the other
// device sent as plain text, and every answer reaches the device that asked.
TestCase {
    id: testCase
    name: "IncomingRequest"
    width: 800
    height: 600
    visible: true
    when: windowShown

    Component {
        id: dialogComponent
        IncomingRequestDialog {}
    }

    function init() {
        TransferWorld.reset()
    }

    function shownDialog() {
        const dialog = createTemporaryObject(dialogComponent, testCase)
        verify(dialog)
        return dialog
    }

    function button(dialog, name) {
        const found = findChild(dialog.contentItem, name)
        verify(found, name)
        return found
    }

    function discover(id, name, address) {
        TransferWorld.addPeerWithKey(id, name, address)
        tryVerify(function () { return TransferWorld.peer(id) !== undefined && TransferWorld.peer(id) !== null }, 3000)
    }

    function valueOf(dialog, name) {
        return findChild(dialog.contentItem, name + "Value").text
    }

    function test_hiddenWhileNothingWaits() {
        const dialog = shownDialog()
        verify(!dialog.visible)
        TransferWorld.askAboutPush("laptop", "Laptop", "report.pdf", 2048, "10.0.0.5")
        tryVerify(function () { return dialog.opened }, 3000)
        compare(valueOf(dialog, "sender"), "Laptop")
        compare(valueOf(dialog, "file"), "report.pdf")
        compare(valueOf(dialog, "size"), "2.0 KB")
        // Not discovered there: no key to show or trust.
        compare(valueOf(dialog, "fingerprint"), "Not announced")
        verify(!button(dialog, "acceptAndTrustButton").visible)
    }

    function test_answers_data() {
        return [
            { tag: "accept", button: "acceptButton", answer: "accepted", trusted: [] },
            { tag: "decline", button: "declineButton", answer: "declined", trusted: [] },
            { tag: "accept and trust", button: "acceptAndTrustButton", answer: "accepted",
              trusted: ["laptop:unverified"] }
        ]
    }
    function test_answers(data) {
        discover("laptop", "Laptop", "10.0.0.5")
        const dialog = shownDialog()
        const first = TransferWorld.askAboutPush("laptop", "Laptop", "report.pdf", 2048, "10.0.0.5")
        const second = TransferWorld.askAboutPush("phone", "<b>Phone</b>", "text_1.txt", 5, "10.0.0.6", "Hi there")
        tryVerify(function () { return dialog.opened }, 3000)
        compare(valueOf(dialog, "fingerprint"), "fp-laptop")
        compare(findChild(dialog.contentItem, "incomingMoreWaiting").text, "1 more waiting")
        const chosen = button(dialog, data.button)
        verify(chosen.visible)
        verify(chosen.Accessible.name !== "")
        mouseClick(chosen)
        compare(TransferWorld.pushAnswers(), [first + ":" + data.answer])
        compare(TransferWorld.trustedPeers(), data.trusted)

        // The next question follows, its sender's text shown as it is, never as markup.
        tryCompare(findChild(dialog.contentItem, "senderValue"), "text", "<b>Phone</b>")
        compare(findChild(dialog.contentItem, "senderValue").textFormat, Text.PlainText)
        compare(valueOf(dialog, "preview"), "Hi there")
        // The name its sender made up for the text says nothing more.
        compare(findChild(dialog.contentItem, "fileValue").visible, false)
        compare(findChild(dialog.contentItem, "incomingMoreWaiting").visible, false)
        mouseClick(button(dialog, "declineButton"))
        compare(TransferWorld.pushAnswers(), [first + ":" + data.answer, second + ":declined"])
        tryVerify(function () { return !dialog.visible }, 3000)
    }

    function test_keyboard() {
        discover("laptop", "Laptop", "10.0.0.5")
        const dialog = shownDialog()
        const id = TransferWorld.askAboutPush("laptop", "Laptop", "report.pdf", 2048, "10.0.0.5")
        tryVerify(function () { return dialog.opened }, 3000)
        // A question starts on the harmless answer, and Escape answers nothing.
        tryVerify(function () { return button(dialog, "declineButton").activeFocus }, 3000)
        keyClick(Qt.Key_Escape)
        verify(dialog.visible)
        compare(TransferWorld.pushAnswers(), [])
        keyClick(Qt.Key_Tab)
        verify(button(dialog, "acceptButton").activeFocus)
        keyClick(Qt.Key_Tab)
        verify(button(dialog, "acceptAndTrustButton").activeFocus)
        keyClick(Qt.Key_Backtab)
        verify(button(dialog, "acceptButton").activeFocus)
        keyClick(Qt.Key_Return)
        compare(TransferWorld.pushAnswers(), [id + ":accepted"])
        compare(TransferWorld.trustedPeers(), [])
    }
}
