import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Layouts
import QuillFerry

// One discovered device: name, address, a button to its shared files and the online dot.
// A tap anywhere else, or Enter or Space while it has the focus, asks for its details.
Rectangle {
    id: tile
    property string deviceName
    property string deviceAddress
    property bool isOnline
    // A short note under the address, such as how the device was added; none when empty.
    property string mark
    signal tapped()
    signal viewFiles()

    implicitHeight: mark === "" ? 72 : 88
    radius: AppTheme.cardRadius
    color: rowArea.containsMouse ? Qt.darker(AppTheme.colors.card, AppTheme.dark ? 0.9 : 1.03) : AppTheme.colors.card
    border.color: AppTheme.colors.outlineVariant
    border.width: 1

    activeFocusOnTab: true
    Keys.onReturnPressed: (event) => tile.pressFromKeyboard(event)
    Keys.onEnterPressed: (event) => tile.pressFromKeyboard(event)
    Keys.onSpacePressed: (event) => tile.pressFromKeyboard(event)
    // Only on the tile itself: a key its files button leaves unused is no tap on the tile.
    function pressFromKeyboard(event) {
        if (tile.activeFocus)
            tile.tapped()
        else
            event.accepted = false
    }
    // A list item, not a button: a button would hide the view-files button inside it.
    Accessible.role: Accessible.ListItem
    Accessible.name: tile.deviceName
    Accessible.description: tile.deviceAddress
    Accessible.focusable: true
    Accessible.onPressAction: tile.tapped()

    FocusRing { targetRadius: tile.radius }

    MouseArea {
        id: rowArea
        objectName: "peerTileArea"
        anchors.fill: parent
        hoverEnabled: true
        onClicked: tile.tapped()
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        spacing: 12

        Rectangle {
            implicitWidth: 48
            implicitHeight: 48
            radius: 12
            color: AppTheme.colors.primaryContainer
            IconImage {
                anchors.centerIn: parent
                source: "qrc:/qt/qml/QuillFerry/assets/icons/devices.svg"
                sourceSize.width: 26
                sourceSize.height: 26
                color: AppTheme.colors.onPrimaryContainer
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.preferredWidth: 0
            spacing: 2
            Label {
                objectName: "peerName"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignLeft
                text: tile.deviceName
                textFormat: Text.PlainText
                font.pixelSize: 16
                font.weight: Font.DemiBold
                elide: Text.ElideRight
                color: AppTheme.colors.onSurface
            }
            Label {
                objectName: "peerAddress"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignLeft
                text: tile.deviceAddress
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: AppTheme.colors.onSurfaceVariant
            }
            Label {
                objectName: "peerMark"
                visible: tile.mark !== ""
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignLeft
                text: tile.mark
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 12
                color: AppTheme.colors.primary
            }
        }
        ToolButton {
            objectName: "viewFilesButton"
            icon.source: "qrc:/qt/qml/QuillFerry/assets/icons/folder_open.svg"
            icon.color: AppTheme.colors.primary
            Accessible.name: L10n.viewFiles
            ToolTip.text: L10n.viewFiles
            ToolTip.visible: hovered || visualFocus
            onClicked: tile.viewFiles()
        }
        Rectangle {
            objectName: "statusDot"
            implicitWidth: 12
            implicitHeight: 12
            radius: 6
            color: tile.isOnline ? AppTheme.colors.success : "transparent"
            border.width: tile.isOnline ? 0 : 2
            border.color: AppTheme.colors.outline
        }
    }
}
