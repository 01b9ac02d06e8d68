import QtQuick
import QtQuick.Controls

ApplicationWindow {
    id: window
    title: "QuillFerry"
    width: 1100
    height: 760
    minimumWidth: 420
    minimumHeight: 560
    visible: true

    Label {
        anchors.centerIn: parent
        text: "QuillFerry"
        font.pixelSize: 28
    }
}
