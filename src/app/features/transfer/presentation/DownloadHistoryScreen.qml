pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Layouts
import QuillFerry

// The downloads that completed, newest first, and clearing that record.
ScreenPage {
    id: screen
    objectName: "downloadHistoryScreen"
    title: L10n.downloadHistory
    readonly property string iconBase: "qrc:/qt/qml/QuillFerry/assets/icons/"

    DownloadHistoryViewModel { id: vm }

    headerActions: [
        ToolButton {
            objectName: "clearHistoryButton"
            visible: !vm.loading && vm.errorText === "" && vm.count > 0
            icon.source: screen.iconBase + "clear_sweep.svg"
            icon.color: AppTheme.colors.onSurface
            Accessible.name: L10n.clearHistory
            ToolTip.visible: hovered || visualFocus
            ToolTip.text: L10n.clearHistory
            onClicked: Dialogs.showInfoDialog(screen, {
                title: L10n.clearDownloadHistory, message: L10n.clearCompletedMessage,
                confirmLabel: L10n.clear, cancelLabel: L10n.cancel, type: DialogType.Error
            }, function (result) { if (result === true) vm.clear() })
        }
    ]

    BusyIndicator {
        objectName: "historyLoading"
        anchors.centerIn: parent
        running: vm.loading
        visible: vm.loading
    }

    ColumnLayout {
        visible: !vm.loading && vm.errorText !== ""
        anchors.centerIn: parent
        IconImage {
            Layout.alignment: Qt.AlignHCenter
            source: screen.iconBase + "error_circle.svg"
            sourceSize.width: 64
            sourceSize.height: 64
            color: AppTheme.colors.error
        }
        Label { textFormat: Text.PlainText; text: vm.errorText; color: AppTheme.colors.onSurface }
    }

    ColumnLayout {
        objectName: "emptyHistory"
        visible: !vm.loading && vm.errorText === "" && vm.count === 0
        anchors.centerIn: parent
        spacing: 12
        Rectangle {
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: 112
            implicitHeight: 112
            radius: 56
            color: AppTheme.colors.primaryContainer
            IconImage {
                anchors.centerIn: parent
                source: screen.iconBase + "history_clock.svg"
                sourceSize.width: 56
                sourceSize.height: 56
                color: AppTheme.colors.onPrimaryContainer
            }
        }
        Label {
            textFormat: Text.PlainText
            Layout.alignment: Qt.AlignHCenter
            text: L10n.noDownloadHistory
            font.pixelSize: 20
            font.bold: true
            color: AppTheme.colors.onSurface
        }
        Label {
            textFormat: Text.PlainText
            Layout.alignment: Qt.AlignHCenter
            text: L10n.historyWillAppearHere
            color: AppTheme.colors.onSurfaceVariant
        }
    }

    ListView {
        id: list
        objectName: "historyList"
        visible: !vm.loading && vm.errorText === ""
        anchors.fill: parent
        anchors.topMargin: 8
        spacing: 8
        clip: true
        model: vm.items
        ScrollBar.vertical: ScrollBar {}
        delegate: Rectangle {
            id: historyRow
            required property string fileName
            required property string detail
            width: Math.min(list.width - 32, 900)
            x: (list.width - width) / 2
            implicitHeight: historyContent.implicitHeight + 24
            radius: 14
            color: AppTheme.colors.card
            border.color: AppTheme.colors.outlineVariant
            RowLayout {
                id: historyContent
                anchors.fill: parent
                anchors.margins: 12
                spacing: 12
                IconImage {
                    source: screen.iconBase + "check_circle.svg"
                    sourceSize.width: 24
                    sourceSize.height: 24
                    color: AppTheme.colors.success
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Label {
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        text: historyRow.fileName
                        font.bold: true
                        maximumLineCount: 2
                        wrapMode: Text.Wrap
                        elide: Text.ElideRight
                        horizontalAlignment: Text.AlignLeft
                        color: AppTheme.colors.onSurface
                    }
                    Label {
                        textFormat: Text.PlainText
                        objectName: "historyDetail"
                        Layout.fillWidth: true
                        text: historyRow.detail
                        font.pixelSize: 12
                        horizontalAlignment: Text.AlignLeft
                        color: AppTheme.colors.onSurfaceVariant
                    }
                }
            }
        }
    }
}
