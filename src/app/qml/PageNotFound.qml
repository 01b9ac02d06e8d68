import QtQuick
import QtQuick.Controls
import QuillFerry

Page {
    id: page
    objectName: "pageNotFound"
    property var route

    background: Rectangle { color: AppTheme.colors.surface }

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
