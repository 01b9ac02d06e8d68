pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Controls.Material
import QtQuick.Dialogs
import QtQuick.Layouts
import QuillFerry

// The hub: share files and texts, see what this device shares, the devices around and the
// transfers under way. Every text and decision comes from HomeViewModel.
ScreenPage {
    id: screen
    objectName: "homeScreen"
    title: L10n.appTitle

    readonly property string iconBase: "qrc:/qt/qml/QuillFerry/assets/icons/"
    property alias viewModel: vm
    // The flow waiting for the PIN option dialog: files or the text.
    property var pendingPaths: []
    property bool pendingText: false
    property string sendPeerId
    property var lastDialog: null // the last result dialog shown

    HomeViewModel {
        id: vm
        onSucceeded: (title, message) => screen.lastDialog = Dialogs.showSuccess(screen, title, message)
        onFailed: (title, message) => screen.lastDialog = Dialogs.showError(screen, title, message)
    }

    DownloadsViewModel {
        id: downloads
        activeLimit: 3
    }

    // Step after picking or dropping files: ask for the PIN, then share.
    function shareUrls(urls) {
        const paths = vm.localPaths(urls)
        if (paths.length === 0)
            return
        pendingPaths = paths
        pendingText = false
        openPinDialog()
    }

    function openPinDialog() {
        pinDialog.open()
    }

    function pinChosen(pin) {
        if (pendingText)
            vm.shareText(vm.textToShare(), pin)
        else
            vm.shareFiles(pendingPaths, pin)
        pendingPaths = []
        pendingText = false
    }

    header: ToolBar {
        Material.background: AppTheme.colors.surface
        Material.elevation: 0
        height: 64
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 8
            QuillFerryLogoWithText {}
            Item { Layout.fillWidth: true }
            // Always here, so failed downloads and the history stay in reach when nothing runs.
            ToolButton {
                id: downloadsEntry
                objectName: "downloadsEntryButton"
                icon.source: screen.iconBase + "download_arrow.svg"
                icon.color: AppTheme.colors.onSurface
                Accessible.name: L10n.viewDownloads
                ToolTip.visible: hovered || visualFocus
                ToolTip.text: L10n.viewDownloads
                onClicked: AppRouter.push("/downloads")
                Rectangle {
                    objectName: "downloadsBadge"
                    visible: downloads.activeCount > 0
                    anchors.top: parent.top
                    anchors.right: parent.right
                    anchors.margins: 4
                    width: Math.max(18, badgeText.implicitWidth + 8)
                    height: 18
                    radius: 9
                    color: AppTheme.colors.primary
                    Label {
                        id: badgeText
                        objectName: "downloadsBadgeText"
                        textFormat: Text.PlainText
                        anchors.centerIn: parent
                        text: downloads.activeCount
                        font.pixelSize: 11
                        font.bold: true
                        color: AppTheme.colors.onPrimary
                    }
                }
            }
            ToolButton {
                objectName: "peersButton"
                icon.source: screen.iconBase + "people.svg"
                icon.color: AppTheme.colors.onSurface
                Accessible.name: L10n.viewPeers
                ToolTip.visible: hovered || visualFocus
                ToolTip.text: L10n.viewPeers
                onClicked: AppRouter.push("/peers")
            }
            ToolButton {
                objectName: "settingsButton"
                icon.source: screen.iconBase + "settings_gear.svg"
                icon.color: AppTheme.colors.onSurface
                Accessible.name: L10n.settings
                ToolTip.visible: hovered || visualFocus
                ToolTip.text: L10n.settings
                onClicked: AppRouter.push("/settings")
            }
        }
    }

    DropArea {
        id: drop
        objectName: "dropArea"
        anchors.fill: parent
        keys: ["text/uri-list"]
        onDropped: (event) => {
            if (event.hasUrls) {
                event.acceptProposedAction()
                screen.shareUrls(event.urls)
            }
        }
    }

    Flickable {
        id: scroller
        objectName: "homeScroller"
        anchors.fill: parent
        contentHeight: column.implicitHeight + 48
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            width: Math.min(scroller.width - 32, 960)
            x: (scroller.width - width) / 2
            y: 16
            spacing: 20

            // Main actions.
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: actions.implicitHeight + 32
                radius: 20
                color: AppTheme.colors.card
                border.color: AppTheme.colors.outlineVariant
                RowLayout {
                    id: actions
                    anchors.fill: parent
                    anchors.margins: 16
                    spacing: 12
                    MainAction {
                        objectName: "shareFileButton"
                        text: L10n.shareFile
                        icon.source: screen.iconBase + "upload.svg"
                        onClicked: filePicker.open()
                    }
                    MainAction {
                        objectName: "shareTextButton"
                        text: L10n.shareText
                        icon.source: screen.iconBase + "text_fields.svg"
                        onClicked: shareTextDialog.open()
                    }
                }
            }

            // Where others reach this device, with its QR code a tap away.
            ThisDeviceCard {
                Layout.fillWidth: true
                compact: true
            }

            // This device's shared items.
            SectionHeading {
                visible: vm.sharedCount > 0
                title: L10n.mySharedFiles
                subtitle: vm.sharedCountText
                ToolButton {
                    objectName: "sharedInfoButton"
                    icon.source: screen.iconBase + "info_outline.svg"
                    icon.color: AppTheme.colors.onSurfaceVariant
                    Accessible.name: L10n.info
                    ToolTip.visible: hovered || visualFocus
                    ToolTip.text: L10n.info
                    onClicked: Dialogs.showInfo(screen, L10n.sharedFiles, L10n.sharedFilesInfo)
                }
            }
            Repeater {
                objectName: "sharedItems"
                model: vm.sharedItems
                delegate: Rectangle {
                    id: card
                    required property string itemId
                    required property string name
                    required property string icon
                    required property string sizeText
                    required property string agoText
                    required property bool isProtected
                    objectName: "sharedItem"
                    Layout.fillWidth: true
                    implicitHeight: 72
                    radius: 16
                    color: AppTheme.colors.card
                    border.color: AppTheme.colors.outlineVariant
                    RowLayout {
                        anchors.fill: parent
                        anchors.margins: 12
                        spacing: 12
                        Rectangle {
                            implicitWidth: 48
                            implicitHeight: 48
                            radius: 12
                            color: AppTheme.colors.primaryContainer
                            IconImage {
                                objectName: "fileIcon"
                                anchors.centerIn: parent
                                source: screen.iconBase + card.icon + ".svg"
                                sourceSize.width: 26
                                sourceSize.height: 26
                                color: AppTheme.colors.onPrimaryContainer
                            }
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 4
                            RowLayout {
                                spacing: 8
                                Label {
                                    textFormat: Text.PlainText
                                    objectName: "sharedName"
                                    Layout.fillWidth: true
                                    text: card.name
                                    font.bold: true
                                    elide: Text.ElideRight
                                    horizontalAlignment: Text.AlignLeft
                                    color: AppTheme.colors.onSurface
                                }
                                Rectangle {
                                    objectName: "pinBadge"
                                    visible: card.isProtected
                                    implicitWidth: badgeRow.implicitWidth + 12
                                    implicitHeight: 22
                                    radius: 6
                                    color: AppTheme.colors.secondaryContainer
                                    Row {
                                        id: badgeRow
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
                                            text: "PIN"
                                            font.pixelSize: 11
                                            font.bold: true
                                            color: AppTheme.colors.onSecondaryContainer
                                        }
                                    }
                                }
                            }
                            RowLayout {
                                spacing: 4
                                IconImage {
                                    source: screen.iconBase + "storage.svg"
                                    sourceSize.width: 14
                                    sourceSize.height: 14
                                    color: AppTheme.colors.onSurfaceVariant
                                }
                                Label {
                                    textFormat: Text.PlainText
                                    objectName: "sharedSize"
                                    text: card.sizeText
                                    font.pixelSize: 12
                                    color: AppTheme.colors.onSurfaceVariant
                                }
                                Item { implicitWidth: 8 }
                                IconImage {
                                    source: screen.iconBase + "schedule.svg"
                                    sourceSize.width: 14
                                    sourceSize.height: 14
                                    color: AppTheme.colors.onSurfaceVariant
                                }
                                Label {
                                    textFormat: Text.PlainText
                                    objectName: "sharedAgo"
                                    text: card.agoText
                                    font.pixelSize: 12
                                    color: AppTheme.colors.onSurfaceVariant
                                }
                            }
                        }
                        ToolButton {
                            objectName: "removeSharedButton"
                            icon.source: screen.iconBase + "close.svg"
                            icon.color: AppTheme.colors.onSurfaceVariant
                            Accessible.name: L10n.remove + " " + card.name
                            ToolTip.visible: hovered || visualFocus
                            ToolTip.text: L10n.remove
                            onClicked: {
                                removeDialog.itemId = card.itemId
                                removeDialog.open()
                            }
                        }
                    }
                }
            }

            // Devices around.
            SectionHeading {
                visible: vm.peerCount > 0
                title: L10n.availableDevices
                subtitle: vm.devicesFoundText
                Button {
                    objectName: "viewAllPeersButton"
                    flat: true
                    text: L10n.viewAll
                    onClicked: AppRouter.push("/peers")
                }
            }
            Repeater {
                objectName: "peerCards"
                model: vm.peers
                delegate: ItemDelegate {
                    id: peerCard
                    required property string peerId
                    required property string name
                    required property string letter
                    required property string address
                    required property var peer
                    objectName: "peerCard"
                    Layout.fillWidth: true
                    padding: 12
                    Accessible.name: name
                    onClicked: AppRouter.push("/peer-files", peer)
                    background: Rectangle {
                        radius: 16
                        color: peerCard.down ? Qt.darker(AppTheme.colors.card, 1.05) : AppTheme.colors.card
                        border.color: peerCard.visualFocus ? AppTheme.colors.primary : AppTheme.colors.outlineVariant
                        border.width: peerCard.visualFocus ? 2 : 1
                    }
                    contentItem: RowLayout {
                        spacing: 12
                        Rectangle {
                            implicitWidth: 44
                            implicitHeight: 44
                            radius: 22
                            color: AppTheme.colors.primary
                            Label {
                                textFormat: Text.PlainText
                                objectName: "avatarLetter"
                                anchors.centerIn: parent
                                text: peerCard.letter
                                font.pixelSize: 18
                                font.bold: true
                                color: AppTheme.colors.onPrimary
                            }
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 2
                            Label {
                                textFormat: Text.PlainText
                                Layout.fillWidth: true
                                text: peerCard.name
                                font.bold: true
                                elide: Text.ElideRight
                                horizontalAlignment: Text.AlignLeft
                                color: AppTheme.colors.onSurface
                            }
                            RowLayout {
                                spacing: 6
                                Rectangle { implicitWidth: 8; implicitHeight: 8; radius: 4; color: AppTheme.colors.success }
                                Label { textFormat: Text.PlainText; text: L10n.online; font.pixelSize: 12; color: AppTheme.colors.success }
                                Item { implicitWidth: 6 }
                                IconImage {
                                    source: screen.iconBase + "computer.svg"
                                    sourceSize.width: 14
                                    sourceSize.height: 14
                                    color: AppTheme.colors.onSurfaceVariant
                                }
                                Label {
                                    textFormat: Text.PlainText
                                    text: peerCard.address
                                    font.pixelSize: 12
                                    color: AppTheme.colors.onSurfaceVariant
                                }
                            }
                        }
                        ToolButton {
                            objectName: "sendFilesButton"
                            // The arrow points towards the trailing edge, also right to left.
                            contentItem: IconImage {
                                source: screen.iconBase + "send_arrow.svg"
                                sourceSize.width: 24
                                sourceSize.height: 24
                                fillMode: Image.Pad
                                color: AppTheme.colors.primary
                                mirror: screen.LayoutMirroring.enabled
                            }
                            Accessible.name: L10n.sendFiles
                            ToolTip.visible: hovered || visualFocus
                            ToolTip.text: L10n.sendFiles
                            onClicked: {
                                screen.sendPeerId = peerCard.peerId
                                sendPicker.open()
                            }
                        }
                        ToolButton {
                            objectName: "sendTextButton"
                            icon.source: screen.iconBase + "text_fields.svg"
                            icon.color: AppTheme.colors.primary
                            Accessible.name: L10n.sendText
                            ToolTip.visible: hovered || visualFocus
                            ToolTip.text: L10n.sendText
                            onClicked: {
                                screen.sendPeerId = peerCard.peerId
                                sendTextDialog.open()
                            }
                        }
                        IconImage {
                            source: screen.iconBase + "arrow_forward.svg"
                            sourceSize.width: 20
                            sourceSize.height: 20
                            color: AppTheme.colors.onSurfaceVariant
                            mirror: screen.LayoutMirroring.enabled
                        }
                    }
                }
            }

            // Downloads under way, from every device.
            SectionHeading {
                visible: downloads.activeCount > 0
                title: L10n.activeDownloads
                Button {
                    objectName: "viewAllDownloadsButton"
                    flat: true
                    text: L10n.viewAll
                    // Points towards the trailing edge: the arrow that does, right to left.
                    icon.source: screen.iconBase + (screen.LayoutMirroring.enabled ? "arrow_back.svg" : "arrow_forward.svg")
                    onClicked: AppRouter.push("/downloads")
                }
            }
            Repeater {
                objectName: "activeDownloads"
                model: downloads.active
                delegate: DownloadListItem {
                    Layout.fillWidth: true
                    onCancelRequested: downloads.cancel(taskId)
                    onPauseRequested: downloads.pause(taskId)
                    onResumeRequested: downloads.resume(taskId)
                    onRemoveRequested: downloads.remove(taskId)
                    onRetryRequested: if (downloads.retryOrAskPin(taskId)) downloadPin.ask(taskId, fileName)
                }
            }

            // Outgoing and received transfers under way.
            SectionHeading {
                visible: activeRepeater.count > 0
                title: L10n.activeTransfers
            }
            Repeater {
                id: activeRepeater
                objectName: "activeTransfers"
                model: vm.activeTransfers
                delegate: TransferListTile {
                    Layout.fillWidth: true
                    onClicked: AppRouter.push("/transfer/" + jobId)
                    onPauseRequested: vm.pauseTransfer(jobId)
                    onResumeRequested: vm.resumeTransfer(jobId)
                    onCancelRequested: vm.cancelTransfer(jobId)
                }
            }

            // Paused and failed jobs stay in sight until resumed, retried or removed.
            SectionHeading {
                visible: stoppedRepeater.count > 0
                title: L10n.stoppedTransfers
            }
            Repeater {
                id: stoppedRepeater
                objectName: "stoppedTransfers"
                model: vm.stoppedTransfers
                delegate: TransferListTile {
                    Layout.fillWidth: true
                    onClicked: AppRouter.push("/transfer/" + jobId)
                    onResumeRequested: vm.resumeTransfer(jobId)
                    onRetryRequested: vm.retryTransfer(jobId)
                    onRemoveRequested: vm.removeTransfer(jobId)
                    onCancelRequested: vm.cancelTransfer(jobId)
                }
            }

            SectionHeading {
                visible: recentRepeater.count > 0
                title: L10n.recent
            }
            Repeater {
                id: recentRepeater
                objectName: "recentTransfers"
                model: vm.recentTransfers
                delegate: TransferListTile {
                    Layout.fillWidth: true
                    showActions: false
                    onClicked: AppRouter.push("/transfer/" + jobId)
                }
            }

            ColumnLayout {
                objectName: "emptyState"
                visible: vm.showEmptyState
                Layout.fillWidth: true
                Layout.topMargin: 48
                spacing: 12
                IconImage {
                    Layout.alignment: Qt.AlignHCenter
                    source: screen.iconBase + "wireless.svg"
                    sourceSize.width: 72
                    sourceSize.height: 72
                    color: AppTheme.colors.outline
                }
                Label {
                    textFormat: Text.PlainText
                    Layout.alignment: Qt.AlignHCenter
                    text: L10n.noActivityYet
                    font.pixelSize: 18
                    font.bold: true
                    color: AppTheme.colors.onSurface
                }
                Label {
                    textFormat: Text.PlainText
                    Layout.alignment: Qt.AlignHCenter
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    text: L10n.startSharingFiles
                    color: AppTheme.colors.onSurfaceVariant
                }
            }
        }
    }

    // Shown while files are dragged over the window.
    Rectangle {
        anchors.fill: parent
        visible: drop.containsDrag
        color: Qt.rgba(AppTheme.colors.primary.r, AppTheme.colors.primary.g, AppTheme.colors.primary.b, 0.12)
        border.color: AppTheme.colors.primary
        border.width: 3
        Label {
            textFormat: Text.PlainText
            anchors.centerIn: parent
            text: L10n.dropFilesToShare
            font.pixelSize: 22
            font.bold: true
            color: AppTheme.colors.primary
        }
    }

    component MainAction: Button {
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        implicitHeight: 88
        display: AbstractButton.TextUnderIcon
        icon.color: AppTheme.colors.onPrimaryContainer
        icon.width: 28
        icon.height: 28
        font.pixelSize: 15
        font.weight: Font.DemiBold
        Material.background: AppTheme.colors.primaryContainer
        Material.foreground: AppTheme.colors.onPrimaryContainer
    }

    component SectionHeading: RowLayout {
        property alias title: headingTitle.text
        property alias subtitle: headingSubtitle.text
        Layout.fillWidth: true
        Layout.topMargin: 4
        spacing: 8
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                textFormat: Text.PlainText
                id: headingTitle
                Layout.fillWidth: true
                font.pixelSize: 18
                font.bold: true
                horizontalAlignment: Text.AlignLeft
                color: AppTheme.colors.onSurface
            }
            Label {
                textFormat: Text.PlainText
                id: headingSubtitle
                Layout.fillWidth: true
                visible: text.length > 0
                font.pixelSize: 13
                horizontalAlignment: Text.AlignLeft
                color: AppTheme.colors.onSurfaceVariant
            }
        }
    }

    DownloadPinDialog {
        id: downloadPin
        viewModel: downloads
    }

    FileDialog {
        id: filePicker
        objectName: "filePicker"
        fileMode: FileDialog.OpenFiles
        onAccepted: screen.shareUrls(selectedFiles)
    }

    FileDialog {
        id: sendPicker
        objectName: "sendPicker"
        fileMode: FileDialog.OpenFiles
        onAccepted: vm.sendFiles(screen.sendPeerId, vm.localPaths(selectedFiles))
    }

    ModernDialog {
        id: pinDialog
        objectName: "pinOptionDialog"
        title: L10n.pinProtection
        icon: screen.iconBase + "lock.svg"
        // Every sharing starts unprotected with an empty PIN.
        onAboutToShow: {
            pinSwitch.checked = false
            pinField.clear()
        }
        onFinished: (result) => { if (result !== undefined) screen.pinChosen(result) }
        actions: [
            AppButton {
                objectName: "pinCancelButton"
                filled: false
                text: L10n.cancel
                onClicked: pinDialog.done(undefined)
            },
            AppButton {
                objectName: "pinContinueButton"
                text: L10n.continueButton
                onClicked: {
                    const choice = vm.pinChoice(pinSwitch.checked, pinField.text)
                    if (choice !== undefined)
                        pinDialog.done(choice)
                }
            }
        ]
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 12
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: securityRow.implicitHeight + 24
                radius: 12
                color: AppTheme.colors.primaryContainer
                RowLayout {
                    id: securityRow
                    anchors.fill: parent
                    anchors.margins: 12
                    IconImage {
                        source: screen.iconBase + "shield.svg"
                        sourceSize.width: 22
                        sourceSize.height: 22
                        color: AppTheme.colors.onPrimaryContainer
                    }
                    Label {
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        text: L10n.addSecurityLayer
                        wrapMode: Text.Wrap
                        color: AppTheme.colors.onPrimaryContainer
                    }
                }
            }
            SwitchDelegate {
                id: pinSwitch
                objectName: "pinSwitch"
                Layout.fillWidth: true
                text: L10n.enablePinProtection
                contentItem: ColumnLayout {
                    Label { textFormat: Text.PlainText; text: L10n.enablePinProtection; font.bold: true; color: AppTheme.colors.onSurface }
                    Label {
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        text: L10n.recipientsNeedPin
                        wrapMode: Text.Wrap
                        font.pixelSize: 12
                        color: AppTheme.colors.onSurfaceVariant
                    }
                }
                onCheckedChanged: if (checked) pinField.forceActiveFocus()
            }
            TextField {
                id: pinField
                objectName: "pinField"
                visible: pinSwitch.checked
                Layout.fillWidth: true
                placeholderText: L10n.pinHint
                Accessible.name: L10n.enterPin
                echoMode: TextInput.Password
                passwordCharacter: "•"
                inputMethodHints: Qt.ImhDigitsOnly
                maximumLength: 6
                onAccepted: pinContinue()
                function pinContinue() {
                    const choice = vm.pinChoice(pinSwitch.checked, text)
                    if (choice !== undefined)
                        pinDialog.done(choice)
                }
            }
        }
    }

    ModernDialog {
        id: shareTextDialog
        objectName: "shareTextDialog"
        title: L10n.shareText
        icon: screen.iconBase + "text_snippet.svg"
        onAboutToShow: {
            textArea.clear()
            vm.textBuffer = ""
        }
        onOpened: textArea.forceActiveFocus()
        onFinished: (result) => {
            if (result === undefined || result.length === 0)
                return
            screen.pendingText = true
            screen.openPinDialog()
        }
        actions: [
            AppButton {
                objectName: "textCancelButton"
                filled: false
                text: L10n.cancel
                onClicked: shareTextDialog.done(undefined)
            },
            AppButton {
                objectName: "textShareButton"
                text: L10n.share
                icon.source: screen.iconBase + "share_arrow.svg"
                onClicked: {
                    const text = vm.textToShare()
                    shareTextDialog.done(text.length > 0 ? text : undefined)
                }
            }
        ]
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 12
            RowLayout {
                IconImage {
                    source: screen.iconBase + "info_outline.svg"
                    sourceSize.width: 18
                    sourceSize.height: 18
                    color: AppTheme.colors.onSurfaceVariant
                }
                Label {
                    textFormat: Text.PlainText
                    Layout.fillWidth: true
                    text: L10n.textWillBeSharedAsFile
                    wrapMode: Text.Wrap
                    color: AppTheme.colors.onSurfaceVariant
                }
            }
            ScrollView {
                Layout.fillWidth: true
                Layout.preferredHeight: Math.min(textArea.implicitHeight, textArea.font.pixelSize * 1.5 * 6 + 24)
                TextArea {
                    textFormat: TextEdit.PlainText
                    id: textArea
                    objectName: "shareTextField"
                    // Tab moves the focus on, as from every other field, instead of typing a tab character.
                    Keys.onTabPressed: textArea.nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
                    Keys.onBacktabPressed: textArea.nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
                    placeholderText: L10n.enterTextToShare
                    Accessible.name: L10n.enterTextToShare
                    wrapMode: TextEdit.Wrap
                    text: vm.textBuffer
                    onTextChanged: vm.textBuffer = text
                    Keys.onReturnPressed: (event) => {
                        if (event.modifiers & Qt.ShiftModifier) {
                            event.accepted = false
                            return
                        }
                        const shared = vm.textToShare()
                        if (shared.length > 0)
                            shareTextDialog.done(shared)
                    }
                }
            }
        }
    }

    ModernDialog {
        id: removeDialog
        objectName: "removeDialog"
        property string itemId
        title: L10n.removeSharedFile
        icon: screen.iconBase + "delete_bin.svg"
        iconColor: AppTheme.colors.error
        onFinished: (result) => { if (result === true) vm.removeSharedItem(itemId) }
        actions: [
            AppButton {
                objectName: "removeCancelButton"
                filled: false
                text: L10n.cancel
                onClicked: removeDialog.done(false)
            },
            AppButton {
                objectName: "removeConfirmButton"
                fillColor: AppTheme.colors.error
                text: L10n.remove
                onClicked: removeDialog.done(true)
            }
        ]
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 12
            Label {
                textFormat: Text.PlainText
                Layout.fillWidth: true
                text: L10n.confirmStopSharing
                wrapMode: Text.Wrap
                color: AppTheme.colors.onSurface
            }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: warnRow.implicitHeight + 24
                radius: 12
                color: AppTheme.colors.errorContainer
                RowLayout {
                    id: warnRow
                    anchors.fill: parent
                    anchors.margins: 12
                    IconImage {
                        source: screen.iconBase + "info_outline.svg"
                        sourceSize.width: 18
                        sourceSize.height: 18
                        color: AppTheme.colors.onErrorContainer
                    }
                    Label {
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        text: L10n.otherDevicesNoAccess
                        wrapMode: Text.Wrap
                        color: AppTheme.colors.onErrorContainer
                    }
                }
            }
        }
    }

    ModernDialog {
        id: sendTextDialog
        objectName: "sendTextDialog"
        title: L10n.sendText
        icon: screen.iconBase + "send_arrow.svg"
        onAboutToShow: sendTextField.clear()
        onOpened: sendTextField.forceActiveFocus()
        onFinished: (result) => { if (result) vm.sendText(screen.sendPeerId, result) }
        actions: [
            AppButton {
                filled: false
                text: L10n.cancel
                onClicked: sendTextDialog.done(undefined)
            },
            AppButton {
                objectName: "sendTextConfirmButton"
                text: L10n.sendText
                onClicked: if (sendTextField.text.trim().length > 0) sendTextDialog.done(sendTextField.text)
            }
        ]
        TextArea {
            textFormat: TextEdit.PlainText
            id: sendTextField
            objectName: "sendTextField"
            // Tab moves the focus on, as from every other field, instead of typing a tab character.
            Keys.onTabPressed: sendTextField.nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
            Keys.onBacktabPressed: sendTextField.nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
            Layout.fillWidth: true
            placeholderText: L10n.enterTextToShare
            Accessible.name: L10n.enterTextToShare
            wrapMode: TextEdit.Wrap
        }
    }
}
