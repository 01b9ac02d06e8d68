import QtQuick
import QuillFerry

// The square product logo, optionally inset on a rounded tile of the primary container colour.
Item {
    id: logo
    property real size: 48
    property real cornerRadius: 12
    property bool showBackground: true
    property real padding: 8

    implicitWidth: size
    implicitHeight: size

    Rectangle {
        anchors.fill: parent
        visible: logo.showBackground
        radius: logo.cornerRadius
        color: AppTheme.colors.primaryContainer
    }
    Image {
        objectName: "logoImage"
        anchors.fill: parent
        anchors.margins: logo.showBackground ? logo.padding : 0
        source: "qrc:/qt/qml/QuillFerry/assets/icons/quillferry_logo.svg"
        sourceSize.width: logo.size * 2
        sourceSize.height: logo.size * 2
        fillMode: Image.PreserveAspectFit
        smooth: true
    }
}
