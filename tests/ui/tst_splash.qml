import QtQuick
import QtQuick.Controls
import QtTest
import QuillFerry
import QuillFerry.Test

TestCase {
    id: testCase
    name: "Splash"
    width: 800
    height: 600
    visible: true
    when: windowShown

    // A hundredth of the real timeline: 34 ms instead of 3.4 s.
    Component { id: splashComponent; SplashScreen { anchors.fill: parent; timeScale: 0.01 } }
    SignalSpy { id: navigations; target: AppRouter; signalName: "navigated" }

    function init() {
        AppRouter.go("/splash")
        navigations.clear()
    }

    function cleanup() {
        TestWorld.reset()
    }

    function test_goesHomeOnceWhenTheTimelineEnds() {
        createTemporaryObject(splashComponent, testCase)
        navigations.wait(3000)
        compare(AppRouter.current.location, "/")
        compare(AppRouter.depth, 1) // home replaced the splash screen
        wait(200)
        compare(navigations.count, 1)
    }

    function test_aRemovedSplashScreenDoesNotNavigate() {
        const splash = createTemporaryObject(splashComponent, testCase, { timeScale: 0.1 })
        splash.destroy()
        wait(500)
        compare(navigations.count, 0)
        compare(AppRouter.current.location, "/splash")
    }

    function test_bottomTextShowsTheVersion_data() {
        return [
            { tag: "version", version: "2.5.1", shown: true },
            { tag: "no version", version: "", shown: false }
        ]
    }

    function test_bottomTextShowsTheVersion(data) {
        TestWorld.setAppVersion(data.version)
        const splash = createTemporaryObject(splashComponent, testCase, { timeScale: 10 })
        const version = findChild(splash, "versionText")
        compare(version.text, data.version)
        compare(version.visible, data.shown)
    }
}
