import QtQuick
import QuillFerry

ScreenPage {
    objectName: "homeScreen"
    title: L10n.appTitle
}
