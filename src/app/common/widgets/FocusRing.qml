import QtQuick
import QuillFerry

// The keyboard focus drawn around a control that has no focus look of its own: a 2-pixel ring
// in the primary colour just outside its shape, shown while the control has the active focus.
Rectangle {
    property Item target: parent
    property real targetRadius: 0

    anchors.fill: target
    anchors.margins: -3
    radius: targetRadius + 3
    color: "transparent"
    border.width: 2
    border.color: AppTheme.colors.primary
    visible: target !== null && target.activeFocus
}
