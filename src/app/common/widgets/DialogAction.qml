import QtQuick
import QuillFerry

// A button in a ModernDialog's action row that closes the dialog with value.
AppButton {
    property var dialog
    property var value
    onClicked: if (dialog) dialog.done(value)
}
