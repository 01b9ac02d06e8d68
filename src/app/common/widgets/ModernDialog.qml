import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Layouts
import QuillFerry

// The larger dialog: a header with icon, title and close button, a scrollable body and, only
// when there are actions, a row of them at the trailing end. Emits finished with the value
// given to done(), or undefined when dismissed.
Popup {
    id: dialog
    property string title
    property url icon
    property color iconColor: AppTheme.colors.primary
    default property alias content: body.data
    property Component contentComponent // content made by ModernDialog.show
    property list<Item> actions
    property bool showCloseButton: true
    property bool barrierDismissible: true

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
    closePolicy: barrierDismissible ? Popup.CloseOnEscape | Popup.CloseOnPressOutside : Popup.NoAutoClose
    anchors.centerIn: Overlay.overlay
    width: Math.min(480, Overlay.overlay ? Overlay.overlay.width - 48 : 480)
    padding: 24
    Overlay.modal: DialogBackdrop {}

    background: Rectangle {
        radius: 24
        color: AppTheme.colors.card
    }

    // Made outside contentItem, which is deferred: the ids inside would make its assignment
    // immediate.
    readonly property Item frame: ColumnLayout {
        spacing: 16
        LayoutMirroring.enabled: L10n.rightToLeft
        LayoutMirroring.childrenInherit: true

        RowLayout {
            spacing: 12
            Rectangle {
                implicitWidth: 40
                implicitHeight: 40
                radius: 10
                color: dialog.iconColor
                visible: String(dialog.icon) !== ""
                IconImage {
                    anchors.centerIn: parent
                    source: dialog.icon
                    sourceSize.width: 22
                    sourceSize.height: 22
                    color: "white"
                }
            }
            Label {
                objectName: "dialogTitle"
                Layout.fillWidth: true
                text: dialog.title
                textFormat: Text.PlainText
                font.pixelSize: 20
                font.bold: true
                elide: Text.ElideRight
                color: AppTheme.colors.onSurface
            }
            ToolButton {
                objectName: "closeButton"
                visible: dialog.showCloseButton
                icon.source: "qrc:/qt/qml/QuillFerry/assets/icons/close.svg"
                icon.color: AppTheme.colors.onSurfaceVariant
                Accessible.name: L10n.close
                ToolTip.text: L10n.close
                ToolTip.visible: hovered || visualFocus
                onClicked: dialog.done(undefined)
            }
        }

        Flickable {
            id: scroller
            Layout.fillWidth: true
            // At most the height that remains on the screen.
            Layout.preferredHeight: Math.min(contentHeight,
                                             (Overlay.overlay ? Overlay.overlay.height : 600) - 240)
            contentHeight: body.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}

            ColumnLayout {
                id: body
                width: scroller.width
                ComponentHost {
                    Layout.fillWidth: true
                    sourceComponent: dialog.contentComponent
                    onLoaded: if (item.hasOwnProperty("dialog")) item.dialog = dialog
                }
            }
        }

        // Packed against the trailing end, wrapping onto another line when the labels are long.
        // Placed from that end, so the last action comes first.
        Flow {
            objectName: "actionRow"
            visible: dialog.actions.length > 0
            Layout.fillWidth: true
            layoutDirection: Qt.RightToLeft
            spacing: 8
            children: Array.from(dialog.actions).reverse()
        }
    }

    contentItem: frame
}
