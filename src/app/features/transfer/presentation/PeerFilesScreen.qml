pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Layouts
import QuillFerry

// The items another device shares: pick one, several or all and download them.
ScreenPage {
    id: screen
    objectName: "peerFilesScreen"
    title: vm.title
    readonly property string iconBase: "qrc:/qt/qml/QuillFerry/assets/icons/"
    property alias viewModel: vm
    property var lastDialog: null

    PeerFilesViewModel {
        id: vm
        peer: screen.route ? screen.route.extra : undefined
        onSucceeded: (title, message) => screen.lastDialog = Dialogs.showSuccess(screen, title, message)
        onFailed: (title, message) => screen.lastDialog = Dialogs.showError(screen, title, message)
    }
    // Its activeCount is notified on a change of language too, so the counted texts that
    // format it with plain calls follow the language.
    DownloadsViewModel {
        id: downloads
        activeLimit: 2
    }

    // Asks for the PIN the plan needs, then downloads.
    function start(mode, id) {
        const plan = vm.plan(mode, id)
        if (plan.count === 0)
            return
        if (!plan.asksPin) {
            vm.download(mode, id, "")
            return
        }
        pinDialog.retryTaskId = ""
        pinDialog.mode = mode
        pinDialog.itemId = id
        pinDialog.many = plan.onePinForMany
        pinDialog.count = plan.protectedCount
        pinDialog.name = plan.name
        pinDialog.open()
    }

    // A download that failed on its PIN is retried with the PIN typed again.
    function askRetryPin(taskId, fileName) {
        pinDialog.retryTaskId = taskId
        pinDialog.many = false
        pinDialog.count = 1
        pinDialog.name = fileName
        pinDialog.open()
    }

    headerActions: [
        BadgeButton {
            objectName: "viewDownloadsButton"
            visible: downloads.activeCount > 0
            badge: downloads.activeCount
            iconName: "download_arrow"
            label: L10n.viewDownloads
            onClicked: AppRouter.push("/downloads")
        },
        BadgeButton {
            objectName: "downloadAllButton"
            visible: vm.hasListing
            iconName: "download_arrow"
            label: L10n.downloadAll
            onClicked: screen.start("all", "")
        },
        BadgeButton {
            objectName: "downloadSelectedButton"
            visible: vm.selectedCount > 0
            badge: vm.selectedCount
            iconName: "download_arrow"
            label: L10n.downloadSelected
            onClicked: screen.start("selected", "")
        },
        ToolButton {
            objectName: "refreshButton"
            enabled: !vm.loading
            icon.source: screen.iconBase + "refresh_arrow.svg"
            icon.color: AppTheme.colors.onSurface
            Accessible.name: L10n.retry
            onClicked: vm.fetch()
        }
    ]

    BusyIndicator {
        anchors.centerIn: parent
        running: vm.loading
        visible: vm.loading
    }

    ColumnLayout {
        objectName: "errorView"
        visible: !vm.loading && vm.errorText !== ""
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 520)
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
            objectName: "errorText"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: vm.errorText
            color: AppTheme.colors.onSurface
        }
        AppButton {
            objectName: "retryButton"
            Layout.alignment: Qt.AlignHCenter
            text: L10n.retry
            onClicked: vm.fetch()
        }
    }

    ColumnLayout {
        objectName: "noFiles"
        visible: !vm.loading && vm.errorText === "" && !vm.hasListing
        anchors.centerIn: parent
        spacing: 12
        IconImage {
            Layout.alignment: Qt.AlignHCenter
            source: screen.iconBase + "file_generic.svg"
            sourceSize.width: 64
            sourceSize.height: 64
            color: AppTheme.colors.outline
        }
        Label { textFormat: Text.PlainText; text: L10n.noFilesShared; color: AppTheme.colors.onSurfaceVariant }
    }

    Flickable {
        id: scroller
        visible: !vm.loading && vm.errorText === "" && vm.hasListing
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
            spacing: 10

            Rectangle {
                objectName: "activePanel"
                visible: downloads.activeCount > 0 || downloads.pinFailedCount > 0
                Layout.fillWidth: true
                implicitHeight: panel.implicitHeight + 24
                radius: 18
                color: AppTheme.colors.surfaceContainer
                ColumnLayout {
                    id: panel
                    anchors.fill: parent
                    anchors.margins: 12
                    spacing: 8
                    RowLayout {
                        IconImage {
                            source: screen.iconBase + "download_arrow.svg"
                            sourceSize.width: 22
                            sourceSize.height: 22
                            color: AppTheme.colors.primary
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 0
                            Label { textFormat: Text.PlainText; text: L10n.activeDownloads; font.bold: true; color: AppTheme.colors.onSurface }
                            Label {
                                textFormat: Text.PlainText
                                visible: downloads.activeCount > 0
                                text: L10n.formatFilesDownloading(downloads.activeCount)
                                font.pixelSize: 12
                                color: AppTheme.colors.onSurfaceVariant
                            }
                        }
                        Button {
                            flat: true
                            text: L10n.viewAll
                            onClicked: AppRouter.push("/downloads")
                        }
                    }
                    Repeater {
                        model: downloads.active
                        delegate: DownloadListItem {
                            Layout.fillWidth: true
                            onCancelRequested: downloads.cancel(taskId)
                            onPauseRequested: downloads.pause(taskId)
                            onResumeRequested: downloads.resume(taskId)
                            onRemoveRequested: downloads.remove(taskId)
                            onRetryRequested: if (downloads.retryOrAskPin(taskId)) screen.askRetryPin(taskId, fileName)
                        }
                    }
                    Repeater {
                        objectName: "pinFailedDownloads"
                        model: downloads.pinFailed
                        delegate: DownloadListItem {
                            Layout.fillWidth: true
                            onRetryRequested: if (downloads.retryOrAskPin(taskId)) screen.askRetryPin(taskId, fileName)
                        }
                    }
                    Label {
                        textFormat: Text.PlainText
                        objectName: "moreDownloads"
                        visible: downloads.activeCount > 2
                        text: L10n.formatMoreDownloads(downloads.activeCount - 2)
                        color: AppTheme.colors.onSurfaceVariant
                    }
                }
            }

            Repeater {
                objectName: "remoteFiles"
                model: vm.files
                delegate: ItemDelegate {
                    id: fileCard
                    required property string fileId
                    required property string name
                    required property string iconName
                    required property bool isText
                    required property bool isProtected
                    required property string sizeText
                    required property bool selected
                    objectName: "remoteFile"
                    Layout.fillWidth: true
                    padding: 10
                    Accessible.name: name
                    onClicked: vm.toggle(fileId)
                    background: Rectangle {
                        radius: 14
                        color: fileCard.selected ? AppTheme.colors.primaryContainer : AppTheme.colors.card
                        border.color: fileCard.selected || fileCard.visualFocus ? AppTheme.colors.primary
                                                                                : AppTheme.colors.outlineVariant
                        border.width: fileCard.selected || fileCard.visualFocus ? 2 : 1
                    }
                    contentItem: frame
                    readonly property Item frame: RowLayout {
                        spacing: 10
                        CheckBox {
                            objectName: "selectBox"
                            checked: fileCard.selected
                            Accessible.name: fileCard.name
                            onToggled: vm.setSelected(fileCard.fileId, checked)
                        }
                        IconImage {
                            objectName: "fileIcon"
                            source: screen.iconBase + fileCard.iconName + ".svg"
                            sourceSize.width: 26
                            sourceSize.height: 26
                            color: AppTheme.colors.primary
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            RowLayout {
                                Label {
                                    textFormat: Text.PlainText
                                    Layout.fillWidth: true
                                    text: fileCard.name
                                    font.bold: true
                                    elide: Text.ElideRight
                                    horizontalAlignment: Text.AlignLeft
                                    color: AppTheme.colors.onSurface
                                }
                                Rectangle {
                                    visible: fileCard.isProtected
                                    implicitWidth: pinRow.implicitWidth + 12
                                    implicitHeight: 22
                                    radius: 6
                                    color: AppTheme.colors.secondaryContainer
                                    Row {
                                        id: pinRow
                                        anchors.centerIn: parent
                                        spacing: 3
                                        IconImage {
                                            source: screen.iconBase + "lock.svg"
                                            sourceSize.width: 13
                                            sourceSize.height: 13
                                            color: AppTheme.colors.onSecondaryContainer
                                        }
                                        Label {
                                            textFormat: Text.PlainText
                                            text: L10n.pin
                                            font.pixelSize: 11
                                            font.bold: true
                                            color: AppTheme.colors.onSecondaryContainer
                                        }
                                    }
                                }
                            }
                            RowLayout {
                                IconImage {
                                    source: screen.iconBase + "storage.svg"
                                    sourceSize.width: 14
                                    sourceSize.height: 14
                                    color: AppTheme.colors.onSurfaceVariant
                                }
                                Label { textFormat: Text.PlainText; text: fileCard.sizeText; font.pixelSize: 12; color: AppTheme.colors.onSurfaceVariant }
                            }
                        }
                        ToolButton {
                            objectName: "downloadButton"
                            icon.source: screen.iconBase + "download_arrow.svg"
                            icon.color: AppTheme.colors.primary
                            Accessible.name: L10n.download + " " + fileCard.name
                            ToolTip.visible: hovered || visualFocus
                            ToolTip.text: L10n.download
                            onClicked: screen.start("one", fileCard.fileId)
                        }
                    }
                }
            }
        }
    }

    component BadgeButton: ToolButton {
        id: badgeButton
        property int badge: 0
        property string iconName
        property string label
        icon.source: screen.iconBase + iconName + ".svg"
        icon.color: AppTheme.colors.onSurface
        Accessible.name: label
        ToolTip.visible: hovered || visualFocus
        ToolTip.text: label
        Rectangle {
            visible: badgeButton.badge > 0
            anchors.top: parent.top
            anchors.right: parent.right
            anchors.margins: 4
            implicitWidth: Math.max(18, badgeText.implicitWidth + 8)
            implicitHeight: 18
            radius: 9
            color: AppTheme.colors.error
            Label {
                textFormat: Text.PlainText
                id: badgeText
                anchors.centerIn: parent
                text: badgeButton.badge
                font.pixelSize: 11
                font.bold: true
                color: AppTheme.colors.onError
            }
        }
    }

    ModernDialog {
        id: pinDialog
        objectName: "peerPinDialog"
        property string mode
        property string itemId
        property string retryTaskId
        property bool many: false
        property int count: 0
        property string name
        title: L10n.pinRequired
        icon: screen.iconBase + "lock.svg"
        barrierDismissible: false
        showCloseButton: false
        onAboutToShow: {
            pinField.clear()
            pinHint.visible = false
        }
        onOpened: pinField.forceActiveFocus()
        onFinished: (result) => {
            if (result === undefined)
                return
            if (retryTaskId !== "")
                downloads.retry(retryTaskId, result)
            else
                vm.download(mode, itemId, result)
        }
        function submit() {
            const pin = vm.pinChoice(pinField.text)
            if (pin === undefined) {
                pinHint.visible = true
                return
            }
            pinHint.visible = false
            done(pin)
        }
        actions: [
            AppButton {
                objectName: "peerPinCancel"
                filled: false
                text: L10n.cancel
                onClicked: pinDialog.done(undefined)
            },
            AppButton {
                objectName: "peerPinConfirm"
                text: pinDialog.many ? L10n.continueButton : L10n.download
                onClicked: pinDialog.submit()
            }
        ]
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 12
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: protectedRow.implicitHeight + 24
                radius: 12
                color: AppTheme.colors.primaryContainer
                RowLayout {
                    id: protectedRow
                    anchors.fill: parent
                    anchors.margins: 12
                    IconImage {
                        source: screen.iconBase + "file_generic.svg"
                        sourceSize.width: 22
                        sourceSize.height: 22
                        color: AppTheme.colors.onPrimaryContainer
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 0
                        Label {
                            textFormat: Text.PlainText
                            text: pinDialog.many ? L10n.protectedFiles : L10n.protectedFile
                            font.bold: true
                            color: AppTheme.colors.onPrimaryContainer
                        }
                        Label {
                            textFormat: Text.PlainText
                            objectName: "pinDialogSubject"
                            Layout.fillWidth: true
                            text: pinDialog.many ? L10n.formatFilesWithPin(pinDialog.count) : pinDialog.name
                            elide: Text.ElideRight
                            color: AppTheme.colors.onPrimaryContainer
                        }
                    }
                }
            }
            Label {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: pinDialog.many ? L10n.allFilesUseSamePin : L10n.enterPinToAccess
                wrapMode: Text.Wrap
                color: AppTheme.colors.onSurfaceVariant
            }
            TextField {
                id: pinField
                objectName: "peerPinField"
                Layout.fillWidth: true
                placeholderText: pinDialog.many ? L10n.pinHint : L10n.enter4To6Digits
                Accessible.name: pinDialog.many ? L10n.enterPin : L10n.pinCode
                echoMode: TextInput.Password
                passwordCharacter: "•"
                inputMethodHints: Qt.ImhDigitsOnly
                maximumLength: 6
                onAccepted: pinDialog.submit()
            }
            Label {
                textFormat: Text.PlainText
                id: pinHint
                objectName: "pleaseEnterPin"
                visible: false
                text: L10n.pleaseEnterPin
                color: AppTheme.colors.error
            }
        }
    }
}
