import QtQuick
import QtQuick.Controls
import QuillFerry

// A location no route matches still has its way back.
ScreenPage {
    id: page
    objectName: "pageNotFound"

    Label {
        textFormat: Text.PlainText
        objectName: "pageNotFoundText"
        anchors.centerIn: parent
        // The location isolated as left-to-right text, so that its slashes stay put in
        // right-to-left languages.
        text: L10n.pageNotFound("\u2066" + (page.route ? page.route.location : "") + "\u2069")
        color: AppTheme.colors.onSurface
    }
}
