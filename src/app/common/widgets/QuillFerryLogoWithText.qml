import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QuillFerry

RowLayout {
    spacing: 12
    QuillFerryLogo {
        size: 36
        cornerRadius: 9
        padding: 9
    }
    Label {
        textFormat: Text.PlainText
        text: "QuillFerry"
        font.pixelSize: 22
        font.bold: true
        color: AppTheme.colors.onSurface
    }
}
