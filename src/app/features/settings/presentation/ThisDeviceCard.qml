pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Layouts
import QuillFerry

// This device's name and addresses with the QR code of its page. Compact (home): the name, the
// page's address and a button that shows the code.
Rectangle {
    id: card
    objectName: "thisDeviceCard"
    property bool compact: false
    readonly property string iconBase: "qrc:/qt/qml/QuillFerry/assets/icons/"
    readonly property alias viewModel: viewModel

    implicitHeight: content.implicitHeight + 32
    radius: AppTheme.cardRadius
    color: AppTheme.colors.card
    border.color: AppTheme.colors.outlineVariant
    Accessible.role: Accessible.Pane
    Accessible.name: L10n.thisDevice

    ThisDeviceViewModel { id: viewModel }

    component Caption: Label {
        textFormat: Text.PlainText
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignLeft
        font.pixelSize: 12
        color: AppTheme.colors.onSurfaceVariant
    }
    // An address reads left to right in every language.
    component Address: Label {
        textFormat: Text.PlainText
        Layout.fillWidth: true
        horizontalAlignment: L10n.rightToLeft ? Text.AlignRight : Text.AlignLeft
        LayoutMirroring.enabled: false
        font.family: "monospace"
        // Every character of an address counts: it wraps rather than being cut.
        wrapMode: Text.WrapAnywhere
        color: AppTheme.colors.onSurface
    }

    // Beside the texts where there is room, below them on a narrow window.
    GridLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 16
        columns: card.compact || card.width >= 560 ? 2 : 1
        columnSpacing: 16
        rowSpacing: 16

        ColumnLayout {
            Layout.fillWidth: true
            Layout.preferredWidth: 0
            Layout.alignment: Qt.AlignTop
            spacing: 6
            Caption { text: L10n.thisDevice }
            Label {
                objectName: "thisDeviceName"
                textFormat: Text.PlainText
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignLeft
                text: viewModel.deviceName
                font.pixelSize: 18
                font.weight: Font.DemiBold
                elide: Text.ElideRight
                color: AppTheme.colors.onSurface
            }
            Caption {
                visible: viewModel.pageAddress !== ""
                text: L10n.thisDevicePage
            }
            Address {
                objectName: "thisDevicePageAddress"
                visible: viewModel.pageAddress !== ""
                text: viewModel.pageAddress
                font.weight: Font.DemiBold
            }
            Caption {
                visible: !card.compact && viewModel.addresses.length > 0
                Layout.topMargin: 4
                text: L10n.thisDeviceAddresses
            }
            Repeater {
                model: card.compact ? [] : viewModel.addresses
                delegate: Address {
                    required property string modelData
                    objectName: "thisDeviceAddress"
                    text: modelData
                }
            }
            Label {
                objectName: "thisDeviceStatus"
                textFormat: Text.PlainText
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignLeft
                visible: text !== ""
                text: viewModel.statusText
                wrapMode: Text.Wrap
                color: AppTheme.colors.onSurfaceVariant
            }
        }

        QrCodeItem {
            objectName: "thisDeviceQr"
            visible: !card.compact && hasCode
            Layout.preferredWidth: 168
            Layout.preferredHeight: 168
            Layout.alignment: content.columns === 1 ? Qt.AlignHCenter : Qt.AlignTop
            text: viewModel.pageAddress
            Accessible.role: Accessible.Graphic
            Accessible.name: L10n.qrCodeHint
        }

        ToolButton {
            objectName: "showQrButton"
            visible: card.compact && viewModel.pageAddress !== ""
            Layout.alignment: Qt.AlignVCenter
            icon.source: card.iconBase + "qr_code.svg"
            icon.color: AppTheme.colors.primary
            text: L10n.showQrCode
            display: AbstractButton.IconOnly
            Accessible.name: L10n.showQrCode
            ToolTip.text: L10n.showQrCode
            ToolTip.visible: hovered || visualFocus
            onClicked: qrPopup.open()
        }
    }

    Popup {
        id: qrPopup
        objectName: "qrPopup"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        padding: 24
        background: Rectangle { radius: 20; color: AppTheme.colors.card }
        ColumnLayout {
            spacing: 12
            QrCodeItem {
                objectName: "popupQr"
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: 240
                Layout.preferredHeight: 240
                text: viewModel.pageAddress
                Accessible.role: Accessible.Graphic
                Accessible.name: L10n.qrCodeHint
            }
            Address {
                Layout.maximumWidth: 280
                horizontalAlignment: Text.AlignHCenter
                text: viewModel.pageAddress
            }
            Label {
                textFormat: Text.PlainText
                Layout.maximumWidth: 280
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: L10n.qrCodeHint
                wrapMode: Text.Wrap
                color: AppTheme.colors.onSurfaceVariant
            }
            AppButton {
                objectName: "closeQrButton"
                Layout.alignment: Qt.AlignHCenter
                filled: false
                text: L10n.close
                onClicked: qrPopup.close()
            }
        }
    }
}
