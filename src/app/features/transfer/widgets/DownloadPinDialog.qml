import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QuillFerry

// Asks again for the PIN of a download that failed on it, and retries with it.
Popup {
    id: dialog
    required property DownloadsViewModel viewModel
    property string taskId
    property string fileName

    function ask(id, name) {
        taskId = id
        fileName = name
        open()
    }
    function submit() {
        const pin = viewModel.pinChoice(field.text)
        if (pin === undefined)
            return
        close()
        viewModel.retry(taskId, pin)
    }

    objectName: "downloadPinDialog"
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    anchors.centerIn: Overlay.overlay
    width: Math.min(400, Overlay.overlay ? Overlay.overlay.width - 48 : 400)
    padding: 24
    Overlay.modal: DialogBackdrop {}
    onAboutToShow: field.clear()
    onOpened: field.forceActiveFocus()
    background: Rectangle { radius: 24; color: AppTheme.colors.card }

    // Built here rather than in the deferred contentItem, which cannot hold ids.
    contentItem: frame
    readonly property Item frame: ColumnLayout {
        spacing: 12
        LayoutMirroring.enabled: L10n.rightToLeft
        LayoutMirroring.childrenInherit: true
        Label { textFormat: Text.PlainText; text: L10n.enterPin; font.pixelSize: 20; font.bold: true; color: AppTheme.colors.onSurface }
        Label {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: L10n.fileRequiresPin
            wrapMode: Text.Wrap
            color: AppTheme.colors.onSurfaceVariant
        }
        Label {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            text: dialog.fileName
            font.bold: true
            font.pixelSize: 13
            maximumLineCount: 2
            wrapMode: Text.Wrap
            elide: Text.ElideRight
            color: AppTheme.colors.onSurface
        }
        TextField {
            id: field
            objectName: "retryPinField"
            Layout.fillWidth: true
            placeholderText: L10n.enterPin
            Accessible.name: L10n.pin
            echoMode: TextInput.Password
            passwordCharacter: "•"
            inputMethodHints: Qt.ImhDigitsOnly
            onAccepted: dialog.submit()
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            AppButton { filled: false; text: L10n.cancel; onClicked: dialog.close() }
            AppButton { objectName: "retryPinButton"; text: L10n.download; onClicked: dialog.submit() }
        }
    }
}
