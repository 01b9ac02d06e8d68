import QtQuick
import QtQuick.Controls
import QtTest
import QuillFerry
import QuillFerry.Test

TestCase {
    id: testCase
    name: "Settings"
    width: 900
    height: 2600 // the whole narrow page fits, so every card can be clicked
    visible: true
    when: windowShown

    Component { id: stackComponent; RouteStack { anchors.fill: parent } }

    property var stack
    property var screen

    function init() {
        testCase.width = 900
        TestWorld.reset()
        AppRouter.go("/")
        AppRouter.push("/settings")
        stack = createTemporaryObject(stackComponent, testCase)
        tryVerify(function () { return stack.currentItem && stack.currentItem.objectName === "settingsScreen" && !stack.busy })
        screen = stack.currentItem
        waitForRendering(screen)
    }

    function cleanup() {
        if (screen && screen.currentDialog)
            screen.currentDialog.close()
    }

    function item(name) { return findChild(screen, name) }
    function subtitle(card) { return findChild(item(card), "cardSubtitle").text }
    function tap(card) { mouseClick(item(card)) }

    function dialog() {
        tryVerify(function () { return screen.currentDialog !== null && screen.currentDialog.opened }, 3000)
        return screen.currentDialog
    }
    function inDialog(name) { return findChild(dialog().contentItem, name) }
    function dialogClosed() { tryVerify(function () { return screen.currentDialog === null }, 3000) }

    function typeInto(field, text) {
        field.forceActiveFocus()
        field.selectAll()
        keyClick(Qt.Key_Delete)
        for (const c of text)
            keyClick(c)
    }

    function test_renameIsAnnounced() {
        tap("deviceNameCard")
        const field = inDialog("deviceNameField")
        tryVerify(function () { return field.activeFocus }) // focused at once
        compare(field.text, "Test Device")
        typeInto(field, "  Studio Mac  ")
        mouseClick(inDialog("saveButton"))
        // The success note follows the closed name dialog.
        tryVerify(function () { return screen.currentDialog !== null && screen.currentDialog.message !== undefined })
        compare(screen.currentDialog.message, "Device name updated to \"Studio Mac\"")
        screen.currentDialog.close()
        dialogClosed()
        compare(subtitle("deviceNameCard"), "Studio Mac")
        compare(TestWorld.announcedNames(), ["Studio Mac"])
        compare(TestWorld.stored("deviceName"), "\"Studio Mac\"")
    }

    function test_aBlankNameKeepsTheDialogOpen() {
        tap("deviceNameCard")
        typeInto(inDialog("deviceNameField"), "   ")
        const shown = dialog()
        mouseClick(inDialog("saveButton"))
        wait(100)
        verify(shown.opened)
        compare(screen.currentDialog, shown)
        compare(TestWorld.announcedNames(), ["Test Device"])
        mouseClick(inDialog("cancelButton"))
        dialogClosed()
        compare(subtitle("deviceNameCard"), "Test Device")
    }

    // A field dialog cancelled after typing opens again with the current value, not the draft.
    function test_fieldDialogsOpenWithoutTheCancelledDraft_data() {
        return [
            { tag: "device name", card: "deviceNameCard", field: "deviceNameField", current: "Test Device" },
            { tag: "bandwidth", card: "bandwidthCard", field: "bandwidthField", current: "" },
            { tag: "port", card: "preferredPortCard", field: "preferredPortField", current: "47321" }
        ]
    }
    function test_fieldDialogsOpenWithoutTheCancelledDraft(data) {
        tap(data.card)
        typeInto(inDialog(data.field), "77")
        compare(inDialog(data.field).text, "77")
        mouseClick(inDialog("cancelButton"))
        dialogClosed()
        tap(data.card)
        compare(inDialog(data.field).text, data.current)
        mouseClick(inDialog("cancelButton"))
        dialogClosed()
    }

    // A port no server may ask for keeps the dialog open and says why; a good one is kept for the
    // next start, which the card says.
    function test_preferredPortIsCheckedBeforeItIsKept() {
        verify(subtitle("preferredPortCard").indexOf("47321") >= 0)
        tap("preferredPortCard")
        const shown = dialog()
        compare(inDialog("preferredPortField").text, "47321")
        typeInto(inDialog("preferredPortField"), "80")
        mouseClick(inDialog("saveButton"))
        wait(100)
        verify(shown.opened)
        compare(inDialog("preferredPortError").text, L10n.preferredPortInvalid)
        compare(TestWorld.stored("preferredPort"), "47321")
        typeInto(inDialog("preferredPortField"), "50123")
        mouseClick(inDialog("saveButton"))
        tryVerify(function () { return !shown.opened })
        compare(TestWorld.stored("preferredPort"), "50123")
        verify(subtitle("preferredPortCard").indexOf("50123") >= 0)
    }

    function test_bandwidthIsTypedInKilobytes_data() {
        return [
            { tag: "512", typed: "512", stored: "524288", shown: "512 KB/s" },
            { tag: "empty", typed: "", stored: "0", shown: "Unlimited" },
            { tag: "letters", typed: "fast", stored: "0", shown: "Unlimited" },
            { tag: "negative", typed: "-5", stored: "0", shown: "Unlimited" }
        ]
    }
    function test_bandwidthIsTypedInKilobytes(data) {
        compare(subtitle("bandwidthCard"), "Unlimited")
        tap("bandwidthCard")
        const field = inDialog("bandwidthField")
        compare(field.text, "") // empty while unlimited
        typeInto(field, data.typed)
        mouseClick(inDialog("saveButton"))
        dialogClosed()
        compare(TestWorld.stored("bandwidthLimit"), data.stored)
        compare(subtitle("bandwidthCard"), data.shown)
        if (data.stored !== "0") {
            tap("bandwidthCard")
            compare(inDialog("bandwidthField").text, data.typed) // the current limit, in KB/s
            mouseClick(inDialog("cancelButton"))
            dialogClosed()
        }
    }

    function test_themeAndLanguageFromTheirDialogs() {
        tap("themeCard")
        compare(findChild(dialog().contentItem, "themeChoice_1").marked, true)
        mouseClick(inDialog("themeChoice_2"))
        dialogClosed()
        verify(AppTheme.dark)
        compare(TestWorld.stored("themeMode"), "2")
        compare(subtitle("themeCard"), "Dark")

        tap("languageCard")
        compare(subtitle("languageCard"), "English")
        const list = inDialog("languageList")
        compare(list.count, 21)
        compare(list.height, 500)
        compare(findChild(list, "languageChoice_4").marked, true) // English
        // Opens at its top while the current language shows there.
        compare(list.contentY, list.originY)
        list.positionViewAtIndex(6, ListView.Center)
        waitForRendering(list)
        mouseClick(findChild(list, "languageChoice_6")) // Deutsch
        dialogClosed()
        compare(TestWorld.stored("localeCode"), "\"de\"")
        // The open screen speaks the new language at once.
        compare(L10n.localeName, "de")
        compare(findChild(item("themeCard"), "cardTitle").text, L10n.theme)
        verify(L10n.theme !== "Theme")
        compare(subtitle("languageCard"), "Deutsch")
        compare(subtitle("themeCard"), L10n.themeDark)

        // The first choice forgets the language.
        tap("languageCard")
        const again = inDialog("languageList")
        again.positionViewAtBeginning()
        waitForRendering(again)
        mouseClick(findChild(again, "languageChoice_0"))
        dialogClosed()
        compare(TestWorld.stored("localeCode"), "")
    }

    function test_switchesChangeAtOnce() {
        const visibility = findChild(item("visibilityCard"), "cardSwitch")
        verify(visibility.checked)
        mouseClick(visibility)
        compare(TestWorld.stored("visibleToOthers"), "false")
        compare(TestWorld.announcedNames(), [])
        const autoAccept = findChild(item("autoAcceptCard"), "cardSwitch")
        verify(!autoAccept.checked)
        mouseClick(autoAccept)
        compare(TestWorld.stored("autoAcceptTrusted"), "true")
        // Cards with a switch have no tap action of their own.
        verify(!findChild(item("visibilityCard"), "cardArea").enabled)
    }

    function test_clearSharedFilesAsksFirst() {
        compare(subtitle("clearSharedCard"), "No shared files")
        verify(!findChild(item("clearSharedCard"), "cardArea").enabled)
        TestWorld.share(2)
        compare(subtitle("clearSharedCard"), "2 files shared")
        tap("clearSharedCard")
        mouseClick(inDialog("cancelButton"))
        dialogClosed()
        compare(TestWorld.sharedCount(), 2)
        tap("clearSharedCard")
        mouseClick(inDialog("confirmButton"))
        tryVerify(function () { return screen.currentDialog !== null && screen.currentDialog.message === "All shared files have been cleared" })
        compare(TestWorld.sharedCount(), 0)
        compare(subtitle("clearSharedCard"), "No shared files")
    }

    function test_downloadFolderFromThePicker() {
        const picker = item("folderDialog")
        tap("downloadFolderCard")
        tryVerify(function () { return picker.visible })
        picker.selectedFolder = "file:///srv/inbox"
        picker.accept()
        tryVerify(function () { return screen.currentDialog !== null && screen.currentDialog.message === "Download location updated" })
        compare(TestWorld.stored("downloadPath"), "\"/srv/inbox\"")
        compare(subtitle("downloadFolderCard"), "/srv/inbox")
    }

    function test_cardsOpenFromTheKeyboard_data() {
        return [
            { tag: "device name with Return", card: "deviceNameCard", key: Qt.Key_Return, title: L10n.deviceName,
              opens: L10n.deviceName },
            { tag: "bandwidth with Enter", card: "bandwidthCard", key: Qt.Key_Enter, title: L10n.bandwidthLimit,
              opens: L10n.bandwidthLimit },
            { tag: "theme with Space", card: "themeCard", key: Qt.Key_Space, title: L10n.theme, opens: L10n.chooseTheme }
        ]
    }
    function test_cardsOpenFromTheKeyboard(data) {
        const card = item(data.card)
        const ring = findChild(card, "focusRing")
        item("deviceNameCard").forceActiveFocus(Qt.TabFocusReason)
        for (let steps = 0; steps < 20 && !card.activeFocus; ++steps)
            keyClick(Qt.Key_Tab)
        verify(card.activeFocus, "Tab does not reach " + data.card)
        verify(ring.visible)
        compare(card.Accessible.name, data.title)
        keyClick(data.key)
        compare(dialog().title, data.opens)
    }

    function test_informationCardsAndSwitchesAreNotTabStopsOfTheirOwn() {
        // The fingerprint card opens nothing; a switch card leaves the stop to its switch.
        compare(item("fingerprintCard").activeFocusOnTab, false)
        compare(item("visibilityCard").activeFocusOnTab, false)
        const toggle = findChild(item("visibilityCard"), "cardSwitch")
        verify(toggle.activeFocusOnTab)
        compare(toggle.Accessible.name, L10n.visibleToOthers)
    }

    function test_aboutCards() {
        tap("developerCard")
        compare(dialog().title, "Developer")
        compare(dialog().message, L10n.developerDescription)
        dialog().close()
        dialogClosed()
        tap("licenseCard")
        compare(dialog().title, "License")
        dialog().close()
        dialogClosed()
        compare(item("versionLabel").text, "Version 0.1.0")
        verify(item("fingerprintCard").visible)
        compare(subtitle("fingerprintCard"), TestWorld.fingerprint())

        tap("donationCard")
        const sheet = item("donationSheet")
        tryVerify(function () { return sheet.opened })
        mouseClick(findChild(sheet.contentItem, "donateButton"))
        compare(TestWorld.openedUrls(), ["https://donate.example.org/quillferry"])
        verify(sheet.opened) // the sheet stays
        mouseClick(findChild(sheet.contentItem, "maybeLaterButton"))
        tryVerify(function () { return !sheet.visible })

        tap("feedbackCard")
        tryVerify(function () { return stack.currentItem.objectName === "feedbackScreen" && !stack.busy })
        AppRouter.back()
        tryVerify(function () { return stack.currentItem.objectName === "settingsScreen" && !stack.busy })
    }

    function test_layoutSwitchesAt1200KeepingValues() {
        TestWorld.share(1)
        testCase.width = 1199
        tryVerify(function () { return item("narrowSettings") !== null })
        testCase.width = 1200
        tryVerify(function () { return item("wideSettings") !== null && item("narrowSettings") === null })
        compare(subtitle("deviceNameCard"), "Test Device")
        // Choosing a category shows only its section.
        mouseClick(item("categoryEntry_1"))
        tryVerify(function () { return item("bandwidthCard") !== null && item("deviceNameCard") === null })
        compare(subtitle("clearSharedCard"), "1 file shared")
        testCase.width = 1000
        tryVerify(function () { return item("narrowSettings") !== null && item("wideSettings") === null })
        compare(subtitle("deviceNameCard"), "Test Device")
        testCase.width = 1300
        tryVerify(function () { return item("wideSettings") !== null })
        // The chosen category survives the change of layout.
        verify(item("categoryEntry_1").highlighted)
    }
}
