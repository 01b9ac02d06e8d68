pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Layouts
import QuillFerry

ScreenPage {
    id: screen
    objectName: "peersScreen"
    title: L10n.connectedDevices

    readonly property string iconBase: "qrc:/qt/qml/QuillFerry/assets/icons/"
    property var shownDetails: ({})
    property string addressDraft
    property string addressError
    property string pendingPeerId
    // The dialog shown last, while it is open.
    property var currentDialog: null

    function track(dialog) {
        currentDialog = dialog
        dialog.finished.connect(function () { if (currentDialog === dialog) currentDialog = null })
    }

    PeersViewModel { id: viewModel }
    DiagnosticsViewModel {
        id: diagnostics
        active: viewModel.empty
    }

    headerActions: [
        ToolButton {
            objectName: "addByAddressButton"
            visible: viewModel.canAddByAddress
            icon.source: screen.iconBase + "wireless.svg"
            icon.color: AppTheme.colors.onSurface
            Accessible.name: L10n.addByAddress
            ToolTip.text: L10n.addByAddress
            ToolTip.visible: hovered || visualFocus
            onClicked: screen.openAddByAddress()
        },
        ToolButton {
            objectName: "refreshButton"
            icon.source: screen.iconBase + "refresh.svg"
            icon.color: AppTheme.colors.onSurface
            Accessible.name: L10n.refresh
            ToolTip.text: L10n.refresh
            ToolTip.visible: hovered || visualFocus
            onClicked: viewModel.refresh()
        }
    ]

    function showError(message) {
        if (message !== "")
            track(Dialogs.showError(screen, L10n.error, message))
    }

    function openDetails(peerId) {
        if (viewModel.peer(peerId) === undefined)
            return
        const details = viewModel.details(peerId)
        shownDetails = details
        pendingPeerId = peerId
        const actions = details.manual ? [removeAddedAction, trustAction, closeAction] : [trustAction, closeAction]
        track(Dialogs.showModern(screen, { title: details.name, icon: iconBase + "devices.svg", content: detailsContent,
                                     actions: actions },
                           function (result) {
                               if (result === "trust")
                                   showError(viewModel.trust(peerId))
                               else if (result === "removeAdded")
                                   showError(viewModel.removeAddedByAddress(peerId))
                           }))
    }

    function openAddByAddress() {
        addressDraft = ""
        addressError = ""
        track(Dialogs.showModern(screen, { title: L10n.addByAddress, icon: iconBase + "wireless.svg",
                                     content: addressContent, actions: [cancelAddAction, addAddressAction] }))
    }

    function confirmRemoveTrust(peerId) {
        pendingPeerId = peerId
        track(Dialogs.showModern(screen, { title: L10n.removeTrust, icon: iconBase + "warning.svg",
                                     iconColor: AppTheme.colors.error, content: removeTrustContent,
                                     actions: [cancelAction, removeAction] },
                           function (result) {
                               if (result === true)
                                   showError(viewModel.removeTrust(peerId))
                           }))
    }

    component InfoRow: RowLayout {
        id: row
        property string iconName
        property string label
        property string value
        property color valueColor: AppTheme.colors.onSurface
        property color iconColor: AppTheme.colors.primary
        property bool monospace: false
        spacing: 12
        Layout.fillWidth: true
        Rectangle {
            implicitWidth: 40
            implicitHeight: 40
            radius: 10
            color: Qt.rgba(row.iconColor.r, row.iconColor.g, row.iconColor.b, 0.12)
            IconImage {
                anchors.centerIn: parent
                source: screen.iconBase + row.iconName + ".svg"
                sourceSize.width: 20
                sourceSize.height: 20
                color: row.iconColor
            }
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.preferredWidth: 0
            spacing: 2
            Label { textFormat: Text.PlainText; text: row.label; font.pixelSize: 12; color: AppTheme.colors.onSurfaceVariant }
            Label {
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignLeft
                text: row.value
                textFormat: Text.PlainText
                color: row.valueColor
                wrapMode: Text.WrapAnywhere
                // Otherwise the face of the interface language, inherited from the window.
                Binding on font.family {
                    when: row.monospace
                    value: "monospace"
                }
            }
        }
    }

    Component {
        id: detailsContent
        ColumnLayout {
            objectName: "peerDetails"
            spacing: 12
            InfoRow { iconName: "wifi"; label: L10n.ipAddress; value: screen.shownDetails.address }
            InfoRow { iconName: "swap"; label: L10n.webSocket; value: screen.shownDetails.wsPort }
            InfoRow { iconName: "language"; label: L10n.httpPort; value: screen.shownDetails.httpPort }
            InfoRow {
                iconName: "fingerprint"; label: L10n.fingerprint; value: screen.shownDetails.fingerprint
                monospace: true
            }
            InfoRow {
                objectName: "statusRow"
                iconName: screen.shownDetails.online ? "check" : "cancel"
                label: L10n.status
                value: screen.shownDetails.online ? L10n.online : L10n.offline
                valueColor: screen.shownDetails.online ? AppTheme.colors.success : AppTheme.colors.error
                iconColor: valueColor
            }
        }
    }
    Component {
        id: addressContent
        ColumnLayout {
            spacing: 8
            Label {
                Layout.fillWidth: true
                text: L10n.addByAddressHint
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: AppTheme.colors.onSurfaceVariant
            }
            TextField {
                objectName: "manualAddressField"
                Accessible.name: L10n.addByAddress
                Layout.fillWidth: true
                placeholderText: L10n.hostOrHostPort
                inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
                Component.onCompleted: forceActiveFocus()
                onTextChanged: {
                    screen.addressDraft = text
                    screen.addressError = ""
                }
            }
            Label {
                objectName: "manualAddressError"
                Layout.fillWidth: true
                visible: text !== ""
                text: screen.addressError
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: AppTheme.colors.error
            }
        }
    }
    Component {
        id: cancelAddAction
        DialogAction { objectName: "cancelAddButton"; text: L10n.cancel; filled: false; value: undefined }
    }
    Component {
        id: addAddressAction
        AppButton {
            objectName: "addAddressButton"
            property var dialog
            text: L10n.add
            onClicked: {
                const problem = viewModel.addByAddress(screen.addressDraft)
                if (problem !== "") {
                    screen.addressError = problem // the dialog stays for a correction
                    return
                }
                dialog.done(true)
            }
        }
    }
    Component {
        id: removeAddedAction
        DialogAction {
            objectName: "removeAddedButton"
            text: L10n.removeAddedDevice
            filled: false
            value: "removeAdded"
            icon.source: screen.iconBase + "delete.svg"
        }
    }
    Component {
        id: trustAction
        DialogAction {
            objectName: "trustButton"
            text: L10n.trustDevice
            filled: false
            value: "trust"
            icon.source: screen.iconBase + "verified_user.svg"
        }
    }
    Component {
        id: closeAction
        DialogAction { objectName: "closeDetailsButton"; text: L10n.close; value: undefined }
    }
    Component {
        id: removeTrustContent
        ColumnLayout {
            spacing: 12
            Label {
                objectName: "removeTrustQuestion"
                Layout.fillWidth: true
                text: viewModel.removeTrustQuestion(screen.pendingPeerId)
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: AppTheme.colors.onSurface
            }
            Rectangle {
                Layout.fillWidth: true
                implicitHeight: warningRow.implicitHeight + 24
                radius: 12
                color: Qt.rgba(AppTheme.colors.error.r, AppTheme.colors.error.g, AppTheme.colors.error.b, 0.1)
                RowLayout {
                    id: warningRow
                    anchors.fill: parent
                    anchors.margins: 12
                    spacing: 8
                    IconImage {
                        source: screen.iconBase + "info.svg"
                        sourceSize.width: 20
                        sourceSize.height: 20
                        color: AppTheme.colors.error
                    }
                    Label {
                        textFormat: Text.PlainText
                        Layout.fillWidth: true
                        Layout.preferredWidth: 0
                        horizontalAlignment: Text.AlignLeft
                        text: L10n.reestablishTrustWarning
                        wrapMode: Text.Wrap
                        color: AppTheme.colors.onSurface
                    }
                }
            }
        }
    }
    Component {
        id: cancelAction
        DialogAction { objectName: "cancelRemoveButton"; text: L10n.cancel; filled: false; value: false }
    }
    Component {
        id: removeAction
        DialogAction {
            objectName: "confirmRemoveButton"
            text: L10n.remove
            fillColor: AppTheme.colors.error
            value: true
        }
    }

    component SectionHeader: RowLayout {
        id: header
        property string iconName
        property string title
        property string count
        spacing: 8
        Layout.fillWidth: true
        Layout.topMargin: 8
        IconImage {
            source: screen.iconBase + header.iconName + ".svg"
            sourceSize.width: 20
            sourceSize.height: 20
            color: AppTheme.colors.primary
        }
        Label { textFormat: Text.PlainText; text: header.title; font.pixelSize: 16; font.bold: true; color: AppTheme.colors.onSurface }
        Item { Layout.fillWidth: true }
        Label { textFormat: Text.PlainText; objectName: "sectionCount"; text: header.count; color: AppTheme.colors.onSurfaceVariant }
    }

    Flickable {
        id: list
        anchors.fill: parent
        visible: !viewModel.empty
        contentHeight: sections.implicitHeight + 32
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: sections
            x: 16
            y: 16
            width: list.width - 32
            spacing: 8

            SectionHeader {
                objectName: "availableSection"
                visible: availableRepeater.count > 0
                iconName: "wifi"
                title: L10n.availableNow
                count: viewModel.availableCount
            }
            Repeater {
                id: availableRepeater
                model: viewModel.available
                delegate: PeerTile {
                    id: tile
                    required property string peerId
                    required property string name
                    required property string address
                    required property bool online
                    required property bool manual
                    objectName: "peerTile_" + peerId
                    Layout.fillWidth: true
                    deviceName: name
                    deviceAddress: address
                    isOnline: online
                    mark: manual ? L10n.addedByAddress : ""
                    onTapped: screen.openDetails(tile.peerId)
                    onViewFiles: {
                        const peer = viewModel.peer(tile.peerId)
                        if (peer !== undefined)
                            AppRouter.push("/peer-files", peer)
                    }
                }
            }
            SectionHeader {
                objectName: "trustedSection"
                visible: trustedRepeater.count > 0
                iconName: "verified"
                title: L10n.trustedDevices
                count: viewModel.trustedCount
            }
            Repeater {
                id: trustedRepeater
                model: viewModel.trusted
                delegate: Rectangle {
                    id: card
                    required property string peerId
                    required property string name
                    required property string fingerprint
                    objectName: "trustedCard_" + peerId
                    Layout.fillWidth: true
                    implicitHeight: 72
                    radius: AppTheme.cardRadius
                    color: AppTheme.colors.card
                    border.color: AppTheme.colors.outlineVariant
                    RowLayout {
                        anchors.fill: parent
                        anchors.leftMargin: 12
                        anchors.rightMargin: 4
                        spacing: 12
                        IconImage {
                            source: screen.iconBase + "verified.svg"
                            sourceSize.width: 28
                            sourceSize.height: 28
                            color: AppTheme.colors.success
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            Layout.preferredWidth: 0
                            spacing: 2
                            Label {
                                Layout.fillWidth: true
                                horizontalAlignment: Text.AlignLeft
                                text: card.name
                                textFormat: Text.PlainText
                                font.pixelSize: 16
                                font.weight: Font.DemiBold
                                elide: Text.ElideRight
                                color: AppTheme.colors.onSurface
                            }
                            RowLayout {
                                spacing: 4
                                IconImage {
                                    source: screen.iconBase + "fingerprint.svg"
                                    sourceSize.width: 14
                                    sourceSize.height: 14
                                    color: AppTheme.colors.onSurfaceVariant
                                }
                                Label {
                                    Layout.fillWidth: true
                                    horizontalAlignment: Text.AlignLeft
                                    text: card.fingerprint
                                    textFormat: Text.PlainText
                                    maximumLineCount: 1
                                    elide: Text.ElideRight
                                    font.family: "monospace"
                                    font.pixelSize: 12
                                    color: AppTheme.colors.onSurfaceVariant
                                }
                            }
                        }
                        ToolButton {
                            objectName: "removeTrustButton"
                            icon.source: screen.iconBase + "delete.svg"
                            icon.color: AppTheme.colors.error
                            Accessible.name: L10n.removeTrust + " " + card.name
                            ToolTip.text: L10n.removeTrust
                            ToolTip.visible: hovered || visualFocus
                            onClicked: screen.confirmRemoveTrust(card.peerId)
                        }
                    }
                }
            }
        }
    }

    ColumnLayout {
        objectName: "emptyState"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 420)
        visible: viewModel.empty
        spacing: 16
        IconImage {
            Layout.alignment: Qt.AlignHCenter
            source: screen.iconBase + "search_off.svg"
            sourceSize.width: 96
            sourceSize.height: 96
            color: AppTheme.colors.outline
        }
        Label {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: L10n.noDevicesFound
            font.pixelSize: 22
            font.bold: true
            color: AppTheme.colors.onSurface
        }
        Label {
            textFormat: Text.PlainText
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: L10n.ensureDevicesOnNetwork
            wrapMode: Text.Wrap
            color: AppTheme.colors.onSurfaceVariant
        }
        AppButton {
            objectName: "searchAgainButton"
            Layout.alignment: Qt.AlignHCenter
            text: L10n.searchAgain
            icon.source: screen.iconBase + "refresh.svg"
            onClicked: viewModel.refresh()
        }
        ColumnLayout {
            objectName: "diagnostics"
            Layout.fillWidth: true
            visible: diagnostics.available
            spacing: 8
            Label {
                objectName: "diagnosticsStatus"
                Layout.fillWidth: true
                visible: text !== ""
                horizontalAlignment: Text.AlignHCenter
                text: diagnostics.statusText
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: AppTheme.colors.onSurfaceVariant
            }
            Repeater {
                model: diagnostics.findings
                delegate: ColumnLayout {
                    id: finding
                    required property string cause
                    required property string text
                    required property string advice
                    objectName: "finding_" + cause
                    Layout.fillWidth: true
                    spacing: 2
                    Label {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignLeft
                        text: finding.text
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.weight: Font.DemiBold
                        color: AppTheme.colors.onSurface
                    }
                    Label {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignLeft
                        text: finding.advice
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: AppTheme.colors.onSurfaceVariant
                    }
                }
            }
            AppButton {
                objectName: "checkAgainButton"
                Layout.alignment: Qt.AlignHCenter
                text: L10n.diagnosticsCheckAgain
                filled: false
                enabled: !diagnostics.running
                onClicked: diagnostics.checkAgain()
            }
        }
    }
}
