import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import QuillFerry

// A full-page screen with the flat application bar: a back button on every page the router
// shows but home (to the page below, else home), and the title at the leading edge.
Page {
    id: page
    property var route
    // Buttons at the trailing end of the bar.
    property alias headerActions: actionRow.children

    background: Rectangle { color: AppTheme.colors.surface }

    header: ToolBar {
        Material.background: AppTheme.colors.surface
        Material.foreground: AppTheme.colors.onSurface
        Material.elevation: 0
        height: 64

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 8
            anchors.rightMargin: 8
            spacing: 4

            ToolButton {
                id: backButton
                objectName: "backButton"
                visible: AppRouter.canLeave(page.route)
                icon.source: "qrc:/qt/qml/QuillFerry/assets/icons/arrow_back.svg"
                icon.color: AppTheme.colors.onSurface
                Accessible.name: L10n.back
                ToolTip.text: L10n.back
                ToolTip.visible: hovered || visualFocus
                // The arrow points towards the leading edge, also right to left.
                transform: Scale {
                    origin.x: backButton.width / 2
                    xScale: page.LayoutMirroring.enabled ? -1 : 1
                }
                onClicked: AppRouter.leave()
            }
            Label {
                textFormat: Text.PlainText
                objectName: "screenTitle"
                Layout.fillWidth: true
                leftPadding: 8
                text: page.title
                elide: Text.ElideRight
                horizontalAlignment: Text.AlignLeft
                font.pixelSize: AppTheme.appBarTitleSize
                font.bold: true
                color: AppTheme.colors.onSurface
            }
            Row {
                id: actionRow
            }
        }
    }
}
