import QtQuick
import QtQuick.Controls
import QtTest
import QuillFerry
import QuillFerry.Test

TestCase {
    id: testCase
    name: "Shell"
    width: 800
    height: 600
    visible: true
    when: windowShown

    Component { id: stackComponent; RouteStack { anchors.fill: parent } }

    property var stack

    // Colours as #rrggbb: what the eye can tell apart.
    function same(a, b) { return a.toString() === b.toString() }

    function init() {
        TestSettings.setThemeMode(1)
        TestSettings.setLocaleCode("en")
        AppRouter.go("/downloads")
        stack = createTemporaryObject(stackComponent, testCase)
        tryVerify(function () { return stack.currentItem && stack.currentItem.objectName === "downloadsScreen" })
    }

    function test_themeChangeRestylesTheShownPage() {
        const title = findChild(stack.currentItem, "screenTitle")
        const lightText = title.color.toString()
        verify(!AppTheme.dark)
        TestSettings.setThemeMode(2)
        verify(AppTheme.dark) // at once; the colours fade in over 200 ms
        tryVerify(function () { return same(title.color, AppTheme.colors.onSurface) && AppTheme.colors.dark })
        verify(!same(title.color, lightText))
        compare(stack.currentItem.objectName, "downloadsScreen") // the page stays
        TestSettings.setThemeMode(1)
        verify(!AppTheme.dark)
        tryVerify(function () { return same(title.color, lightText) })
    }
}
