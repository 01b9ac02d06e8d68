import QtQuick
import QtQuick.Controls
import QuillFerry

// Shows the router's history: each navigation pushes, replaces or pops a page here.
StackView {
    id: stack

    // The route table names each screen by its file in this module: the table in C++ is the
    // only list of screens.
    function screenUrl(screen) {
        return Qt.resolvedUrl(screen + ".qml")
    }

    function show(page, how) {
        if (how === AppRouter.Back) {
            pop()
            return
        }
        const component = page.found ? screenUrl(page.screen) : pageNotFound
        const properties = { route: page }
        if (how === AppRouter.Push)
            push(component, properties)
        else if (how === AppRouter.Replace && depth > 0)
            replace(currentItem, component, properties)
        else
            replace(null, component, properties)
    }

    Component.onCompleted: {
        if (AppRouter.depth > 0)
            show(AppRouter.current, AppRouter.Go)
    }

    Connections {
        target: AppRouter
        function onNavigated(page, how) { stack.show(page, how) }
    }

    Component { id: pageNotFound; PageNotFound {} }
}
