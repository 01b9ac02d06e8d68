import QtQuick
import QtQuick.Controls
import QtTest
import QuillFerry
import QuillFerry.Test

TestCase {
    id: testCase
    name: "Peers"
    width: 900
    height: 700
    visible: true
    when: windowShown

    Component { id: stackComponent; RouteStack { anchors.fill: parent } }

    property var stack
    property var screen

    function init() {
        TestWorld.reset()
        AppRouter.go("/")
        AppRouter.push("/peers")
        stack = createTemporaryObject(stackComponent, testCase)
        tryVerify(function () { return stack.currentItem && stack.currentItem.objectName === "peersScreen" && !stack.busy })
        screen = stack.currentItem
    }

    function cleanup() {
        // A dialog left open by a failed check must not cover the next test.
        if (screen && screen.currentDialog)
            screen.currentDialog.close()
    }

    function item(name) { return findChild(screen, name) }

    // The tile of a peer, once it is laid out and can be clicked.
    function tileOf(id) {
        tryVerify(function () { const t = item("peerTile_" + id); return t !== null && t.width > 0 && t.visible })
        waitForRendering(screen)
        return item("peerTile_" + id)
    }

    function openDialog() {
        tryVerify(function () { return screen.currentDialog !== null && screen.currentDialog.opened }, 3000)
        return screen.currentDialog
    }
    function noDialog() {
        tryVerify(function () { return screen.currentDialog === null }, 3000)
    }

    // Moves the focus with Tab from the screen's refresh button until target has it.
    function tabTo(target) {
        item("refreshButton").forceActiveFocus(Qt.TabFocusReason)
        for (let steps = 0; steps < 12 && !target.activeFocus; ++steps)
            keyClick(Qt.Key_Tab)
        verify(target.activeFocus, "Tab does not reach " + target.objectName)
    }

    function test_aTileOpensItsDetailsFromTheKeyboard_data() {
        return [
            { tag: "Return", key: Qt.Key_Return },
            { tag: "Enter", key: Qt.Key_Enter },
            { tag: "Space", key: Qt.Key_Space }
        ]
    }
    function test_aTileOpensItsDetailsFromTheKeyboard(data) {
        TestWorld.addPeer("p1", "Laptop", "10.0.0.2")
        const tile = tileOf("p1")
        compare(findChild(tile, "focusRing").visible, false)
        tabTo(tile)
        verify(findChild(tile, "focusRing").visible)
        compare(tile.Accessible.name, "Laptop")
        keyClick(data.key)
        compare(openDialog().title, "Laptop")
    }

    function test_theTilesFilesButtonFollowsTheTileInTheTabOrder() {
        TestWorld.addPeer("p1", "Laptop", "10.0.0.2")
        const tile = tileOf("p1")
        const files = findChild(tile, "viewFilesButton")
        tabTo(tile)
        keyClick(Qt.Key_Tab)
        verify(files.activeFocus)
        compare(files.Accessible.name, L10n.viewFiles)
        // Return on the files button is not a press on the tile around it.
        keyClick(Qt.Key_Return)
        compare(screen.currentDialog, null)
        keyClick(Qt.Key_Backtab)
        verify(tile.activeFocus)
    }

    function test_emptyStateSearchesAgain() {
        verify(item("emptyState").visible)
        compare(item("availableSection").visible, false)
        compare(item("trustedSection").visible, false)
        mouseClick(item("searchAgainButton"))
        verify(TestWorld.searchedAgain())
        mouseClick(item("refreshButton"))
        verify(TestWorld.searchedAgain())
    }

    // The empty screen says why (this fake device has no network), and checks again when asked.
    function test_emptyStateSaysWhyNoDeviceShowsUp() {
        verify(item("emptyState").visible)
        tryVerify(function () { const f = item("finding_noNetwork"); return f !== null && f.visible }, 3000)
        compare(item("diagnosticsStatus").visible, false)
        TestWorld.setResponderReachable(false)
        mouseClick(item("checkAgainButton"))
        tryVerify(function () { return item("finding_responderNotRunning") !== null }, 3000)
        verify(item("finding_noNetwork") !== null)
        verify(item("finding_responderNotRunning").advice.indexOf("sudo systemctl start avahi-daemon") >= 0)
    }

    function test_sectionsFollowPeersAndTrust_data() {
        return [
            { tag: "one online", peers: 1, trusted: 0, online: "1 device online", verified: "" },
            { tag: "two online", peers: 2, trusted: 0, online: "2 devices online", verified: "" },
            { tag: "only trusted", peers: 0, trusted: 1, online: "", verified: "1 device verified" },
            { tag: "both", peers: 1, trusted: 3, online: "1 device online", verified: "3 devices verified" }
        ]
    }
    function test_sectionsFollowPeersAndTrust(data) {
        for (let i = 0; i < data.peers; ++i)
            TestWorld.addPeer("p" + i, "Peer " + i, "10.0.0." + (i + 2))
        for (let j = 0; j < data.trusted; ++j)
            TestWorld.trust("t" + j, "Trusted " + j, "fp-t" + j)
        tryCompare(item("emptyState"), "visible", false)
        compare(item("availableSection").visible, data.peers > 0)
        compare(item("trustedSection").visible, data.trusted > 0)
        if (data.peers > 0)
            compare(findChild(item("availableSection"), "sectionCount").text, data.online)
        if (data.trusted > 0)
            compare(findChild(item("trustedSection"), "sectionCount").text, data.verified)
    }

    function test_tileShowsTheOnlineDot_data() {
        return [
            { tag: "just resolved", age: 0, online: true, status: "Online" },
            { tag: "40 seconds ago", age: 40, online: false, status: "Offline" }
        ]
    }
    function test_tileShowsTheOnlineDot(data) {
        TestWorld.addPeer("a", "Studio", "10.0.0.2", data.age)
        const tile = tileOf("a")
        compare(findChild(tile, "peerName").text, "Studio")
        compare(findChild(tile, "peerAddress").text, "10.0.0.2")
        const dot = findChild(tile, "statusDot")
        compare(dot.border.width > 0, !data.online) // an outlined circle when offline
        compare(dot.color.a === 0, !data.online)
        mouseClick(tile, 40, 20)
        const dialog = openDialog()
        compare(dialog.title, "Studio")
        compare(findChild(dialog.contentItem, "statusRow").value, data.status)
        mouseClick(findChild(dialog.contentItem, "closeDetailsButton"))
        noDialog()
    }

    function test_trustFromDetailsListsTheDeviceAsTrusted() {
        const key = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=" // 32 bytes
        TestWorld.addPeer("a", "Studio", "10.0.0.2", 0, key)
        mouseClick(tileOf("a"), 40, 20)
        const dialog = openDialog()
        mouseClick(findChild(dialog.contentItem, "trustButton"))
        noDialog()
        tryVerify(function () { return item("trustedCard_a") !== null })
        compare(item("trustedSection").visible, true)
        const stored = TestWorld.trustedPeers()
        compare(stored.length, 1)
        compare(stored[0].peerId, "a")
        compare(stored[0].name, "Studio")
        compare(stored[0].fingerprint, "fp-a")
        compare(stored[0].publicKey, key) // the announced key is kept for later checks
        // The device stays in the available section too.
        verify(item("peerTile_a") !== null)
    }

    function typeInto(field, text) {
        field.forceActiveFocus()
        field.selectAll()
        keyClick(Qt.Key_Delete)
        for (const c of text)
            keyClick(c)
    }

    // The dialog keeps what does not parse, with the reason; an address is kept, listed with its
    // mark, and forgotten again from its details. Only loopback is ever looked at.
    function test_addByAddress() {
        mouseClick(item("addByAddressButton"))
        const dialog = openDialog()
        const field = findChild(dialog.contentItem, "manualAddressField")
        const error = findChild(dialog.contentItem, "manualAddressError")
        const attempts = [
            { typed: "fe80::1", reason: "Write an IPv6 address in brackets, like [2001:db8::1]" },
            { typed: "nas:99999", reason: "The port must be a number from 1 to 65535" },
            { typed: "my nas", reason: "This is not a host name or an IP address" }
        ]
        for (const attempt of attempts) {
            typeInto(field, attempt.typed)
            mouseClick(findChild(dialog.contentItem, "addAddressButton"))
            compare(error.text, attempt.reason)
            verify(screen.currentDialog === dialog)
        }
        typeInto(field, " 127.0.0.1:9 ")
        compare(error.text, "") // typing clears the last reason
        mouseClick(findChild(dialog.contentItem, "addAddressButton"))
        noDialog()
        compare(TestWorld.manualAddresses(), ["127.0.0.1:9"])

        const tile = tileOf("manual:127.0.0.1:9")
        compare(findChild(tile, "peerMark").text, "Added by address")
        compare(findChild(tile, "peerName").text, "127.0.0.1:9")
        mouseClick(tile, 40, 20)
        mouseClick(findChild(openDialog().contentItem, "removeAddedButton"))
        noDialog()
        compare(TestWorld.manualAddresses(), [])
        tryVerify(function () { return item("peerTile_manual:127.0.0.1:9") === null })
    }

    function test_aMalformedAnnouncedKeyIsNotStored() {
        TestWorld.addPeer("a", "Studio", "10.0.0.2", 0, "not base64!")
        mouseClick(tileOf("a"), 40, 20)
        mouseClick(findChild(openDialog().contentItem, "trustButton"))
        tryVerify(function () { return TestWorld.trustedPeers().length === 1 })
        compare(TestWorld.trustedPeers()[0].publicKey, "")
    }

    function test_removeTrustAsksFirst_data() {
        return [
            { tag: "cancel", button: "cancelRemoveButton", remains: 1 },
            { tag: "tap beside", button: "", remains: 1 },
            { tag: "remove", button: "confirmRemoveButton", remains: 0 }
        ]
    }
    function test_removeTrustAsksFirst(data) {
        TestWorld.trust("t", "Office PC", "fp-t")
        tryVerify(function () { return item("trustedCard_t") !== null })
        mouseClick(findChild(item("trustedCard_t"), "removeTrustButton"))
        const dialog = openDialog()
        compare(dialog.title, "Remove Trust")
        compare(findChild(dialog.contentItem, "removeTrustQuestion").text,
                "Remove Office PC from your trusted devices?")
        if (data.button !== "")
            mouseClick(findChild(dialog.contentItem, data.button))
        else
            mouseClick(testCase, 5, 5)
        noDialog()
        compare(TestWorld.trustedPeers().length, data.remains)
        if (data.remains === 0)
            tryVerify(function () { return item("emptyState").visible })
    }

    function test_viewFilesOpensThePeersItems() {
        TestWorld.addPeer("a", "Studio", "10.0.0.2")
        mouseClick(findChild(tileOf("a"), "viewFilesButton"))
        tryVerify(function () { return stack.currentItem.objectName === "peerFilesScreen" })
        compare(AppRouter.depth, 3) // pushed over the peers screen
    }

    Component {
        id: plainText
        Text { textFormat: Text.PlainText }
    }

    // Markup in a name another device announces is text, never formatting or images.
    function test_announcedNamesAreShownAsText() {
        const name = "<b>Boss</b><img src=\"file:///etc/hostname\">"
        TestWorld.addPeer("m", name, "10.0.0.9")
        const label = findChild(tileOf("m"), "peerName")
        const reference = createTemporaryObject(plainText, testCase, { text: name, font: label.font })
        compare(label.implicitWidth, reference.implicitWidth)
        mouseClick(tileOf("m"), 40, 20)
        const dialog = openDialog()
        compare(dialog.title, name)
        const title = findChild(dialog.contentItem, "dialogTitle")
        compare(title.implicitWidth, createTemporaryObject(plainText, testCase, { text: name, font: title.font }).implicitWidth)
    }
}
