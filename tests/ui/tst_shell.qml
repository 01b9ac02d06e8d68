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

    function test_languageChangeRewritesTheShownPageAtOnce_data() {
        return [
            { tag: "de", code: "de", locale: "de", rtl: false },
            { tag: "ar", code: "ar", locale: "ar", rtl: true },
            { tag: "fa", code: "fa", locale: "fa", rtl: true },
            { tag: "ur", code: "ur", locale: "ur", rtl: true },
            { tag: "zh_Hans", code: "zh_Hans", locale: "zh", rtl: false },
            { tag: "zh_Hant", code: "zh_Hant", locale: "zh_Hant", rtl: false }
        ]
    }
    function test_languageChangeRewritesTheShownPageAtOnce(data) {
        AppRouter.go("/settings")
        tryVerify(function () { return stack.currentItem.objectName === "settingsScreen" && !stack.busy })
        const title = findChild(stack.currentItem, "screenTitle")
        const english = title.text
        compare(english, "Settings")
        TestSettings.setLocaleCode(data.code)
        compare(L10n.localeName, data.locale)
        compare(L10n.rightToLeft, data.rtl)
        compare(title.text, L10n.settings)
        verify(title.text !== english)
        compare(stack.currentItem.objectName, "settingsScreen") // the page stays
        TestSettings.setLocaleCode("en")
        compare(title.text, english)
    }

    Component { id: appComponent; QuillFerryApp {} }

    function test_theWindowMirrorsForRightToLeftLanguages() {
        const window = createTemporaryObject(appComponent, testCase)
        tryVerify(function () { return window.visible })
        const page = function () { return findChild(window.contentItem, "downloadsScreen") }
        tryVerify(function () { return page() !== null })
        compare(window.title, "QuillFerry")
        const title = findChild(page(), "screenTitle")
        compare(title.effectiveHorizontalAlignment, Text.AlignLeft)
        TestSettings.setLocaleCode("ar")
        compare(title.effectiveHorizontalAlignment, Text.AlignRight) // the leading edge is on the right
        TestSettings.setLocaleCode("en")
        compare(title.effectiveHorizontalAlignment, Text.AlignLeft)
    }
}
