import QtQuick
import QuillFerry

ScreenPage {
    objectName: "downloadsScreen"
    title: L10n.downloads
}
