pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Layouts
import QuillFerry

// One download as a card; the row model decides its texts, buttons and their tones.
Rectangle {
    id: row
    required property string taskId
    required property string fileName
    required property string icon
    required property string tone
    required property string status
    required property string statusLine
    required property string errorText
    required property bool showProgress
    required property double progress
    required property string amountText
    required property string percentText
    required property bool isPinError
    required property bool canPause
    required property bool canResume
    required property bool canCancel
    required property bool canRetry
    required property bool canRemove
    required property string cancelTone
    required property string removeIcon
    required property string removeTone
    required property string barTone

    signal cancelRequested()
    signal pauseRequested()
    signal resumeRequested()
    signal retryRequested()
    signal removeRequested()

    readonly property string iconBase: "qrc:/qt/qml/QuillFerry/assets/icons/"
    readonly property color toneColor: AppTheme.colors.toneColor(tone)
    readonly property color barColor: AppTheme.colors.toneColor(barTone)

    implicitHeight: content.implicitHeight + 28
    radius: 16
    color: AppTheme.colors.card
    border.color: AppTheme.colors.outlineVariant

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 14
        spacing: 8
        RowLayout {
            spacing: 12
            Rectangle {
                implicitWidth: 44
                implicitHeight: 44
                radius: 12
                color: AppTheme.colors.tileColor(row.toneColor)
                IconImage {
                    objectName: "downloadIcon"
                    anchors.centerIn: parent
                    source: row.iconBase + row.icon + ".svg"
                    sourceSize.width: 24
                    sourceSize.height: 24
                    color: row.toneColor
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label {
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    text: row.fileName
                    font.bold: true
                    maximumLineCount: 2
                    wrapMode: Text.Wrap
                    elide: Text.ElideRight
                    horizontalAlignment: Text.AlignLeft
                    color: AppTheme.colors.onSurface
                }
                Label {
                    textFormat: Text.PlainText
                    objectName: "statusLine"
                    Layout.fillWidth: true
                    text: row.statusLine
                    font.pixelSize: 12
                    elide: Text.ElideRight
                    horizontalAlignment: Text.AlignLeft
                    color: AppTheme.colors.onSurfaceVariant
                }
            }
            RowLayout {
                spacing: 0
                RowButton {
                    objectName: "pauseButton"
                    visible: row.canPause
                    iconName: "pause"; label: L10n.pause; tint: AppTheme.colors.primary
                    onClicked: row.pauseRequested()
                }
                RowButton {
                    objectName: "resumeButton"
                    visible: row.canResume
                    iconName: "play"; label: L10n.resume; tint: AppTheme.colors.primary
                    onClicked: row.resumeRequested()
                }
                RowButton {
                    objectName: "cancelButton"
                    visible: row.canCancel
                    iconName: "close"; label: L10n.cancel
                    tint: AppTheme.colors.toneColor(row.cancelTone)
                    onClicked: row.cancelRequested()
                }
                RowButton {
                    objectName: "retryButton"
                    visible: row.canRetry
                    iconName: "refresh_arrow"; label: L10n.retry; tint: AppTheme.colors.primary
                    onClicked: row.retryRequested()
                }
                RowButton {
                    objectName: "removeButton"
                    visible: row.canRemove
                    iconName: row.removeIcon
                    label: L10n.remove
                    tint: AppTheme.colors.toneColor(row.removeTone)
                    onClicked: row.removeRequested()
                }
            }
        }
        ProgressBar {
            id: bar
            visible: row.showProgress
            Layout.fillWidth: true
            value: row.progress
            background: Rectangle { implicitHeight: 6; radius: 3; color: AppTheme.colors.surfaceContainerHighest }
            contentItem: Item {
                implicitHeight: 6
                Rectangle {
                    objectName: "barFill"
                    // Fills from the leading edge, also right to left.
                    width: bar.position * parent.width
                    x: bar.mirrored ? parent.width - width : 0
                    height: parent.height
                    radius: 3
                    color: row.barColor
                }
            }
        }
        RowLayout {
            visible: row.showProgress
            Label {
                textFormat: Text.PlainText
                objectName: "amountText"
                text: row.amountText
                font.pixelSize: 12
                color: AppTheme.colors.onSurfaceVariant
            }
            Item { Layout.fillWidth: true }
            Label {
                textFormat: Text.PlainText
                objectName: "percentText"
                text: row.percentText
                font.pixelSize: 12
                font.bold: true
                color: row.barColor
            }
        }
        RowLayout {
            visible: row.errorText.length > 0
            spacing: 6
            IconImage {
                source: row.iconBase + "error_circle.svg"
                sourceSize.width: 16
                sourceSize.height: 16
                color: AppTheme.colors.error
            }
            Label {
                textFormat: Text.PlainText
                objectName: "errorText"
                Layout.fillWidth: true
                text: row.errorText
                maximumLineCount: 2
                wrapMode: Text.Wrap
                elide: Text.ElideRight
                font.pixelSize: 12
                horizontalAlignment: Text.AlignLeft
                color: AppTheme.colors.error
            }
        }
    }

    component RowButton: ToolButton {
        property string iconName
        property string label
        property color tint
        icon.source: row.iconBase + iconName + ".svg"
        icon.color: tint
        icon.width: 20
        icon.height: 20
        Accessible.name: label + " " + row.fileName
        ToolTip.visible: hovered || visualFocus
        ToolTip.text: label
    }
}
