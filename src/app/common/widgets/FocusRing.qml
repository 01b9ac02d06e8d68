import QtQuick
import QuillFerry

// The keyboard focus drawn around a control that has no focus look of its own: a 2-pixel ring
// in the primary colour just outside its shape, shown while the control has the active focus.
// A control that takes the focus out of sight is scrolled into view in the list around it.
Rectangle {
    objectName: "focusRing"
    property Item target: parent
    property real targetRadius: 0

    anchors.fill: target
    anchors.margins: -3
    radius: targetRadius + 3
    color: "transparent"
    border.width: 2
    border.color: AppTheme.colors.primary
    visible: target !== null && target.activeFocus

    onVisibleChanged: if (visible) reveal()

    function reveal() {
        for (let outer = target.parent; outer; outer = outer.parent) {
            // The nearest Flickable around the control.
            if (outer.contentItem === undefined || outer.contentY === undefined || outer.flicking === undefined)
                continue
            const top = target.mapToItem(outer.contentItem, 0, 0).y - 16
            const bottom = top + target.height + 32
            if (top < outer.contentY)
                outer.contentY = Math.max(0, top)
            else if (bottom > outer.contentY + outer.height)
                outer.contentY = Math.max(0, Math.min(outer.contentHeight - outer.height, bottom - outer.height))
            return
        }
    }
}
