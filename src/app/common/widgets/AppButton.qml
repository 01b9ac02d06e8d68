import QtQuick
import QtQuick.Controls
import QtQuick.Controls.impl
import QuillFerry

// Our button shape: 12-pixel corners, 24 x 16 padding, 16-point semi-bold label; filled in
// fillColor, or a text button when not filled.
Button {
    id: button
    property bool filled: true
    property color fillColor: AppTheme.colors.primary
    property color labelColor: filled ? AppTheme.colors.readableOn(fillColor) : fillColor

    leftPadding: AppTheme.buttonPaddingHorizontal
    rightPadding: AppTheme.buttonPaddingHorizontal
    topPadding: AppTheme.buttonPaddingVertical
    bottomPadding: AppTheme.buttonPaddingVertical
    font.pixelSize: AppTheme.buttonFontSize
    font.weight: Font.DemiBold
    font.capitalization: Font.MixedCase

    icon.width: 20
    icon.height: 20
    icon.color: enabled ? labelColor : AppTheme.colors.outline

    // The label, with the button's icon before it when it has one.
    contentItem: IconLabel {
        spacing: 8
        mirrored: button.mirrored
        display: button.display
        icon: button.icon
        text: button.text
        font: button.font
        color: button.enabled ? button.labelColor : AppTheme.colors.outline
    }
    background: Rectangle {
        implicitHeight: 48
        radius: AppTheme.buttonRadius
        color: button.filled ? (button.down ? Qt.darker(button.fillColor, 1.15) : button.fillColor)
                             : (button.down || button.hovered ? Qt.rgba(button.fillColor.r, button.fillColor.g,
                                                                         button.fillColor.b, 0.1) : "transparent")
    }
}
