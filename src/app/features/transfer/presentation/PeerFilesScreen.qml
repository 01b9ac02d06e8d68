import QtQuick
import QuillFerry

ScreenPage {
    objectName: "peerFilesScreen"
    title: (route && route.extra && route.extra.name) ? route.extra.name : L10n.sharedFiles
}
