pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QtQuick.Layouts
import Qt5Compat.GraphicalEffects
import QuillFerry

// The first screen: logo and name over the animated network, then home after 3.4 s.
Page {
    id: splash
    objectName: "splashScreen"
    property var route
    // Tests shorten the timeline; the animations keep their own durations.
    property alias timeScale: sequence.timeScale

    // The four clocks, each running 0..1.
    property real mainClock: 0
    property real networkClock: 0
    // Driven by the value sources below; both start at 0.
    property real pulseClock
    property real rotationClock

    readonly property real fadeIn: SplashMotion.fadeIn(mainClock)
    readonly property real logoScale: SplashMotion.scale(mainClock)
    readonly property real glow: SplashMotion.glow(pulseClock)
    readonly property color primary: AppTheme.colors.primary
    // Not shown any more while the page leaves the stack.
    readonly property bool shown: StackView.view === null || StackView.status === StackView.Active
                                  || StackView.status === StackView.Activating

    background: Item {
        Rectangle { anchors.fill: parent; color: AppTheme.colors.surface }
        RadialGradient {
            anchors.fill: parent
            horizontalRadius: Math.min(width, height) / 2
            verticalRadius: horizontalRadius
            gradient: Gradient {
                GradientStop {
                    position: 0
                    color: Qt.rgba(AppTheme.colors.primaryContainer.r, AppTheme.colors.primaryContainer.g,
                                   AppTheme.colors.primaryContainer.b, 0.2)
                }
                GradientStop { position: 1; color: AppTheme.colors.surface }
            }
        }
    }

    NumberAnimation { id: mainAnimation; target: splash; property: "mainClock"; from: 0; to: 1; duration: 2000 }
    NumberAnimation { id: networkAnimation; target: splash; property: "networkClock"; from: 0; to: 1; duration: 1500 }
    SequentialAnimation on pulseClock {
        loops: Animation.Infinite
        NumberAnimation { from: 0; to: 1; duration: 1500 }
        NumberAnimation { from: 1; to: 0; duration: 1500 }
    }
    NumberAnimation on rotationClock { from: 0; to: 1; duration: 8000; loops: Animation.Infinite }

    SplashSequence {
        id: sequence
        onStartMain: mainAnimation.start()
        onStartNetwork: networkAnimation.start()
        onFinished: if (splash.shown) AppRouter.go("/")
    }
    Component.onCompleted: sequence.start()

    NetworkPainter {
        anchors.fill: parent
        progress: SplashMotion.network(splash.networkClock)
        turn: splash.rotationClock
        color: splash.primary
    }

    ColumnLayout {
        anchors.centerIn: parent
        opacity: splash.fadeIn
        spacing: 0

        Item {
            id: badge
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: 140
            implicitHeight: 140
            scale: splash.logoScale

            RectangularGlow {
                anchors.fill: circle
                anchors.margins: -10 * splash.glow
                glowRadius: 20 * splash.glow
                cornerRadius: width / 2 + glowRadius
                color: Qt.rgba(splash.primary.r, splash.primary.g, splash.primary.b, 0.4 * splash.glow)
            }
            Rectangle {
                id: circle
                anchors.fill: parent
                radius: width / 2
                gradient: Gradient {
                    GradientStop { position: 0; color: splash.primary }
                    GradientStop {
                        position: 1
                        color: Qt.rgba(splash.primary.r, splash.primary.g, splash.primary.b, 0.7)
                    }
                }
            }
            Item {
                anchors.centerIn: parent
                width: 120
                height: 120
                rotation: splash.rotationClock * 360
                Rectangle {
                    anchors.fill: parent
                    radius: width / 2
                    color: "transparent"
                    border.width: 1.5
                    border.color: Qt.rgba(1, 1, 1, 0.3)
                }
                Rectangle {
                    width: 8; height: 8; radius: 4
                    x: parent.width / 2 - 4
                    y: -3
                    color: Qt.rgba(1, 1, 1, 0.8)
                }
            }
            QuillFerryLogo {
                anchors.centerIn: parent
                size: 170
                showBackground: false
                // Fitted into the circle, inside the ring.
                scale: 96 / 170
            }
        }

        Item {
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 32
            implicitWidth: name.implicitWidth
            implicitHeight: name.implicitHeight
            scale: splash.logoScale

            Text {
                textFormat: Text.PlainText
                id: name
                text: "QuillFerry"
                font.pixelSize: 44
                font.weight: Font.Black
                font.letterSpacing: 2
                visible: false
            }
            LinearGradient {
                anchors.fill: name
                source: name
                start: Qt.point(0, 0)
                end: Qt.point(width, 0)
                gradient: Gradient {
                    GradientStop { position: 0; color: AppTheme.colors.primary }
                    GradientStop { position: 0.5; color: AppTheme.colors.secondary }
                    GradientStop { position: 1; color: AppTheme.colors.primary }
                }
            }
        }

        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 16
            spacing: 8
            IconImage {
                source: "qrc:/qt/qml/QuillFerry/assets/icons/devices.svg"
                sourceSize.width: 20
                sourceSize.height: 20
                color: AppTheme.colors.onSurfaceVariant
            }
            Label {
                textFormat: Text.PlainText
                text: "Share files seamlessly"
                font.pixelSize: 16
                color: AppTheme.colors.onSurfaceVariant
            }
        }

        Row {
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 40
            spacing: 8
            Repeater {
                model: 3
                Rectangle {
                    required property int index
                    width: 8
                    height: 8
                    radius: 4
                    color: splash.primary
                    opacity: SplashMotion.dotOpacity(index, splash.pulseClock)
                }
            }
        }
    }

    Label {
        textFormat: Text.PlainText
        objectName: "versionText"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 32
        opacity: splash.fadeIn
        visible: text.length > 0
        text: AppInfo.version
        font.pixelSize: 12
        color: Qt.rgba(AppTheme.colors.onSurface.r, AppTheme.colors.onSurface.g, AppTheme.colors.onSurface.b, 0.4)
    }
}
