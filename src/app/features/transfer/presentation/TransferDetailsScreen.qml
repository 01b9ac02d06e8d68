pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Layouts
import QuillFerry

// One transfer job in full: progress, facts and items, with pause, resume, retry, cancel and
// remove as the job's state allows.
ScreenPage {
    id: screen
    objectName: "transferDetailsScreen"
    title: L10n.transferDetails
    readonly property string iconBase: "qrc:/qt/qml/QuillFerry/assets/icons/"

    TransferDetailsViewModel {
        id: vm
        jobId: screen.route ? (screen.route.params["id"] || "") : ""
    }

    headerActions: [
        ToolButton {
            objectName: "detailsPauseButton"
            visible: vm.canPause
            icon.source: screen.iconBase + "pause.svg"
            icon.color: AppTheme.colors.onSurface
            Accessible.name: L10n.pause
            onClicked: vm.pause()
        },
        ToolButton {
            objectName: "detailsResumeButton"
            visible: vm.canResume
            icon.source: screen.iconBase + "play.svg"
            icon.color: AppTheme.colors.onSurface
            Accessible.name: L10n.resume
            onClicked: vm.resume()
        },
        ToolButton {
            objectName: "detailsRetryButton"
            visible: vm.canRetry
            icon.source: screen.iconBase + "refresh_arrow.svg"
            icon.color: AppTheme.colors.onSurface
            Accessible.name: L10n.retry
            ToolTip.visible: hovered || visualFocus
            ToolTip.text: L10n.retry
            onClicked: vm.retry()
        },
        ToolButton {
            objectName: "detailsRemoveButton"
            visible: vm.canRemove
            icon.source: screen.iconBase + "delete_bin.svg"
            icon.color: AppTheme.colors.onSurface
            Accessible.name: L10n.remove
            ToolTip.visible: hovered || visualFocus
            ToolTip.text: L10n.remove
            onClicked: {
                vm.remove()
                AppRouter.leave()
            }
        },
        ToolButton {
            objectName: "detailsCancelButton"
            visible: vm.canCancel
            icon.source: screen.iconBase + "close.svg"
            icon.color: AppTheme.colors.onSurface
            Accessible.name: L10n.cancelTransfer
            onClicked: cancelDialog.open()
        }
    ]

    ColumnLayout {
        objectName: "notFound"
        visible: !vm.found
        anchors.centerIn: parent
        spacing: 12
        IconImage {
            Layout.alignment: Qt.AlignHCenter
            source: screen.iconBase + "error_circle.svg"
            sourceSize.width: 64
            sourceSize.height: 64
            color: AppTheme.colors.error
        }
        Label {
            textFormat: Text.PlainText
            Layout.alignment: Qt.AlignHCenter
            text: L10n.transferNotFound
            font.pixelSize: 18
            color: AppTheme.colors.onSurface
        }
    }

    Flickable {
        id: scroller
        visible: vm.found
        anchors.fill: parent
        contentHeight: column.implicitHeight + 48
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            width: Math.min(scroller.width - 32, 900)
            x: (scroller.width - width) / 2
            y: 16
            spacing: 16

            Rectangle {
                objectName: "detailsReason"
                visible: vm.reason.length > 0
                Layout.fillWidth: true
                implicitHeight: reasonRow.implicitHeight + 24
                radius: 12
                color: AppTheme.colors.errorContainer
                RowLayout {
                    id: reasonRow
                    anchors.fill: parent
                    anchors.margins: 12
                    spacing: 8
                    IconImage {
                        source: screen.iconBase + "error_circle.svg"
                        sourceSize.width: 20
                        sourceSize.height: 20
                        color: AppTheme.colors.onErrorContainer
                    }
                    Label {
                        textFormat: Text.PlainText
                        objectName: "detailsReasonText"
                        Layout.fillWidth: true
                        text: vm.reason
                        wrapMode: Text.Wrap
                        horizontalAlignment: Text.AlignLeft
                        color: AppTheme.colors.onErrorContainer
                    }
                }
            }

            Card {
                ColumnLayout {
                    width: parent.width
                    spacing: 10
                    Label {
                        textFormat: Text.PlainText
                        text: L10n.overallProgress
                        font.pixelSize: 17
                        font.bold: true
                        color: AppTheme.colors.onSurface
                    }
                    ProgressBar {
                        Layout.fillWidth: true
                        value: vm.progress
                    }
                    RowLayout {
                        Label { textFormat: Text.PlainText; objectName: "detailsPercent"; text: vm.percentText; color: AppTheme.colors.primary; font.bold: true }
                        Item { Layout.fillWidth: true }
                        Label { textFormat: Text.PlainText; objectName: "detailsBytes"; text: vm.bytesText; color: AppTheme.colors.onSurfaceVariant }
                    }
                }
            }

            Card {
                ColumnLayout {
                    width: parent.width
                    spacing: 8
                    Repeater {
                        objectName: "facts"
                        model: vm.facts
                        delegate: RowLayout {
                            id: fact
                            required property var modelData
                            Layout.fillWidth: true
                            Label {
                                textFormat: Text.PlainText
                                Layout.preferredWidth: Math.max(100, implicitWidth)
                                text: fact.modelData.label + ":"
                                font.bold: true
                                horizontalAlignment: Text.AlignLeft
                                color: AppTheme.colors.onSurface
                            }
                            Label {
                                textFormat: Text.PlainText
                                Layout.fillWidth: true
                                text: fact.modelData.value
                                wrapMode: Text.Wrap
                                horizontalAlignment: Text.AlignLeft
                                color: fact.modelData.isError ? AppTheme.colors.error : AppTheme.colors.onSurfaceVariant
                            }
                        }
                    }
                }
            }

            Label {
                textFormat: Text.PlainText
                text: vm.itemsHeading
                font.pixelSize: 17
                font.bold: true
                color: AppTheme.colors.onSurface
            }
            Repeater {
                objectName: "items"
                model: vm.items
                delegate: Rectangle {
                    id: itemCard
                    required property string name
                    required property bool isText
                    required property string sizeText
                    required property string percentText
                    Layout.fillWidth: true
                    implicitHeight: 64
                    radius: 14
                    color: AppTheme.colors.card
                    border.color: AppTheme.colors.outlineVariant
                    RowLayout {
                        anchors.fill: parent
                        anchors.margins: 12
                        spacing: 12
                        IconImage {
                            source: screen.iconBase + (itemCard.isText ? "text_fields.svg" : "file_generic.svg")
                            sourceSize.width: 24
                            sourceSize.height: 24
                            color: AppTheme.colors.primary
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Label {
                                textFormat: Text.PlainText
                                Layout.fillWidth: true
                                text: itemCard.name
                                elide: Text.ElideRight
                                horizontalAlignment: Text.AlignLeft
                                color: AppTheme.colors.onSurface
                            }
                            Label {
                                textFormat: Text.PlainText
                                text: itemCard.sizeText
                                font.pixelSize: 12
                                color: AppTheme.colors.onSurfaceVariant
                            }
                        }
                        Label {
                            textFormat: Text.PlainText
                            objectName: "itemPercent"
                            text: itemCard.percentText
                            font.bold: true
                            color: AppTheme.colors.primary
                        }
                    }
                }
            }
        }
    }

    component Card: Rectangle {
        default property alias body: inner.data
        Layout.fillWidth: true
        implicitHeight: inner.childrenRect.height + 32
        radius: 18
        color: AppTheme.colors.card
        border.color: AppTheme.colors.outlineVariant
        Item {
            id: inner
            anchors.fill: parent
            anchors.margins: 16
        }
    }

    InfoDialog {
        id: cancelDialog
        objectName: "cancelTransferDialog"
        title: L10n.cancelTransfer
        message: L10n.confirmCancelTransfer
        type: DialogType.Warning
        confirmLabel: L10n.yes
        cancelLabel: L10n.no
        onFinished: (result) => {
            if (result === true) {
                vm.cancel()
                AppRouter.leave()
            }
        }
    }
}
