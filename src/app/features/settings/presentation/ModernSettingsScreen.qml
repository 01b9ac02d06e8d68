import QtQuick
import QuillFerry

ScreenPage {
    objectName: "settingsScreen"
    title: L10n.settings
}
