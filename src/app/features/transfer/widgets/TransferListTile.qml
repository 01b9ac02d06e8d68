import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Layouts
import QuillFerry

// One transfer job as a card. The texts come made from the row model; the parent decides which
// actions exist (tappable, pause, resume, cancel) by handling the signals it enables.
ItemDelegate {
    id: tile
    required property string jobId
    required property string title
    required property string subtitle
    required property string chipLabel
    required property string chipTone
    required property bool isText
    required property bool running
    required property double progress
    required property string percentText
    required property string bytesText
    required property bool canPause
    required property bool canResume
    required property bool canCancel
    required property bool canRetry
    required property bool canRemove
    required property string reason
    property bool tappable: true
    property bool showActions: true

    signal pauseRequested()
    signal resumeRequested()
    signal cancelRequested()
    signal retryRequested()
    signal removeRequested()

    enabled: true
    hoverEnabled: tappable
    focusPolicy: tappable ? Qt.StrongFocus : Qt.NoFocus
    Accessible.name: title + ", " + chipLabel
    padding: 14

    function toneColor(tone) { return AppTheme.colors.toneColor(tone) }

    background: Rectangle {
        radius: 16
        color: tile.down && tile.tappable ? Qt.darker(AppTheme.colors.card, 1.05) : AppTheme.colors.card
        border.color: tile.visualFocus ? AppTheme.colors.primary : AppTheme.colors.outlineVariant
        border.width: tile.visualFocus ? 2 : 1
    }

    // Built here rather than in the deferred contentItem, which cannot hold ids.
    contentItem: frame
    readonly property Item frame: ColumnLayout {
        spacing: 10
        RowLayout {
            spacing: 12
            Rectangle {
                implicitWidth: 44
                implicitHeight: 44
                radius: 12
                readonly property color tint: AppTheme.colors.toneColor(tile.isText ? "secondary" : "primary")
                color: AppTheme.colors.tileColor(tint)
                IconImage {
                    anchors.centerIn: parent
                    source: tile.isText ? "qrc:/qt/qml/QuillFerry/assets/icons/text_fields.svg"
                                        : "qrc:/qt/qml/QuillFerry/assets/icons/file_generic.svg"
                    sourceSize.width: 24
                    sourceSize.height: 24
                    color: parent.tint
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                Label {
                    textFormat: Text.PlainText
                    objectName: "transferTitle"
                    Layout.fillWidth: true
                    text: tile.title
                    font.bold: true
                    elide: Text.ElideRight
                    horizontalAlignment: Text.AlignLeft
                    color: AppTheme.colors.onSurface
                }
                Label {
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    text: tile.subtitle
                    font.pixelSize: 12
                    elide: Text.ElideRight
                    horizontalAlignment: Text.AlignLeft
                    color: AppTheme.colors.onSurfaceVariant
                }
            }
            Rectangle {
                objectName: "stateChip"
                readonly property color tone: tile.toneColor(tile.chipTone)
                implicitWidth: chipText.implicitWidth + 20
                implicitHeight: 26
                radius: 13
                color: AppTheme.colors.tileColor(tone)
                Label {
                    textFormat: Text.PlainText
                    id: chipText
                    anchors.centerIn: parent
                    text: tile.chipLabel
                    font.pixelSize: 12
                    font.bold: true
                    color: parent.tone
                }
            }
        }
        ProgressBar {
            visible: tile.running
            Layout.fillWidth: true
            value: tile.progress
        }
        RowLayout {
            visible: tile.running
            Label {
                textFormat: Text.PlainText
                text: tile.percentText
                font.pixelSize: 12
                color: AppTheme.colors.primary
            }
            Item { Layout.fillWidth: true }
            Label {
                textFormat: Text.PlainText
                text: tile.bytesText
                font.pixelSize: 12
                color: AppTheme.colors.onSurfaceVariant
            }
        }
        RowLayout {
            objectName: "reasonRow"
            visible: tile.reason.length > 0
            spacing: 6
            IconImage {
                source: "qrc:/qt/qml/QuillFerry/assets/icons/error_circle.svg"
                sourceSize.width: 16
                sourceSize.height: 16
                color: AppTheme.colors.error
            }
            Label {
                textFormat: Text.PlainText
                objectName: "transferReason"
                Layout.fillWidth: true
                text: tile.reason
                maximumLineCount: 3
                wrapMode: Text.Wrap
                elide: Text.ElideRight
                font.pixelSize: 12
                horizontalAlignment: Text.AlignLeft
                color: AppTheme.colors.error
            }
        }
        RowLayout {
            visible: tile.showActions && (tile.canCancel || tile.canRetry || tile.canRemove)
            Layout.alignment: Qt.AlignRight
            spacing: 4
            ToolButton {
                objectName: "pauseButton"
                visible: tile.canPause
                icon.source: "qrc:/qt/qml/QuillFerry/assets/icons/pause.svg"
                icon.color: AppTheme.colors.primary
                Accessible.name: L10n.pause
                ToolTip.visible: hovered
                ToolTip.text: L10n.pause
                onClicked: tile.pauseRequested()
            }
            ToolButton {
                objectName: "resumeButton"
                visible: tile.canResume
                icon.source: "qrc:/qt/qml/QuillFerry/assets/icons/play.svg"
                icon.color: AppTheme.colors.primary
                Accessible.name: L10n.resume
                ToolTip.visible: hovered
                ToolTip.text: L10n.resume
                onClicked: tile.resumeRequested()
            }
            ToolButton {
                objectName: "retryButton"
                visible: tile.canRetry
                icon.source: "qrc:/qt/qml/QuillFerry/assets/icons/refresh_arrow.svg"
                icon.color: AppTheme.colors.primary
                Accessible.name: L10n.retry
                ToolTip.visible: hovered
                ToolTip.text: L10n.retry
                onClicked: tile.retryRequested()
            }
            ToolButton {
                objectName: "removeButton"
                visible: tile.canRemove
                icon.source: "qrc:/qt/qml/QuillFerry/assets/icons/delete_bin.svg"
                icon.color: AppTheme.colors.onSurfaceVariant
                Accessible.name: L10n.remove
                ToolTip.visible: hovered
                ToolTip.text: L10n.remove
                onClicked: tile.removeRequested()
            }
            ToolButton {
                objectName: "cancelButton"
                visible: tile.canCancel
                icon.source: "qrc:/qt/qml/QuillFerry/assets/icons/close.svg"
                icon.color: AppTheme.colors.error
                Accessible.name: L10n.cancel
                ToolTip.visible: hovered
                ToolTip.text: L10n.cancel
                onClicked: tile.cancelRequested()
            }
        }
    }
}
