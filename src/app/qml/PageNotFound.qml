import QtQuick
import QtQuick.Controls
import QuillFerry

Page {
    id: page
    objectName: "pageNotFound"
    property var route

    background: Rectangle { color: AppTheme.colors.surface }

    Label {
        objectName: "pageNotFoundText"
        anchors.centerIn: parent
        text: L10n.pageNotFound(page.route ? page.route.location : "")
        color: AppTheme.colors.onSurface
    }
}
