import QtQuick

Image {
    width: 120
    height: 120
    source: "qrc:/qt/qml/QuillFerry/assets/icons/quillferry_logo_circle.svg"
    sourceSize.width: 240
    sourceSize.height: 240
    fillMode: Image.PreserveAspectFit
    smooth: true
}
