import QtQuick
import QtQuick.Controls
import QtTest
import QuillFerry
import QuillFerry.Test

TestCase {
    id: testCase
    name: "Dialogs"
    width: 800
    height: 600
    visible: true
    when: windowShown

    property var results: []
    function record(result) { results.push(result) }

    function init() {
        TestSettings.setLocaleCode("en")
        results = []
    }

    function opened(dialog) {
        tryVerify(function () { return dialog.opened }, 3000)
        return dialog
    }

    function closes(dialog) {
        const spy = createTemporaryObject(spyComponent, testCase, { target: dialog, signalName: "finished" })
        return spy
    }

    Component { id: spyComponent; SignalSpy {} }

    function tapBeside() {
        mouseClick(testCase, 10, 10)
    }

    function test_confirmationResults_data() {
        return [
            { tag: "confirm", action: "confirm", result: true },
            { tag: "cancel", action: "cancel", result: false },
            { tag: "tap beside", action: "beside", result: undefined },
            { tag: "escape", action: "escape", result: undefined }
        ]
    }
    function test_confirmationResults(data) {
        const dialog = opened(Dialogs.showConfirmation(testCase, "Remove?", "It goes for good.", "Remove", record))
        compare(findChild(dialog.contentItem, "confirmButton").text, "Remove")
        compare(findChild(dialog.contentItem, "cancelButton").text, "Cancel")
        if (data.action === "confirm")
            mouseClick(findChild(dialog.contentItem, "confirmButton"))
        else if (data.action === "cancel")
            mouseClick(findChild(dialog.contentItem, "cancelButton"))
        else if (data.action === "beside")
            tapBeside()
        else
            keyClick(Qt.Key_Escape)
        tryCompare(testCase, "results", [data.result])
    }

    function test_infoDialogsShowTheirKind_data() {
        return [
            { tag: "info", show: Dialogs.showInfo, icon: false, type: DialogType.Info },
            { tag: "success", show: Dialogs.showSuccess, icon: true, type: DialogType.Success },
            { tag: "error", show: Dialogs.showError, icon: true, type: DialogType.Error }
        ]
    }
    function test_infoDialogsShowTheirKind(data) {
        const dialog = opened(data.show(testCase, "Title", "Message", record))
        compare(findChild(dialog.contentItem, "iconCircle").visible, data.icon)
        compare(findChild(dialog.contentItem, "cancelButton").visible, false)
        compare(findChild(dialog.contentItem, "confirmButton").text, "OK")
        compare(dialog.type, data.type)
        compare(dialog.typeColor, AppTheme.colors.dialogColor(data.type))
        mouseClick(findChild(dialog.contentItem, "confirmButton"))
        tryCompare(testCase, "results", [true])
    }

    // The buttons of the message dialogs read in the interface language.
    function test_buttonsInTheInterfaceLanguage_data() {
        return [
            { tag: "en", code: "en", ok: "OK", cancel: "Cancel" },
            { tag: "ar", code: "ar", ok: "حسنًا", cancel: "إلغاء" },
            { tag: "ja", code: "ja", ok: "OK", cancel: "キャンセル" }
        ]
    }
    function test_buttonsInTheInterfaceLanguage(data) {
        TestSettings.setLocaleCode(data.code)
        tryCompare(L10n, "localeName", data.code)
        const info = opened(Dialogs.showInfo(testCase, "Title", "Message", record))
        compare(findChild(info.contentItem, "confirmButton").text, data.ok)
        keyClick(Qt.Key_Escape)
        tryCompare(testCase, "results", [undefined])
        const question = opened(Dialogs.showConfirmation(testCase, "Remove?", "It goes.", "Remove", record))
        compare(findChild(question.contentItem, "cancelButton").text, data.cancel)
        keyClick(Qt.Key_Escape)
        tryCompare(testCase, "results", [undefined, undefined])
        TestSettings.setLocaleCode("en")
    }

    Component {
        id: answer
        DialogAction { objectName: "yes"; text: "Yes"; value: "chosen" }
    }
    Component {
        id: body
        Label { text: "Pick one" }
    }

    function test_modernDialogWithoutActionsHasNoFooter() {
        const dialog = opened(Dialogs.showModern(testCase, { title: "Details", content: body, actions: [] }, record))
        compare(findChild(dialog.contentItem, "actionRow").visible, false)
        compare(findChild(dialog.contentItem, "closeButton").visible, true)
        mouseClick(findChild(dialog.contentItem, "closeButton"))
        tryCompare(testCase, "results", [undefined])
    }

    function test_modernDialogClosesWithTheValueOfItsAction() {
        const dialog = opened(Dialogs.showModern(testCase, { title: "Choose", content: body, actions: [answer] },
                                                 record))
        const row = findChild(dialog.contentItem, "actionRow")
        verify(row.visible)
        mouseClick(findChild(dialog.contentItem, "yes"))
        tryCompare(testCase, "results", ["chosen"])
    }

    function test_modernDialogCanBeMadeToCloseOnlyThroughItsActions() {
        const dialog = opened(Dialogs.showModern(testCase, { title: "PIN", content: body, actions: [answer],
                                                             barrierDismissible: false, showCloseButton: false },
                                                 record))
        compare(findChild(dialog.contentItem, "closeButton").visible, false)
        tapBeside()
        keyClick(Qt.Key_Escape)
        wait(100)
        verify(dialog.opened)
        compare(results, [])
        mouseClick(findChild(dialog.contentItem, "yes"))
        tryCompare(testCase, "results", ["chosen"])
    }

    ModernDialog {
        id: keptModern
        title: "Kept"
        actions: [ AppButton { objectName: "keptAnswer"; text: "Yes"; onClicked: keptModern.done("chosen") } ]
    }
    InfoDialog {
        id: keptInfo
        title: "Kept"
        message: "Shown again"
    }

    // A dialog that lives on and is shown again starts without the answer of its last showing:
    // dismissed the second time, it answers nothing.
    function test_dialogShownAgainForgetsItsLastAnswer_data() {
        return [
            { tag: "modern", dialog: keptModern, answer: "keptAnswer", first: "chosen" },
            { tag: "info", dialog: keptInfo, answer: "confirmButton", first: true }
        ]
    }
    function test_dialogShownAgainForgetsItsLastAnswer(data) {
        const spy = closes(data.dialog)
        data.dialog.open()
        opened(data.dialog)
        mouseClick(findChild(data.dialog.contentItem, data.answer))
        tryCompare(spy, "count", 1)
        compare(spy.signalArguments[0][0], data.first)
        data.dialog.open()
        opened(data.dialog)
        keyClick(Qt.Key_Escape)
        tryCompare(spy, "count", 2)
        compare(spy.signalArguments[1][0], undefined)
    }

    function test_modernDialogIsDismissedByATapBesideByDefault() {
        opened(Dialogs.showModern(testCase, { title: "Details", content: body }, record))
        tapBeside()
        tryCompare(testCase, "results", [undefined])
    }
}
