import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Layouts
import QuillFerry

// The small message dialog. Emits finished(true) when its confirm button closed it,
// finished(false) for its cancel button and finished(undefined) when dismissed otherwise.
Popup {
    id: dialog
    property string title
    property string message
    property url iconSource
    property string confirmLabel: L10n.ok
    property string cancelLabel // empty: no cancel button
    property int type: DialogType.Info
    readonly property color typeColor: AppTheme.colors.dialogColor(type)

    signal finished(var result)

    property var _result: undefined
    function done(result) {
        _result = result
        close()
    }
    // A dialog shown again starts without the answer of its last showing.
    onAboutToShow: _result = undefined
    onClosed: finished(_result)

    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    anchors.centerIn: Overlay.overlay
    width: Math.min(400, Overlay.overlay ? Overlay.overlay.width - 48 : 400)
    padding: 24
    Overlay.modal: DialogBackdrop {}

    background: Rectangle {
        radius: 24
        color: AppTheme.colors.card
        border.color: dialog.typeColor
        border.width: 2
    }

    contentItem: ColumnLayout {
        spacing: 16
        LayoutMirroring.enabled: L10n.rightToLeft
        LayoutMirroring.childrenInherit: true

        Rectangle {
            objectName: "iconCircle"
            visible: String(dialog.iconSource) !== ""
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: 64
            implicitHeight: 64
            radius: 32
            color: Qt.rgba(dialog.typeColor.r, dialog.typeColor.g, dialog.typeColor.b, 0.12)
            IconImage {
                anchors.centerIn: parent
                source: dialog.iconSource
                sourceSize.width: 36
                sourceSize.height: 36
                color: dialog.typeColor
            }
        }
        Label {
            Layout.fillWidth: true
            text: dialog.title
            textFormat: Text.PlainText
            font.pixelSize: 20
            font.bold: true
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            color: AppTheme.colors.onSurface
        }
        Label {
            Layout.fillWidth: true
            text: dialog.message
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            color: AppTheme.colors.onSurfaceVariant
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            Layout.topMargin: 8
            spacing: 8
            AppButton {
                objectName: "cancelButton"
                visible: dialog.cancelLabel.length > 0
                filled: false
                fillColor: AppTheme.colors.onSurfaceVariant
                text: dialog.cancelLabel
                onClicked: dialog.done(false)
            }
            AppButton {
                objectName: "confirmButton"
                fillColor: dialog.typeColor
                text: dialog.confirmLabel
                onClicked: dialog.done(true)
            }
        }
    }
}
