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
        shown = sourceComponent.createObject(host, {
            width: Qt.binding(() => host.width),
            height: Qt.binding(() => host.height)
        }) as Item
        if (shown)
            loaded()
    }

    onSourceComponentChanged: if (completed) rebuild()
    Component.onCompleted: {
        completed = true
        rebuild()
    }
}
