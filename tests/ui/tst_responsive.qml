import QtQuick
import QtTest
import QuillFerry

TestCase {
    id: testCase
    name: "Responsive"
    width: 1400
    height: 400
    visible: true
    when: windowShown

    Component { id: narrowView; Item { objectName: "narrow" } }
    Component { id: wideView; Item { objectName: "wide" } }
    Component { id: builderComponent; ResponsiveBuilder { height: 100; narrow: narrowView; wide: wideView } }

    function test_breakpoint_data() {
        return [
            { tag: "1199", width: 1199, shown: "narrow" },
            { tag: "1200", width: 1200, shown: "wide" },
            { tag: "420", width: 420, shown: "narrow" },
            { tag: "1400", width: 1400, shown: "wide" }
        ]
    }
    function test_breakpoint(data) {
        const builder = createTemporaryObject(builderComponent, testCase, { width: data.width })
        compare(builder.shownItem.objectName, data.shown)
    }

    function test_resizingSwitchesAtOnce() {
        const builder = createTemporaryObject(builderComponent, testCase, { width: 1199 })
        compare(builder.shownItem.objectName, "narrow")
        builder.width = 1200
        compare(builder.shownItem.objectName, "wide")
        builder.width = 1199
        compare(builder.shownItem.objectName, "narrow")
    }
}
