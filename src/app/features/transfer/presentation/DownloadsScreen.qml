pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Layouts
import QuillFerry

// Every download, newest first, with the row actions and clearing of finished ones.
ScreenPage {
    id: screen
    objectName: "downloadsScreen"
    title: L10n.downloads
    readonly property string iconBase: "qrc:/qt/qml/QuillFerry/assets/icons/"
    property alias viewModel: vm

    DownloadsViewModel { id: vm }

    headerActions: [
        ToolButton {
            objectName: "historyButton"
            icon.source: screen.iconBase + "history_clock.svg"
            icon.color: AppTheme.colors.onSurface
            Accessible.name: L10n.downloadHistory
            ToolTip.visible: hovered || visualFocus
            ToolTip.text: L10n.downloadHistory
            onClicked: AppRouter.push("/download-history")
        },
        ToolButton {
            objectName: "clearCompletedButton"
            visible: vm.hasCompleted
            icon.source: screen.iconBase + "check_circle.svg"
            icon.color: AppTheme.colors.onSurface
            Accessible.name: L10n.clearCompleted
            ToolTip.visible: hovered || visualFocus
            ToolTip.text: L10n.clearCompleted
            onClicked: Dialogs.showInfoDialog(screen, {
                title: L10n.clearCompletedDownloads, message: L10n.clearCompletedMessage,
                confirmLabel: L10n.clear, cancelLabel: L10n.cancel, type: DialogType.Info
            }, function (result) { if (result === true) vm.clearCompleted() })
        },
        ToolButton {
            objectName: "clearFailedButton"
            visible: vm.hasFailed
            icon.source: screen.iconBase + "error_circle.svg"
            icon.color: AppTheme.colors.onSurface
            Accessible.name: L10n.clearFailed
            ToolTip.visible: hovered || visualFocus
            ToolTip.text: L10n.clearFailed
            onClicked: Dialogs.showInfoDialog(screen, {
                title: L10n.clearFailedDownloads, message: L10n.clearFailedMessage,
                confirmLabel: L10n.clear, cancelLabel: L10n.cancel, type: DialogType.Error
            }, function (result) { if (result === true) vm.clearFailed() })
        }
    ]

    ColumnLayout {
        objectName: "emptyDownloads"
        visible: list.count === 0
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
                source: screen.iconBase + "download_arrow.svg"
                sourceSize.width: 56
                sourceSize.height: 56
                color: AppTheme.colors.onPrimaryContainer
            }
        }
        Label {
            textFormat: Text.PlainText
            Layout.alignment: Qt.AlignHCenter
            text: L10n.noDownloads
            font.pixelSize: 20
            font.bold: true
            color: AppTheme.colors.onSurface
        }
        Label {
            textFormat: Text.PlainText
            Layout.alignment: Qt.AlignHCenter
            text: L10n.downloadsWillAppearHere
            color: AppTheme.colors.onSurfaceVariant
        }
    }

    ListView {
        id: list
        objectName: "downloadList"
        anchors.fill: parent
        anchors.topMargin: 8
        spacing: 10
        clip: true
        model: vm.all
        ScrollBar.vertical: ScrollBar {}
        delegate: DownloadListItem {
            width: Math.min(list.width - 32, 900)
            x: (list.width - width) / 2
            onCancelRequested: vm.cancel(taskId)
            onPauseRequested: vm.pause(taskId)
            onResumeRequested: vm.resume(taskId)
            onRemoveRequested: vm.remove(taskId)
            onRetryRequested: if (vm.retryOrAskPin(taskId)) pinDialog.ask(taskId, fileName)
        }
    }

    DownloadPinDialog {
        id: pinDialog
        viewModel: vm
    }
}
