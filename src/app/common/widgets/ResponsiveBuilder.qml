import QtQuick
import QuillFerry

// Shows the wide view from 1200 logical pixels of available width, the narrow one below;
// a resize switches at once.
Item {
    id: builder
    property Component narrow
    property Component wide
    readonly property bool isWide: ResponsiveLayout.wide(width)
    readonly property Item shownItem: host.item

    ComponentHost {
        id: host
        anchors.fill: parent
        sourceComponent: builder.isWide ? builder.wide : builder.narrow
    }
}
