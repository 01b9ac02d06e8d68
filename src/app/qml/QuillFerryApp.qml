import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QuillFerry

// The root of the interface: the window, the theme and language in force, and the pages of
// the router.
ApplicationWindow {
    id: window
    title: "QuillFerry"
    width: 1100
    height: 760
    minimumWidth: 420
    minimumHeight: 560
    visible: true
    color: AppTheme.colors.surface
    // Set through Binding elements: the window's locale property has no type the linter knows,
    // and without a face of its own the window keeps the toolkit's default font.
    Binding {
        target: window
        property: "locale"
        value: Qt.locale(L10n.localeName)
    }
    // Every control and dialog inherits the face of the interface language.
    Binding {
        target: window
        property: "font.family"
        when: AppTheme.fontFamily !== ""
        value: AppTheme.fontFamily
    }

    Material.theme: AppTheme.dark ? Material.Dark : Material.Light
    Material.primary: AppTheme.colors.primary
    Material.accent: AppTheme.colors.primary
    Material.background: AppTheme.colors.surface
    Material.foreground: AppTheme.colors.onSurface

    RouteStack {
        id: pages
        anchors.fill: parent
        LayoutMirroring.enabled: L10n.rightToLeft
        LayoutMirroring.childrenInherit: true
    }

    // A push another device makes is asked about over whatever screen is open.
    IncomingRequestDialog {}
}
