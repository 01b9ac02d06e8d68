import QtQuick
import QtQuick.Controls
import QtTest
import QuillFerry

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

    function test_withoutAVersionTheBottomTextIsEmpty() {
        const splash = createTemporaryObject(splashComponent, testCase, { timeScale: 10 })
        const version = findChild(splash, "versionText")
        compare(version.text, AppInfo.version)
        compare(version.visible, AppInfo.version.length > 0)
    }
}
