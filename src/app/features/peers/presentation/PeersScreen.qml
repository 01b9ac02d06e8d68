import QtQuick
import QuillFerry

ScreenPage {
    objectName: "peersScreen"
    title: L10n.connectedDevices
}
