import QtQuick
import QtQuick.Controls
import Qt5Compat.GraphicalEffects

// Behind a modal dialog: the window's content blurred, under black at 50%.
Item {
    id: backdrop
    readonly property Item content: ApplicationWindow.contentItem

    FastBlur {
        anchors.fill: parent
        visible: backdrop.content !== null
        radius: 32
        source: ShaderEffectSource {
            sourceItem: backdrop.content
            live: true
        }
    }
    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.5)
    }
}
