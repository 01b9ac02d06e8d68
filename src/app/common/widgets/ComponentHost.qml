import QtQuick

// Shows one object made from sourceComponent and sized like a Loader's item: it takes the
// host's size, and the host takes the item's implicit size unless given one. It makes the object
// with createObject, in the context the component was declared in, because a Loader of Qt 6.4
// refuses components bound to their file (pragma ComponentBehavior: Bound).
Item {
    id: host
    property Component sourceComponent
    readonly property Item item: shown

    signal loaded()

    property Item shown: null
    property bool completed: false

    implicitWidth: shown ? shown.implicitWidth : 0
    implicitHeight: shown ? shown.implicitHeight : 0

    function rebuild() {
        if (shown) {
            // Gone from the scene at once, like a Loader's old item, and deleted later.
            const old = shown
            shown = null
            old.visible = false
            old.parent = null
            old.destroy()
        }
        if (!sourceComponent)
            return
        // As under a Loader, the item completes at the host's size where the host has one and
        // at its own implicit size otherwise (a list placing its current row on completion needs
        // its real height); from then on the host sizes it.
        const properties = {}
        if (host.width > 0)
            properties.width = Qt.binding(() => host.width)
        if (host.height > 0)
            properties.height = Qt.binding(() => host.height)
        const made = sourceComponent.createObject(host, properties) as Item
        if (!made)
            return
        made.width = Qt.binding(() => host.width)
        made.height = Qt.binding(() => host.height)
        shown = made
        loaded()
    }

    onSourceComponentChanged: if (completed) rebuild()
    Component.onCompleted: {
        completed = true
        rebuild()
    }
}
